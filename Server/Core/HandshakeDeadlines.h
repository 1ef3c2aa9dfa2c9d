#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

// Peers that have connected but not yet completed the game handshake, with the time by which they must: a
// stranger that connects and never says who it is would otherwise hold a place in the peer table for good.
class CHandshakeDeadlines
{
public:
    static constexpr uint64_t HANDSHAKE_TIMEOUT_MS = 10000;

    void Add(void* pPeer, uint64_t ullNowMs) { m_Deadlines[pPeer] = ullNowMs + HANDSHAKE_TIMEOUT_MS; }
    void Remove(void* pPeer) { m_Deadlines.erase(pPeer); }
    // Removes and returns the peers whose time is up; looks at most once a second.
    std::vector<void*> TakeExpired(uint64_t ullNowMs);

private:
    static constexpr uint64_t CHECK_INTERVAL_MS = 1000;

    std::unordered_map<void*, uint64_t> m_Deadlines;
    uint64_t m_ullNextCheckMs = 0;
};
