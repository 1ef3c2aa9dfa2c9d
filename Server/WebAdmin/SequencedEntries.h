#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// The entries of a ring numbered in order (each with m_ullSequence) that came after the number, oldest first: at most
// uiLimit of the newest.
template <typename TEntry>
std::vector<TEntry> EntriesAfter(const std::deque<TEntry>& entries, uint64_t ullSequence, size_t uiLimit)
{
    std::vector<TEntry> result;
    for (auto it = entries.rbegin(); it != entries.rend() && it->m_ullSequence > ullSequence; ++it)
    {
        if (result.size() >= uiLimit)
            break;
        result.push_back(*it);
    }
    std::reverse(result.begin(), result.end());
    return result;
}
