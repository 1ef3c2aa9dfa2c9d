#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace Orvane3D
{
using Sha256Digest = std::array<uint8_t, 32>;

// SHA-256 of the salt followed by the data; false when the hash could not be computed.
bool SaltedSha256(std::span<const uint8_t> salt, std::span<const uint8_t> data, Sha256Digest& digest);
} // namespace Orvane3D
