/*
 * Decides whether a connecting peer becomes a player. HandleHandshake checks the address, the ban
 * list, the protocol and client version and the password field. Without a configured password it
 * goes straight to CompleteHandshake, which checks the name, the game, duplicate names and
 * capacity. With a password, the handshake waits in m_PendingHandshakes while m_PasswordVerifier
 * checks it, and TakeAnsweredHandshake later finishes the ones whose answers have arrived.
 * m_Deadlines, fed by OnPeerConnected and emptied by OnPeerLeft and DropSlowHandshakes, bounds how
 * many peers handshake and for how long, while m_Failures ranks addresses by recent wrong
 * passwords so that repeat offenders wait last and are evicted first.
 */
#include "Core/Admission.h"

#include "Admin/BanList.h"
#include "Core/ServerSettings.h"
#include "Engine/BinaryReader.h"
#include "Engine/Context.h"
#include "Engine/MemoryStream.h"
#include "Engine/OS.h"
#include "Engine/StringManager.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetMachines.h"
#include "Network/DisconnectReason.h"
#include "Network/NetServerCompatibilityShim.h"

#include <algorithm>
#include <strings.h>

using namespace Orvane3D;

namespace
{
// The longest accepted name in bytes; the buffer in CompleteHandshake holds one more byte for the
// terminator.
constexpr uint16_t MAX_NAME_LENGTH = 31;
// Addresses whose wrong passwords are remembered at once.
constexpr size_t MAX_FAILURE_RECORDS = 4096;
} // namespace

// The player count is held by reference, so capacity checks see the owner's current count rather
// than a copy.
CAdmission::CAdmission(CNetServerCompatibilityShim& transport, const CServerSettings& settings, CBanList& bans,
                       const CNetMachines& machines, const uint64_t& ullPlayerCount)
    : m_Transport(transport), m_Settings(settings), m_Bans(bans), m_Machines(machines), m_ullPlayerCount(ullPlayerCount)
{
}

void CAdmission::OnPeerConnected(void* pPeer, uint64_t ullNowMs)
{
    // A bound of 0 means no bound. Otherwise the oldest handshaking peers are evicted until the
    // newcomer fits: with a bound of 8 and 8 peers waiting, one goes.
    size_t uiBound = static_cast<size_t>(m_Settings.m_Limits.m_iMaxHandshakingPeers);
    while (uiBound != 0 && m_Deadlines.Count() >= uiBound)
    {
        void* pOldest = m_Deadlines.TakeOldest();
        // The evicted peer's queued password check goes with it; an answer already in flight for
        // it is later discarded by TakeAnsweredHandshake because no pending handshake holds its
        // ticket.
        std::erase_if(m_PendingHandshakes,
                      [pOldest](const SPendingHandshake& pending) { return pending.m_pPeer == pOldest; });
        CIPAddress address;
        char szAddress[256] = {};
        if (m_Transport.GetPeerIP(pOldest, address))
            address.ToString(szAddress, sizeof(szAddress));
        RefuseQuietly(pOldest, DISCONNECT_TIMEOUT, "CONNECT: %s dropped: too many connections are handshaking",
                      szAddress);
    }
    m_Deadlines.Add(pPeer, ullNowMs);
}

// Forgets the peer's pending check and deadline, so that a later answer or expiry never acts on
// it.
void CAdmission::OnPeerLeft(void* pPeer)
{
    std::erase_if(m_PendingHandshakes, [pPeer](const SPendingHandshake& pending) { return pending.m_pPeer == pPeer; });
    m_Deadlines.Remove(pPeer);
}

void CAdmission::Refuse(void* pPeer, uint32_t uiReason, const char* szFormat, const char* szSubject)
{
    LogWarn(szFormat, szSubject);
    m_Transport.DisconnectPeer(pPeer, uiReason);
}

// Logs only when m_RefusalLines allows a line for that address, so repeated refusals from one
// place don't flood the log; the disconnect happens either way.
void CAdmission::RefuseQuietly(void* pPeer, uint32_t uiReason, const char* szFormat, const std::string& strAddress)
{
    if (m_RefusalLines.Allow(strAddress))
        LogWarn(szFormat, strAddress.c_str());
    m_Transport.DisconnectPeer(pPeer, uiReason);
}

// Failures count only while the last one is younger than FAILURE_MEMORY_MS; after that the address
// starts clean.
unsigned CAdmission::RecentFailures(const std::string& strAddress, uint64_t ullNowMs) const
{
    auto it = m_Failures.find(strAddress);
    if (it == m_Failures.end() || ullNowMs - it->second.m_ullLastMs >= FAILURE_MEMORY_MS)
        return 0;
    return it->second.m_uiCount;
}

void CAdmission::CountFailure(const std::string& strAddress, uint64_t ullNowMs)
{
    // Only a new address can grow the table. At the cap, expired records are dropped first, then
    // the record with the oldest last failure, so the table stays within MAX_FAILURE_RECORDS.
    if (m_Failures.size() >= MAX_FAILURE_RECORDS && m_Failures.count(strAddress) == 0)
    {
        std::erase_if(m_Failures, [ullNowMs](const auto& entry)
                      { return ullNowMs - entry.second.m_ullLastMs >= FAILURE_MEMORY_MS; });
        if (m_Failures.size() >= MAX_FAILURE_RECORDS)
            m_Failures.erase(std::min_element(m_Failures.begin(), m_Failures.end(),
                                              [](const auto& left, const auto& right)
                                              { return left.second.m_ullLastMs < right.second.m_ullLastMs; }));
    }
    SFailures& failures = m_Failures[strAddress];
    // Recomputed through RecentFailures so that a stale count restarts: 3 recent failures become
    // 4, but 3 from long ago become 1.
    failures.m_uiCount = RecentFailures(strAddress, ullNowMs) + 1;
    failures.m_ullLastMs = ullNowMs;
}

bool CAdmission::IsNameInUse(const char* szName) const
{
    // Scans every slot and compares without regard to case, so "Bob" and "bob" clash.
    for (int i = 0; i < MAX_MACHINES; i++)
    {
        CNetMachine* pMachine = m_Machines.GetMachine(i);
        if (pMachine != nullptr && strcasecmp(pMachine->m_sName.c_str(), szName) == 0)
            return true;
    }
    return false;
}

std::optional<SAdmittedPeer> CAdmission::HandleHandshake(void* pPeer, Stream* pPayload)
{
    CIPAddress address;
    char szAddress[256] = {};
    if (!m_Transport.GetPeerIP(pPeer, address) || !address.ToString(szAddress, sizeof(szAddress)))
    {
        m_Transport.DisconnectPeer(pPeer, DISCONNECT_FAILED);
        return std::nullopt;
    }
    // Ban and version checks come before the password is read, so a refused peer never costs a
    // password check.
    if (m_Bans.IsBanned(szAddress))
    {
        Refuse(pPeer, DISCONNECT_BANNED, "CONNECT: %s revoked connection [BANNED]", szAddress);
        return std::nullopt;
    }

    CBinaryReader reader(pPayload);
    uint32_t uiProtocol = 0;
    reader.ReadUInt32(&uiProtocol);
    if (uiProtocol != m_Settings.m_uiProtocolVersion)
    {
        LogWarn("CONNECT: %s (%d) revoked connection [UNSUPPORTED CLIENT]", szAddress, static_cast<int>(uiProtocol));
        m_Transport.DisconnectPeer(pPeer, DISCONNECT_UNSUPPORTEDCLIENT);
        return std::nullopt;
    }

    uint32_t version[4] = {};
    if (!reader.ReadUInt32(version, 4) || !m_Settings.IsVersionAllowed(version[0], version[1], version[2], version[3]))
    {
        Refuse(pPeer, DISCONNECT_UNSUPPORTEDCLIENT, "CONNECT: %s revoked connection [UNSUPPORTED CLIENT]", szAddress);
        return std::nullopt;
    }

    uint32_t uiPasswordLength = 0;
    std::string strPassword;
    // The length is checked against the bytes left before the resize, so a forged length cannot
    // cause a large allocation.
    bool bPasswordRead = reader.Read7BitEncodedInt(uiPasswordLength) &&
                         static_cast<int64_t>(uiPasswordLength) <= pPayload->GetRemaining();
    if (bPasswordRead)
    {
        strPassword.resize(uiPasswordLength);
        bPasswordRead = uiPasswordLength == 0 || reader.Read(strPassword.data(), uiPasswordLength);
    }
    // A malformed password field is refused even when no password is configured.
    if (!bPasswordRead)
    {
        Refuse(pPeer, DISCONNECT_WRONGPASSWORD, "CONNECT: %s revoked connection [WRONG PASSWORD]", szAddress);
        return std::nullopt;
    }
    // Without a server password, the sent one is ignored and admission finishes now; otherwise the
    // result comes later from TakeAnsweredHandshake.
    if (!m_Settings.m_Password.IsSet())
    {
        return CompleteHandshake(pPeer, address, szAddress, reader);
    }
    WaitForPassword(pPeer, address, szAddress, std::move(strPassword), pPayload);
    return std::nullopt;
}

void CAdmission::WaitForPassword(void* pPeer, const CIPAddress& address, const char* szAddress, std::string strPassword,
                                 Stream* pPayload)
{
    size_t uiFromAddress = 0;
    for (const SPendingHandshake& pending : m_PendingHandshakes)
    {
        // A peer gets one answer: handshakes it repeats meanwhile are ignored.
        if (pending.m_pPeer == pPeer)
            return;
        if (pending.m_strAddress == szAddress)
            uiFromAddress++;
    }
    const uint64_t ullNowMs = OS::GetTicks();
    // A per-address limit of 0 means no limit. When the whole queue is full, MakeRoom may evict a
    // waiting handshake from an address with more recent failures; if it can't, the newcomer is
    // refused.
    size_t uiPerAddress = static_cast<size_t>(m_Settings.m_Limits.m_iPasswordChecksPerAddress);
    if ((uiPerAddress != 0 && uiFromAddress >= uiPerAddress) ||
        (m_PendingHandshakes.size() >= MAX_PENDING_HANDSHAKES &&
         !MakeRoom(RecentFailures(szAddress, ullNowMs), ullNowMs)))
    {
        RefuseQuietly(pPeer, DISCONNECT_FAILED, "CONNECT: %s revoked connection [TOO MANY ATTEMPTS]", szAddress);
        return;
    }
    // The bytes from the name on are copied, because CompleteHandshake reads them only after the
    // password check answers.
    int64_t iRemaining = pPayload->GetRemaining();
    std::vector<uint8_t> rest(iRemaining > 0 ? static_cast<size_t>(iRemaining) : 0);
    // On a short read, the peer is neither queued nor refused and stays until its handshake
    // deadline.
    if (!rest.empty() && pPayload->Read(rest.data(), rest.size()) != rest.size())
        return;
    // Ticket 0 marks a handshake that has not yet been submitted to the verifier.
    m_PendingHandshakes.push_back({pPeer, 0, address, szAddress, std::move(strPassword), std::move(rest)});
    SubmitChecks();
}

// Only unsubmitted handshakes are eligible, and only those from addresses with strictly more
// recent failures than the newcomer's. Example: a newcomer with 1 failure and a queue of A(3),
// B(3), C(0); C is never eligible, B replaces A on the tie, so B is refused.
bool CAdmission::MakeRoom(unsigned uiFailures, uint64_t ullNowMs)
{
    auto worst = m_PendingHandshakes.end();
    unsigned uiWorst = uiFailures;
    for (auto it = m_PendingHandshakes.begin(); it != m_PendingHandshakes.end(); ++it)
    {
        unsigned uiCount = RecentFailures(it->m_strAddress, ullNowMs);
        // The newest of the worst goes: the others have waited longer.
        if (it->m_ullTicket == 0 && uiCount >= uiWorst && (uiCount > uiFailures))
        {
            worst = it;
            uiWorst = uiCount;
        }
    }
    if (worst == m_PendingHandshakes.end())
        return false;
    SPendingHandshake dropped = std::move(*worst);
    m_PendingHandshakes.erase(worst);
    // Its deadline goes too, since the peer is disconnected right away.
    m_Deadlines.Remove(dropped.m_pPeer);
    RefuseQuietly(dropped.m_pPeer, DISCONNECT_FAILED, "CONNECT: %s revoked connection [TOO MANY ATTEMPTS]",
                  dropped.m_strAddress);
    return true;
}

void CAdmission::SubmitChecks()
{
    const uint64_t ullNowMs = OS::GetTicks();
    // Among unsubmitted handshakes, the one whose address has the fewest recent failures goes
    // next; the strict comparison keeps arrival order among equals.
    while (m_InFlight.size() < MAX_CHECKS_IN_FLIGHT)
    {
        auto next = m_PendingHandshakes.end();
        unsigned uiNext = 0;
        for (auto it = m_PendingHandshakes.begin(); it != m_PendingHandshakes.end(); ++it)
        {
            if (it->m_ullTicket != 0)
                continue;
            unsigned uiCount = RecentFailures(it->m_strAddress, ullNowMs);
            if (next == m_PendingHandshakes.end() || uiCount < uiNext)
            {
                next = it;
                uiNext = uiCount;
            }
        }
        if (next == m_PendingHandshakes.end())
            return;
        next->m_ullTicket = m_PasswordVerifier.Submit(std::move(next->m_strPassword), m_Settings.m_Password);
        // Cleared after the move, so the queue keeps no copy of the password whatever the
        // moved-from string holds.
        next->m_strPassword.clear();
        m_InFlight.insert(next->m_ullTicket);
    }
}

std::optional<SAdmittedPeer> CAdmission::CompleteHandshake(void* pPeer, const CIPAddress& address,
                                                           const char* szAddress, CBinaryReader& reader)
{
    // The zeroed buffer is one byte longer than any accepted name, so the name stays terminated; a
    // name whose first byte is NUL counts as empty.
    uint16_t usNameLength = 0;
    char szName[MAX_NAME_LENGTH + 1] = {};
    // A name with a line break or a terminal sequence in it would forge or garble the lines that show it.
    if (!reader.ReadUInt16(&usNameLength) || usNameLength == 0 || usNameLength > MAX_NAME_LENGTH ||
        !reader.Read(szName, usNameLength) || szName[0] == '\0' || StringManager::HasControlCharacters(szName))
    {
        Refuse(pPeer, DISCONNECT_INVALIDNICKNAME, "CONNECT: %s revoked connection [INVALID NICKNAME]", szAddress);
        return std::nullopt;
    }

    uint8_t ucGameId = 0;
    if (!reader.ReadUInt8(&ucGameId) || static_cast<int32_t>(ucGameId) != m_Settings.m_GameId)
    {
        // From here on, the name, already vetted, is logged instead of the address.
        Refuse(pPeer, DISCONNECT_UNSUPPORTEDENGINE, "CONNECT: %s revoked connection [WRONG GAME]", szName);
        return std::nullopt;
    }
    if (!m_Settings.m_bDuplicateNames && IsNameInUse(szName))
    {
        Refuse(pPeer, DISCONNECT_NICKNAMEINUSE, "CONNECT: %s revoked connection [NICKNAME IN USE]", szName);
        return std::nullopt;
    }
    // A negative maximum counts as 0, which makes the server full; a free machine slot is also
    // required.
    if (m_ullPlayerCount >= static_cast<uint64_t>(std::max(m_Settings.m_iMaxPlayers, 0)) ||
        m_Machines.FindFreeSlot() < 0)
    {
        Refuse(pPeer, DISCONNECT_FULL, "CONNECT: %s revoked connection [SERVER FULL]", szName);
        return std::nullopt;
    }
    return SAdmittedPeer{pPeer, address, szName, ucGameId};
}

void CAdmission::DropSlowHandshakes(uint64_t ullNowMs)
{
    // TakeExpired removes the deadlines it returns; a check already submitted for such a peer is
    // answered later and discarded.
    for (void* pPeer : m_Deadlines.TakeExpired(ullNowMs))
    {
        std::erase_if(m_PendingHandshakes,
                      [pPeer](const SPendingHandshake& pending) { return pending.m_pPeer == pPeer; });
        m_Transport.DisconnectPeer(pPeer, DISCONNECT_TIMEOUT);
    }
}

std::optional<SAdmittedPeer> CAdmission::TakeAnsweredHandshake()
{
    // New results are fetched only once earlier answers are used up; freeing their in-flight slots
    // lets SubmitChecks start more checks right away.
    if (m_Answers.empty())
    {
        std::vector<CPasswordVerifier::SResult> results = m_PasswordVerifier.TakeResults();
        m_Answers.insert(m_Answers.end(), results.begin(), results.end());
        for (const CPasswordVerifier::SResult& result : results)
            m_InFlight.erase(result.m_ullTicket);
        SubmitChecks();
    }
    // Returns at most one admitted peer per call and keeps the remaining answers for the next
    // call; wrong passwords and refusals are handled here and skipped.
    while (!m_Answers.empty())
    {
        CPasswordVerifier::SResult result = m_Answers.front();
        m_Answers.pop_front();
        // Handshakes of peers that left meanwhile are gone, and their answers with them.
        auto it = std::find_if(m_PendingHandshakes.begin(), m_PendingHandshakes.end(),
                               [&result](const SPendingHandshake& pending)
                               { return pending.m_ullTicket == result.m_ullTicket; });
        if (it == m_PendingHandshakes.end())
            continue;
        SPendingHandshake pending = std::move(*it);
        m_PendingHandshakes.erase(it);
        const char* szAddress = pending.m_strAddress.c_str();
        if (!result.m_bMatch)
        {
            CountFailure(pending.m_strAddress, OS::GetTicks());
            RefuseQuietly(pending.m_pPeer, DISCONNECT_WRONGPASSWORD, "CONNECT: %s revoked connection [WRONG PASSWORD]",
                          pending.m_strAddress);
            continue;
        }
        // The saved bytes are replayed through a memory stream, so CompleteHandshake reads them as
        // it would the original payload.
        Strong<Stream> pStream = Strong<Stream>::Adopt(new CMemoryStream(pending.m_Rest.data(), pending.m_Rest.size()));
        CBinaryReader reader(pStream);
        if (std::optional<SAdmittedPeer> admitted =
                CompleteHandshake(pending.m_pPeer, pending.m_Address, szAddress, reader))
            return admitted;
    }
    return std::nullopt;
}
