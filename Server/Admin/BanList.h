#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// Addresses refused at the handshake, each until its expiry time or for ever. Times are milliseconds of the wall
// clock (UTC since 1970), so a ban kept in the database ends on time across a restart.
class CBanList
{
public:
    using Clock = uint64_t (*)();

    struct tEntry
    {
        std::string m_strAddress;
        // 0 for a ban without end. 64-bit so that a far expiry never wraps.
        uint64_t m_ullExpiry = 0;
        std::string m_strReason;
        // A resource name, "console", "remote console" or the name of the admin who made it.
        std::string m_strBannedBy;
        uint64_t m_ullCreated = 0;
    };

    // The wall clock unless a test hands in its own.
    explicit CBanList(Clock pfnClock = nullptr);

    // Replaces any earlier ban of the address; a duration of 0 bans for ever. The entry as stored.
    tEntry Ban(const char* szAddress, uint64_t ullDuration, const std::string& strReason = {},
               const std::string& strBannedBy = {});
    // A ban that has run out is removed here and reads as not banned.
    bool IsBanned(const char* szAddress);
    // False when the address was not on the list.
    bool Remove(const char* szAddress);
    void Clear() { m_Entries.clear(); }
    size_t GetCount() const { return m_Entries.size(); }
    // Takes the entries as they are, ends included (a list read back from the database); expired ones are skipped.
    void Replace(const std::vector<tEntry>& entries);
    // The bans still running, earliest made first.
    std::vector<tEntry> GetEntries();
    uint64_t Now() const;

private:
    void RemoveExpired();

    Clock m_pfnClock;
    std::unordered_map<std::string, tEntry> m_Entries;
};
