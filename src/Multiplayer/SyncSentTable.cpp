/*
 * Maps a slot to its SSent in an open-addressed table with linear probing. Keys are stored as slot
 * + 1, so key 0 marks an empty entry. Insert keeps the table at most half full, so each probe
 * reaches an empty entry. Erase moves later entries back into the hole instead of leaving a
 * marker, so a lookup can stop at the first empty entry.
 */
#include "Multiplayer/SyncSentTable.h"

#include <utility>

namespace Orvane3D
{
size_t CSyncSentTable::Probe(uint32_t uiKey) const
{
    // The mask wraps the probe, which needs the size to be a power of two; the loop ends only
    // because some entry is always empty.
    const size_t uMask = m_Entries.size() - 1;
    size_t i = Home(uiKey);
    while (m_Entries[i].m_uiKey != 0 && m_Entries[i].m_uiKey != uiKey)
        i = (i + 1) & uMask;
    return i;
}

const CSyncSentTable::SSent* CSyncSentTable::Find(size_t uSlot) const
{
    if (m_Entries.empty())
        return nullptr;
    // Slot 0 is stored as key 1, because key 0 means empty.
    const SEntry& entry = m_Entries[Probe(static_cast<uint32_t>(uSlot + 1))];
    return entry.m_uiKey != 0 ? &entry.m_Sent : nullptr;
}

CSyncSentTable::SSent& CSyncSentTable::Insert(size_t uSlot)
{
    // At most half full, so that probes stay short.
    if ((m_uCount + 1) * 2 > m_Entries.size())
        Rehash(m_Entries.empty() ? MIN_SIZE : m_Entries.size() * 2);
    const auto uiKey = static_cast<uint32_t>(uSlot + 1);
    SEntry& entry = m_Entries[Probe(uiKey)];
    if (entry.m_uiKey == 0)
    {
        entry.m_uiKey = uiKey;
        // A new entry starts from a default SSent; the caller fills it through the returned
        // reference.
        entry.m_Sent = SSent();
        ++m_uCount;
    }
    return entry.m_Sent;
}

void CSyncSentTable::Erase(size_t uSlot)
{
    if (m_Entries.empty())
        return;
    size_t i = Probe(static_cast<uint32_t>(uSlot + 1));
    if (m_Entries[i].m_uiKey == 0)
        return;
    m_Entries[i] = SEntry();
    --m_uCount;
    // Entries after the hole that would no longer be found past it move back into it.
    const size_t uMask = m_Entries.size() - 1;
    for (size_t j = (i + 1) & uMask; m_Entries[j].m_uiKey != 0; j = (j + 1) & uMask)
    {
        size_t uHome = Home(m_Entries[j].m_uiKey);
        // The entry stays when its home lies cyclically in (i, j], where it is still found without
        // crossing the hole. Example: size 8, hole i = 6, j = 1: homes 7, 0 and 1 stay, and home 5
        // moves into 6.
        bool bStays = i <= j ? (i < uHome && uHome <= j) : (i < uHome || uHome <= j);
        if (bStays)
            continue;
        m_Entries[i] = m_Entries[j];
        m_Entries[j] = SEntry();
        i = j;
    }
    // A client that lost most of what it had gives the memory back.
    if (m_Entries.size() > MIN_SIZE && m_uCount * 8 < m_Entries.size())
        Rehash(m_Entries.size() / 4);
}

void CSyncSentTable::Clear()
{
    // Swapping with an empty vector frees the storage, which clear() would keep.
    std::vector<SEntry>().swap(m_Entries);
    m_uCount = 0;
}

void CSyncSentTable::Rehash(size_t uSize)
{
    std::vector<SEntry> old = std::exchange(m_Entries, std::vector<SEntry>(uSize));
    for (const SEntry& entry : old)
    {
        if (entry.m_uiKey != 0)
            m_Entries[Probe(entry.m_uiKey)] = entry;
    }
}
} // namespace Orvane3D
