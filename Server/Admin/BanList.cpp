/*
 * Keeps address bans in a map keyed by address, with times in milliseconds read from a clock
 * function that can be swapped. Expired bans are not removed by a timer. IsBanned drops the one it
 * looks up, and Replace and GetEntries sweep the whole map through RemoveExpired first.
 */
#include "Admin/BanList.h"

#include <algorithm>
#include <chrono>

namespace
{
uint64_t WallClock()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}
} // namespace

// A null clock falls back to the system clock counted in milliseconds since its epoch.
CBanList::CBanList(Clock pfnClock) : m_pfnClock(pfnClock != nullptr ? pfnClock : &WallClock) {}

uint64_t CBanList::Now() const
{
    return m_pfnClock();
}

CBanList::tEntry CBanList::Ban(const char* szAddress, uint64_t ullDuration, const std::string& strReason,
                               const std::string& strBannedBy)
{
    if (szAddress == nullptr)
        return {};
    uint64_t ullNow = Now();
    // Expiry is now plus duration: for example, now 1000 and duration 500 give 1500. A duration of
    // 0 stores expiry 0, which is endless.
    tEntry entry{szAddress, ullDuration != 0 ? ullNow + ullDuration : 0, strReason, strBannedBy, ullNow};
    m_Entries.insert_or_assign(entry.m_strAddress, entry);
    return entry;
}

bool CBanList::IsBanned(const char* szAddress)
{
    if (szAddress == nullptr)
        return false;
    auto it = m_Entries.find(szAddress);
    if (it == m_Entries.end())
        return false;
    // A timed ban holds strictly before its expiry, so at exactly the expiry time the entry is
    // erased and reads as not banned.
    if (it->second.m_ullExpiry == 0 || Now() < it->second.m_ullExpiry)
        return true;
    m_Entries.erase(it);
    return false;
}

bool CBanList::Remove(const char* szAddress)
{
    return szAddress != nullptr && m_Entries.erase(szAddress) != 0;
}

void CBanList::Replace(const std::vector<tEntry>& entries)
{
    m_Entries.clear();
    for (const tEntry& entry : entries)
        m_Entries.insert_or_assign(entry.m_strAddress, entry);
    RemoveExpired();
}

std::vector<CBanList::tEntry> CBanList::GetEntries()
{
    RemoveExpired();
    std::vector<tEntry> entries;
    entries.reserve(m_Entries.size());
    for (const auto& [strAddress, entry] : m_Entries)
        entries.push_back(entry);
    std::sort(entries.begin(), entries.end(),
              [](const tEntry& a, const tEntry& b) {
                  // Ties on creation time are broken by address, so two calls give the same order
                  // although the map is unordered.
                  return a.m_ullCreated != b.m_ullCreated ? a.m_ullCreated < b.m_ullCreated
                                                          : a.m_strAddress < b.m_strAddress;
              });
    return entries;
}

void CBanList::RemoveExpired()
{
    uint64_t ullNow = Now();
    std::erase_if(m_Entries, [ullNow](const auto& item)
                  { return item.second.m_ullExpiry != 0 && ullNow >= item.second.m_ullExpiry; });
}
