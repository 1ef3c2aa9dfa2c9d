#pragma once

#include "Admin/BanList.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Orvane3D
{
class CDatabase;
}

// The ban list kept in the database: every ban and unban changes the list at once and is written behind it on the
// database's worker, and the table is read back every few seconds so that bans made by other servers sharing the
// database (and unbans) take effect here too. Without a database the list lives in memory only.
class CPersistentBans
{
public:
    static constexpr uint64_t POLL_INTERVAL_MS = 2000;

    explicit CPersistentBans(CBanList& list) : m_List(list) {}

    // The database to keep the bans in, or null for memory only.
    void SetDatabase(Orvane3D::CDatabase* pDatabase) { m_pDatabase = pDatabase; }
    // Reads the stored bans into the list, waiting for the answer: at start-up only. False with the reason.
    bool Load(std::string& strError);

    // A duration of 0 bans for ever. The entry is logged once it is stored.
    CBanList::tEntry Ban(const char* szAddress, uint64_t ullDurationMs, const std::string& strReason,
                         const std::string& strBannedBy);
    bool Unban(const char* szAddress);
    void UnbanAll();
    bool IsBanned(const char* szAddress) { return m_List.IsBanned(szAddress); }
    CBanList& GetList() { return m_List; }

    // Once a frame: reads the table again when the poll interval has passed.
    void Pulse(uint64_t ullNowMs);

private:
    void Write(const char* szSQL, const CBanList::tEntry* pEntry, const std::string& strAddress);
    void ApplyPoll(uint64_t ullSequence, const std::vector<CBanList::tEntry>& entries);

    CBanList& m_List;
    Orvane3D::CDatabase* m_pDatabase = nullptr;
    // Counts the writes handed to the database; a poll that started before the latest write may miss it and is
    // thrown away rather than undo it.
    uint64_t m_ullWrites = 0;
    size_t m_uiWritesInFlight = 0;
    uint64_t m_ullNextPoll = 0;
    bool m_bPolling = false;
    bool m_bPollFailing = false;
};
