#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

// Peers that have a step of joining still to finish (the game handshake, the file verification), with the time by
// which they must: a stranger that connects and never says who it is, or never answers, would otherwise hold a place
// in the peer table or a player slot for good.
class CHandshakeDeadlines
{
public:
    static constexpr uint64_t HANDSHAKE_TIMEOUT_MS = 10000;

    explicit CHandshakeDeadlines(uint64_t ullTimeoutMs = HANDSHAKE_TIMEOUT_MS) : m_ullTimeoutMs(ullTimeoutMs) {}

    void Add(void* pPeer, uint64_t ullNowMs) { m_Deadlines[pPeer] = ullNowMs + m_ullTimeoutMs; }
    void Remove(void* pPeer) { m_Deadlines.erase(pPeer); }
    size_t Count() const { return m_Deadlines.size(); }
    // Removes and returns the peer that has waited longest; null when none waits.
    void* TakeOldest();
    // Removes and returns the peers whose time is up; looks at most once a second.
    std::vector<void*> TakeExpired(uint64_t ullNowMs);

private:
    static constexpr uint64_t CHECK_INTERVAL_MS = 1000;

    uint64_t m_ullTimeoutMs;
    std::unordered_map<void*, uint64_t> m_Deadlines;
    uint64_t m_ullNextCheckMs = 0;
};
