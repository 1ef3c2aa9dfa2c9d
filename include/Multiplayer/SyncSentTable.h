#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Orvane3D
{
// What one client last got of each element slot it was sent: an open-addressing table with linear probing, sized to
// the elements the client has rather than to the pool, so that the tables of a full server stay in the caches.
class CSyncSentTable
{
public:
    struct SSent
    {
        uint64_t m_ullHash = 0;
        uint32_t m_uiPass = 0;
    };

    // Null when the slot has no entry.
    const SSent* Find(size_t uSlot) const;
    // The slot's entry, added empty when it has none.
    SSent& Insert(size_t uSlot);
    void Erase(size_t uSlot);
    // Drops every entry and gives the memory back.
    void Clear();
    size_t GetCount() const { return m_uCount; }
    size_t GetBytes() const { return m_Entries.capacity() * sizeof(SEntry); }

private:
    struct SEntry
    {
        // The slot plus one; 0 marks a free entry.
        uint32_t m_uiKey = 0;
        SSent m_Sent;
    };

    static constexpr size_t MIN_SIZE = 16;

    size_t Home(uint32_t uiKey) const { return (uiKey * 2654435761u) & (m_Entries.size() - 1); }
    // The index of the key's entry, or of the free entry where it would go.
    size_t Probe(uint32_t uiKey) const;
    void Rehash(size_t uSize);

    std::vector<SEntry> m_Entries;
    size_t m_uCount = 0;
};
} // namespace Orvane3D
