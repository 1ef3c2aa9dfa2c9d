#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace Orvane3D
{

// When a resource's script calls were aborted for running too long, so that one that keeps hanging the server can be
// stopped: a few aborts may be bad luck, several within a minute are a script that will not finish.
class CAbortHistory
{
public:
    static constexpr uint32_t ABORTS_BEFORE_STOP = 3;
    static constexpr uint64_t WINDOW_MS = 60000;

    // Records an abort at the given time; true when it makes ABORTS_BEFORE_STOP within the window (the history
    // then starts again).
    bool Note(uint64_t ullNowMs);
    size_t GetCount() const { return m_Times.size(); }
    void Clear() { m_Times.clear(); }

private:
    std::deque<uint64_t> m_Times;
};

} // namespace Orvane3D
