#pragma once

#include <cstddef>

namespace Orvane3D
{

// While one lives on a thread, the log lines that thread writes are counted and dropped. Readers of outside input
// wrap their parsing in one, so that a malformed message costs one throttled line from the caller instead of a line
// for each level of nesting the parser gave up in.
class CLogMute
{
public:
    CLogMute();
    ~CLogMute();
    CLogMute(const CLogMute&) = delete;
    CLogMute& operator=(const CLogMute&) = delete;

    size_t GetDroppedCount() const { return m_uiDropped; }

    // Counts the line against the innermost mute of this thread; false when none is active.
    static bool Swallow();

private:
    CLogMute* m_pOuter;
    size_t m_uiDropped = 0;
};

} // namespace Orvane3D
