#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Orvane3D
{
// The operating-system layer: the monotonic clock, dynamic symbol lookup and symbolic links.
namespace OS
{
void Initialise();
bool IsInitialised();

// Current value of the monotonic counter and its frequency in ticks per second.
uint64_t GetPerformanceCounter();
uint64_t GetPerformanceFrequency();

// Milliseconds since the layer was initialised. 64-bit, so comparisons keep working after 49.7 days.
uint64_t GetTicks();

void* LoadFunction(void* library, const char* name);

// The target of a symbolic link, or nothing when it cannot be read.
std::optional<std::string> ReadSymbolicLink(const char* path);

// The directory of the running executable, with its trailing slash, or nothing when it cannot be found.
std::optional<std::string> GetExecutableDirectory();

// The directory the server's relative paths resolve against (resources, logs, data): the one set with
// SetBaseDirectory (the server's working-directory option), else the executable's directory. With a trailing slash.
void SetBaseDirectory(const std::string& strDirectory);
std::optional<std::string> GetBaseDirectory();
} // namespace OS
} // namespace Orvane3D
