#pragma once

#include <cstdint>

// Milliseconds since 1970 (UTC): the times the panel shows and stores.
uint64_t WallClockMs();
