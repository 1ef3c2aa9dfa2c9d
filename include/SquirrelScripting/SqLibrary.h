#pragma once

#include <span>

namespace Orvane3D
{

namespace SqLibrary
{
// The slots of the shared root table that every environment's root table gets.
std::span<const char* const> GetEnvironmentSlots();
// The root slots deleted from the shared root table once the libraries are registered.
std::span<const char* const> GetRemovedSlots();
// The source that defines thread.create and thread.wait.
const char* GetPrelude();
} // namespace SqLibrary

} // namespace Orvane3D
