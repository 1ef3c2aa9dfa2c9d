#pragma once

#include <cstdint>

namespace Orvane3D
{
// What a single statement may cost: its running time and the rows it may return. 0 means no limit.
struct SDatabaseLimits
{
    uint32_t m_uiTimeoutMs = 5000;
    uint64_t m_ullMaxRows = 100000;
};
} // namespace Orvane3D
