#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

// Addresses refused at the handshake, each until its expiry time or for ever. Kept in memory only.
class CBanList
{
public:
    // Milliseconds on a monotonic clock.
    using Clock = uint64_t (*)();

    struct tEntry
    {
        std::string m_strAddress;
        // On the list's clock; 0 for a ban without end. 64-bit so that bans keep working after 49 days of uptime.
        uint64_t m_ullExpiry = 0;
    };

    // The process clock unless a test hands in its own.
    explicit CBanList(Clock pfnClock = nullptr);

    // Replaces any earlier ban of the address; a duration of 0 bans for ever.
    void Ban(const char* szAddress, uint32_t uiDuration);
    // A ban that has run out is removed here and reads as not banned.
    bool IsBanned(const char* szAddress);
    // False when the address was not on the list.
    bool Remove(const char* szAddress);
    void Clear() { m_Entries.clear(); }
    size_t GetCount() const { return m_Entries.size(); }

private:
    uint64_t Now() const;

    Clock m_pfnClock;
    std::unordered_map<std::string, tEntry> m_Entries;
};
