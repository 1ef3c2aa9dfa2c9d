/*
 * Mirrors the ban list into a database table. Ban, Unban and UnbanAll change the CBanList at once
 * and then hand a write to the database worker through Write. Pulse periodically submits a select
 * of unexpired bans, and its answer replaces the list through ApplyPoll. m_ullWrites numbers the
 * writes and m_uiWritesInFlight counts the unanswered ones, so a poll's answer is applied only if
 * no write was issued since the poll started and none is still pending. Load is the blocking read
 * for start-up.
 */
#include "Admin/PersistentBans.h"

#include "Database/Database.h"
#include "Engine/Context.h"

using namespace Orvane3D;

namespace
{
// The parameter is the current time in milliseconds, so rows already past their expiry are not
// read back; a NULL expires_at is an endless ban.
constexpr const char* SELECT_BANS =
    "SELECT address, reason, banned_by, created_at, expires_at FROM bans WHERE expires_at IS NULL OR expires_at > ?";

std::vector<CBanList::tEntry> ReadEntries(const SDatabaseResult& result)
{
    std::vector<CBanList::tEntry> entries;
    for (const std::vector<DatabaseValue>& row : result.m_Rows)
    {
        // Columns come in SELECT_BANS order. A value of another type or a NULL yields a null
        // pointer here, and the field then reads as empty or 0.
        const auto* pAddress = std::get_if<std::string>(&row[0]);
        const auto* pReason = std::get_if<std::string>(&row[1]);
        const auto* pBy = std::get_if<std::string>(&row[2]);
        const auto* pCreated = std::get_if<int64_t>(&row[3]);
        const auto* pExpiry = std::get_if<int64_t>(&row[4]);
        // A row without a string address cannot be keyed in the list and is skipped.
        if (pAddress == nullptr)
            continue;
        // A missing expiry becomes 0, which CBanList treats as endless; this matches the NULL that
        // ExpiryValue writes for an endless ban.
        entries.push_back({*pAddress, pExpiry != nullptr ? static_cast<uint64_t>(*pExpiry) : 0,
                           pReason != nullptr ? *pReason : "", pBy != nullptr ? *pBy : "",
                           pCreated != nullptr ? static_cast<uint64_t>(*pCreated) : 0});
    }
    return entries;
}

// Null for a ban without end.
DatabaseValue ExpiryValue(uint64_t ullExpiry)
{
    if (ullExpiry == 0)
        return std::monostate{};
    return static_cast<int64_t>(ullExpiry);
}
} // namespace

bool CPersistentBans::Load(std::string& strError)
{
    // Without a database there is nothing to read, and the in-memory list stays as it is.
    if (m_pDatabase == nullptr)
        return true;
    // Blocks until the database answers; the time parameter filters out rows that have already
    // expired.
    std::vector<SDatabaseResult> results = m_pDatabase->RunNow({{SELECT_BANS, {static_cast<int64_t>(m_List.Now())}}});
    if (results.empty() || !results[0].m_bOk)
    {
        strError = results.empty() ? "no answer" : results[0].m_strError;
        return false;
    }
    // Replace discards whatever the list held and skips entries that are already expired.
    m_List.Replace(ReadEntries(results[0]));
    return true;
}

CBanList::tEntry CPersistentBans::Ban(const char* szAddress, uint64_t ullDurationMs, const std::string& strReason,
                                      const std::string& strBannedBy)
{
    // The list entry is made first, so the row written carries exactly the address, creation time
    // and expiry the list now holds.
    CBanList::tEntry entry = m_List.Ban(szAddress, ullDurationMs, strReason, strBannedBy);
    // An upsert: banning an address that already has a row overwrites it, just as CBanList::Ban
    // overwrites the entry.
    Write("INSERT INTO bans (address, reason, banned_by, created_at, expires_at) VALUES (?, ?, ?, ?, ?) "
          "ON CONFLICT (address) DO UPDATE SET reason = excluded.reason, banned_by = excluded.banned_by, "
          "created_at = excluded.created_at, expires_at = excluded.expires_at",
          &entry, entry.m_strAddress);
    return entry;
}

bool CPersistentBans::Unban(const char* szAddress)
{
    if (szAddress == nullptr)
        return false;
    bool bRemoved = m_List.Remove(szAddress);
    // The delete is written whether or not the local list had the address, so a row still in the
    // table goes too; the return value reports only the local list.
    Write("DELETE FROM bans WHERE address = ?", nullptr, szAddress);
    return bRemoved;
}

void CPersistentBans::UnbanAll()
{
    m_List.Clear();
    // An empty address means no parameters are bound, and the statement clears the whole table.
    Write("DELETE FROM bans", nullptr, "");
}

void CPersistentBans::Write(const char* szSQL, const CBanList::tEntry* pEntry, const std::string& strAddress)
{
    // In memory-only mode a ban is logged at once, since no store will acknowledge it.
    if (m_pDatabase == nullptr)
    {
        if (pEntry != nullptr)
            Log("BAN: %s banned by %s (%s)", strAddress.c_str(), pEntry->m_strBannedBy.c_str(),
                pEntry->m_strReason.c_str());
        return;
    }
    SDatabaseStatement statement{szSQL, {}};
    // A ban binds all five columns. An unban binds only the address, and UnbanAll's empty address
    // binds nothing.
    if (pEntry != nullptr)
        statement.m_Parameters = {pEntry->m_strAddress, pEntry->m_strReason, pEntry->m_strBannedBy,
                                  static_cast<int64_t>(pEntry->m_ullCreated), ExpiryValue(pEntry->m_ullExpiry)};
    else if (!strAddress.empty())
        statement.m_Parameters = {strAddress};
    // Both counters rise before submission, so a poll already out sees the write when its own
    // answer arrives and is discarded.
    m_ullWrites++;
    m_uiWritesInFlight++;
    bool bBan = pEntry != nullptr;
    // The author and reason are copied into the callback because pEntry points at the caller's
    // entry, which may be gone by the time the answer arrives.
    std::string strBy = bBan ? pEntry->m_strBannedBy : "";
    std::string strReason = bBan ? pEntry->m_strReason : "";
    m_pDatabase->Submit({{std::move(statement)},
                         false,
                         [this, bBan, strAddress, strBy, strReason](std::vector<SDatabaseResult>& results)
                         {
                             // The in-flight count drops on failure too, so a failed write does
                             // not hold up polling; the local list keeps the change either way.
                             m_uiWritesInFlight--;
                             if (results.empty() || !results.back().m_bOk)
                             {
                                 LogError("Failed to store the ban list change for '%s': %s", strAddress.c_str(),
                                          results.empty() ? "no answer" : results.back().m_strError.c_str());
                                 return;
                             }
                             // The acknowledgement: from here on the ban survives a crash.
                             if (bBan)
                                 Log("BAN: %s banned by %s (%s) and stored", strAddress.c_str(), strBy.c_str(),
                                     strReason.c_str());
                         },
                         true});
}

void CPersistentBans::Pulse(uint64_t ullNowMs)
{
    // Writes and polls keep their order (ordered jobs); a poll answered after a newer write is thrown away.
    if (m_pDatabase == nullptr || m_bPolling || m_uiWritesInFlight != 0 || ullNowMs < m_ullNextPoll)
        return;
    // The next poll is timed from when this one is sent: sent at 10000 ms, the next may go no
    // earlier than 12000, and only after this one has answered.
    m_ullNextPoll = ullNowMs + POLL_INTERVAL_MS;
    m_bPolling = true;
    // A snapshot of the write count, which ApplyPoll compares to spot writes issued while this
    // poll was out.
    uint64_t ullSequence = m_ullWrites;
    m_pDatabase->Submit({{{SELECT_BANS, {static_cast<int64_t>(m_List.Now())}}},
                         false,
                         [this, ullSequence](std::vector<SDatabaseResult>& results)
                         {
                             m_bPolling = false;
                             // Unreachable for now: the list stays as it is until a poll succeeds again. One line
                             // when that starts and one when it ends, however long it lasts.
                             bool bFailed = results.empty() || !results[0].m_bOk;
                             if (bFailed != m_bPollFailing)
                             {
                                 m_bPollFailing = bFailed;
                                 if (bFailed)
                                     LogError("Cannot read the ban list from the database: %s",
                                              results.empty() ? "no answer" : results[0].m_strError.c_str());
                                 else
                                     Log("The ban list is read from the database again");
                             }
                             if (bFailed)
                                 return;
                             ApplyPoll(ullSequence, ReadEntries(results[0]));
                         },
                         true});
}

void CPersistentBans::ApplyPoll(uint64_t ullSequence, const std::vector<CBanList::tEntry>& entries)
{
    // For example, a poll sent at sequence 4 is dropped if a ban raised m_ullWrites to 5 in the
    // meantime, even once that write is answered; the next poll reads the table fresh.
    if (ullSequence != m_ullWrites || m_uiWritesInFlight != 0)
        return;
    m_List.Replace(entries);
}
