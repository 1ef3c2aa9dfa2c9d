/*
 * Supplies process-level helpers: a high-resolution tick counter, symbol lookup in a loaded
 * library, and the executable's directory or a chosen base directory. Each timer query calls
 * EnsureInitialised, so Initialise runs on first use if it has not run yet. Initialise picks
 * nanosecond CLOCK_MONOTONIC_RAW when that clock works and microsecond gettimeofday otherwise,
 * then records a start reading. GetBaseDirectory returns the directory stored by SetBaseDirectory,
 * or the directory read from the /proc exe link.
 */
#include "Engine/OS.h"

#include <atomic>
#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace Orvane3D::OS
{
namespace
{
std::atomic<bool> g_bInitialised{false};
// Set once by Initialise; it picks the clock ReadCounter reads and so the unit of every counter
// value.
bool g_bMonotonicRaw = false;
// Ticks per second for the clock ReadCounter uses: 1e9 for nanoseconds, 1e6 for microseconds.
uint64_t g_ullTicksFrequency = 1000000;
uint64_t g_ullStartTicks = 0;

uint64_t ReadCounter()
{
    if (g_bMonotonicRaw)
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
        return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
    }
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<uint64_t>(tv.tv_sec) * 1000000ull + static_cast<uint64_t>(tv.tv_usec);
}
} // namespace

void Initialise()
{
    timespec ts{};
    // Probing the clock once here lets ReadCounter branch on a flag instead of handling a failed
    // call on each read.
    g_bMonotonicRaw = clock_gettime(CLOCK_MONOTONIC_RAW, &ts) == 0;
    g_ullTicksFrequency = g_bMonotonicRaw ? 1000000000ull : 1000000ull;
    g_ullStartTicks = ReadCounter();
    g_bInitialised = true;
}

bool IsInitialised()
{
    return g_bInitialised;
}

static void EnsureInitialised()
{
    if (!g_bInitialised)
        Initialise();
}

uint64_t GetPerformanceCounter()
{
    EnsureInitialised();
    return ReadCounter();
}

uint64_t GetPerformanceFrequency()
{
    EnsureInitialised();
    return g_ullTicksFrequency;
}

uint64_t GetTicks()
{
    EnsureInitialised();
    // With nanosecond ticks, an elapsed count of 2,500,000,000 gives 2 * 1000 + 500,000,000 * 1000
    // / 1e9 = 2500 ms.
    uint64_t elapsed = ReadCounter() - g_ullStartTicks;
    // Split the multiplication so that it cannot overflow for any realistic uptime.
    return (elapsed / g_ullTicksFrequency) * 1000 + (elapsed % g_ullTicksFrequency) * 1000 / g_ullTicksFrequency;
}

void* LoadFunction(void* library, const char* name)
{
    // The name is looked up as given first; the spelling with a leading underscore is tried only
    // when that finds nothing.
    void* symbol = dlsym(library, name);
    if (symbol != nullptr)
        return symbol;
    std::string prefixed = std::string("_") + name;
    return dlsym(library, prefixed.c_str());
}

std::optional<std::string> ReadSymbolicLink(const char* path)
{
    std::vector<char> buffer(64);
    for (;;)
    {
        // readlink writes no terminating NUL and truncates silently, so a result that fills the
        // buffer may be cut short; the buffer then doubles (64, 128, 256...) and the read repeats
        // until the length is below the size.
        ssize_t length = readlink(path, buffer.data(), buffer.size());
        if (length < 0)
            return std::nullopt;
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

std::optional<std::string> GetExecutableDirectory()
{
    if (access("/proc", F_OK) != 0)
        return std::nullopt;
    auto target = ReadSymbolicLink("/proc/self/exe");
    if (!target)
    {
        std::string path = "/proc/" + std::to_string(static_cast<unsigned long long>(getpid())) + "/exe";
        target = ReadSymbolicLink(path.c_str());
    }
    if (!target)
        return std::nullopt;
    size_t slash = target->rfind('/');
    if (slash == std::string::npos)
        return std::nullopt;
    // Keeps the trailing slash, so a target of /a/b/game yields /a/b/ and file names can be
    // appended directly.
    return target->substr(0, slash + 1);
}

namespace
{
std::string g_strBaseDirectory;
} // namespace

void SetBaseDirectory(const std::string& strDirectory)
{
    g_strBaseDirectory = strDirectory;
    // Non-empty input gets a trailing slash to match the executable directory; an empty string
    // makes GetBaseDirectory fall back to that directory.
    if (!g_strBaseDirectory.empty() && g_strBaseDirectory.back() != '/')
        g_strBaseDirectory += '/';
}

std::optional<std::string> GetBaseDirectory()
{
    if (!g_strBaseDirectory.empty())
        return g_strBaseDirectory;
    return GetExecutableDirectory();
}
} // namespace Orvane3D::OS
