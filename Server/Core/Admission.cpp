#include "Core/Admission.h"

#include "Admin/BanList.h"
#include "Core/ServerSettings.h"
#include "Engine/BinaryReader.h"
#include "Engine/Context.h"
#include "Engine/MemoryStream.h"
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
constexpr uint16_t MAX_NAME_LENGTH = 31;
// Password checks cost tens of milliseconds each: they run on a worker thread, and the handshakes waiting for them
// are bounded in all and per address.
constexpr size_t MAX_PENDING_HANDSHAKES = 32;
} // namespace

CAdmission::CAdmission(CNetServerCompatibilityShim& transport, const CServerSettings& settings, CBanList& bans,
                       const CNetMachines& machines, const uint64_t& ullPlayerCount)
    : m_Transport(transport), m_Settings(settings), m_Bans(bans), m_Machines(machines), m_ullPlayerCount(ullPlayerCount)
{
}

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

bool CAdmission::IsNameInUse(const char* szName) const
{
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
    bool bPasswordRead = reader.Read7BitEncodedInt(uiPasswordLength) &&
                         static_cast<int64_t>(uiPasswordLength) <= pPayload->GetRemaining();
    if (bPasswordRead)
    {
        strPassword.resize(uiPasswordLength);
        bPasswordRead = uiPasswordLength == 0 || reader.Read(strPassword.data(), uiPasswordLength);
    }
    if (!bPasswordRead)
    {
        Refuse(pPeer, DISCONNECT_WRONGPASSWORD, "CONNECT: %s revoked connection [WRONG PASSWORD]", szAddress);
        return std::nullopt;
    }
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
    size_t uiPerAddress = static_cast<size_t>(m_Settings.m_Limits.m_iPasswordChecksPerAddress);
    if (m_PendingHandshakes.size() >= MAX_PENDING_HANDSHAKES || (uiPerAddress != 0 && uiFromAddress >= uiPerAddress))
    {
        Refuse(pPeer, DISCONNECT_FAILED, "CONNECT: %s revoked connection [TOO MANY ATTEMPTS]", szAddress);
        return;
    }
    int64_t iRemaining = pPayload->GetRemaining();
    std::vector<uint8_t> rest(iRemaining > 0 ? static_cast<size_t>(iRemaining) : 0);
    if (!rest.empty() && pPayload->Read(rest.data(), rest.size()) != rest.size())
        return;
    uint64_t ullTicket = m_PasswordVerifier.Submit(std::move(strPassword), m_Settings.m_Password);
    m_PendingHandshakes.push_back({pPeer, ullTicket, address, szAddress, std::move(rest)});
}

std::optional<SAdmittedPeer> CAdmission::CompleteHandshake(void* pPeer, const CIPAddress& address,
                                                           const char* szAddress, CBinaryReader& reader)
{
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
        Refuse(pPeer, DISCONNECT_UNSUPPORTEDENGINE, "CONNECT: %s revoked connection [WRONG GAME]", szName);
        return std::nullopt;
    }
    if (!m_Settings.m_bDuplicateNames && IsNameInUse(szName))
    {
        Refuse(pPeer, DISCONNECT_NICKNAMEINUSE, "CONNECT: %s revoked connection [NICKNAME IN USE]", szName);
        return std::nullopt;
    }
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
    for (void* pPeer : m_Deadlines.TakeExpired(ullNowMs))
    {
        std::erase_if(m_PendingHandshakes,
                      [pPeer](const SPendingHandshake& pending) { return pending.m_pPeer == pPeer; });
        m_Transport.DisconnectPeer(pPeer, DISCONNECT_TIMEOUT);
    }
}

std::optional<SAdmittedPeer> CAdmission::TakeAnsweredHandshake()
{
    if (m_Answers.empty())
    {
        std::vector<CPasswordVerifier::SResult> results = m_PasswordVerifier.TakeResults();
        m_Answers.insert(m_Answers.end(), results.begin(), results.end());
    }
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
            Refuse(pending.m_pPeer, DISCONNECT_WRONGPASSWORD, "CONNECT: %s revoked connection [WRONG PASSWORD]",
                   szAddress);
            continue;
        }
        Strong<Stream> pStream = Strong<Stream>::Adopt(new CMemoryStream(pending.m_Rest.data(), pending.m_Rest.size()));
        CBinaryReader reader(pStream);
        if (std::optional<SAdmittedPeer> admitted =
                CompleteHandshake(pending.m_pPeer, pending.m_Address, szAddress, reader))
            return admitted;
    }
    return std::nullopt;
}
