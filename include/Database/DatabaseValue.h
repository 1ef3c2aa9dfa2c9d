#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace Orvane3D
{
// Raw bytes, bound and read as a BLOB rather than as text.
struct SDatabaseBytes
{
    std::vector<uint8_t> m_Data;
    bool operator==(const SDatabaseBytes&) const = default;
};

// One bound parameter or one column of a row: null, a boolean, a 64-bit integer, a double, text or bytes.
using DatabaseValue = std::variant<std::monostate, bool, int64_t, double, std::string, SDatabaseBytes>;
} // namespace Orvane3D
