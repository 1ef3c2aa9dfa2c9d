#pragma once

#include <cstddef>

namespace Orvane3D
{

// How much of a call stack an error report logs: the innermost and the outermost frames, with a count of those
// between, so that a stack overflow costs a few lines of log instead of one per frame.
class CStackReportLimit
{
public:
    static constexpr size_t FIRST_FRAMES = 10;
    static constexpr size_t LAST_FRAMES = 10;

    // Whether frame uiIndex (0 innermost) of uiCount is logged.
    static bool IsShown(size_t uiIndex, size_t uiCount)
    {
        return uiCount <= FIRST_FRAMES + LAST_FRAMES || uiIndex < FIRST_FRAMES || uiIndex >= uiCount - LAST_FRAMES;
    }
    // How many frames are left out; the report says so where frame FIRST_FRAMES would be.
    static size_t GetOmitted(size_t uiCount)
    {
        return uiCount > FIRST_FRAMES + LAST_FRAMES ? uiCount - FIRST_FRAMES - LAST_FRAMES : 0;
    }
};

} // namespace Orvane3D
