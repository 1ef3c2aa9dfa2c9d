/*
 * Runs the remote console on top of WebConnection. A connection sends an authenticate packet with
 * a password. The password goes to the verifier and waits in m_PendingLogins under its ticket.
 * Update later matches each answer to its login by ticket and finishes it; a match marks the
 * connection's user data AUTHENTICATED, and only marked connections may run console lines. Each
 * line's output goes back to that connection as log packets. Every new connection gets a deadline
 * in m_LoginDeadlines; a successful login or a disconnect erases it, and CloseSlowLogins closes
 * connections whose deadline has passed.
 */
#include "Admin/RConServer.h"

#include "Admin/RConLogger.h"
#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/Context.h"
#include "Engine/OS.h"
#include "Engine/PasswordHash.h"
#include "Network/Packet.h"
#include "Scripting/CommandHandlers.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace Orvane3D;

CRConServer::CRConServer(const CPasswordHash& password, CCommandHandlers& commands)
    : WebConnection("RConMgr"), m_Password(password), m_Commands(commands)
{
}

CRConServer::~CRConServer()
{
    // Runs while every member still exists, since members are destroyed only after the
    // destructor's body.
    StopServer();
}

void CRConServer::Log(ConnectionId connection, eLogType type, const char* szText)
{
    if (!IsActive())
        return;
    // Payload is the log type as one byte, then the text; a null text is written as an empty
    // string.
    Strong<Packet> pPacket = Strong<Packet>::Adopt(new Packet(PACKET_LOG));
    CBinaryWriter writer(pPacket);
    writer.WriteUInt8(static_cast<uint8_t>(type));
    writer.WriteString(szText != nullptr ? szText : "");
    SendPacket(connection, pPacket);
}

void CRConServer::Auth(ConnectionId connection, bool bAccepted)
{
    if (!IsActive())
        return;
    // Payload is one byte: 1 when accepted, 0 when refused.
    Strong<Packet> pPacket = Strong<Packet>::Adopt(new Packet(PACKET_AUTH_RESULT));
    CBinaryWriter writer(pPacket);
    writer.WriteUInt8(bAccepted ? 1 : 0);
    SendPacket(connection, pPacket);
}

void CRConServer::ProcessPacket(ConnectionId connection, uint32_t uiId, Stream* pStream)
{
    // Packets with any other id are ignored.
    if (uiId == PACKET_AUTHENTICATE)
        Authenticate(connection, pStream);
    else if (uiId == PACKET_COMMAND)
        RunCommand(connection, pStream);
}

void CRConServer::OnPlayerConnect(ConnectionId connection)
{
    // For example, a connect at tick 1000 must log in by tick 16000; a repeated connect for the
    // same id overwrites the deadline.
    m_LoginDeadlines[connection] = OS::GetTicks() + LOGIN_TIMEOUT_MS;
}

void CRConServer::OnPlayerDisconnect(ConnectionId connection)
{
    // Dropping the deadline keeps CloseSlowLogins from closing a connection id that no longer
    // exists.
    m_LoginDeadlines.erase(connection);
}

void CRConServer::CloseSlowLogins()
{
    const uint64_t ullNowMs = OS::GetTicks();
    for (auto it = m_LoginDeadlines.begin(); it != m_LoginDeadlines.end();)
    {
        // A deadline equal to now already counts as expired.
        if (it->second > ullNowMs)
        {
            ++it;
            continue;
        }
        Close(it->first);
        // erase returns the next entry, which keeps the walk valid while entries are removed.
        it = m_LoginDeadlines.erase(it);
    }
}

void CRConServer::Update()
{
    UpdateNetwork();
    CloseSlowLogins();
    // An answer whose ticket matches no pending login is skipped. A matched login is moved out and
    // erased before FinishLogin, so a finished login never stays queued.
    for (const CPasswordVerifier::SResult& result : m_Verifier.TakeResults())
    {
        auto it =
            std::find_if(m_PendingLogins.begin(), m_PendingLogins.end(),
                         [&result](const SPendingLogin& login) { return login.m_ullTicket == result.m_ullTicket; });
        if (it == m_PendingLogins.end())
            continue;
        SPendingLogin login = std::move(*it);
        m_PendingLogins.erase(it);
        FinishLogin(login, result.m_bMatch);
    }
}

void CRConServer::WarnRefused(const char* szFormat, const std::string& strAddress)
{
    // Warnings beyond what m_RefusalWarnings allows are dropped silently.
    if (m_RefusalWarnings.TryTake(OS::GetTicks()))
        LogWarn(szFormat, strAddress.c_str());
}

bool CRConServer::MayQueueLogin(const std::string& strAddress)
{
    // A locked address is refused without a check, so guessing costs it the lock-out time and the server nothing.
    if (m_Throttle.IsLocked(strAddress))
    {
        WarnRefused("Remote console login from %s refused: too many failed attempts", strAddress);
        return false;
    }
    // Counts this address's logins still waiting for the verifier; both the overall cap and the
    // per-address cap must have room.
    size_t uiFromAddress = std::count_if(m_PendingLogins.begin(), m_PendingLogins.end(),
                                         [&](const SPendingLogin& login) { return login.m_strAddress == strAddress; });
    if (m_PendingLogins.size() < MAX_PENDING_LOGINS && uiFromAddress < MAX_PENDING_LOGINS_PER_ADDRESS)
        return true;
    WarnRefused("Remote console login from %s refused: too many logins wait for their check", strAddress);
    return false;
}

void CRConServer::Authenticate(ConnectionId connection, Stream* pStream)
{
    CBinaryReader reader(pStream);
    std::string strPassword;
    // A packet whose string cannot be read gets no answer at all.
    if (!reader.ReadString(strPassword))
        return;
    std::string strAddress = GetPeerAddress(connection);
    if (!MayQueueLogin(strAddress))
    {
        Auth(connection, false);
        return;
    }
    // With no password set, every login fails through FinishLogin under ticket 0, so the throttle
    // still counts it and the verifier is not used.
    if (!m_Password.IsSet())
    {
        FinishLogin({0, connection, std::move(strAddress)}, false);
        return;
    }
    // The ticket links the verifier's later answer, taken in Update, to this entry.
    uint64_t ullTicket = m_Verifier.Submit(std::move(strPassword), m_Password);
    m_PendingLogins.push_back({ullTicket, connection, std::move(strAddress)});
}

void CRConServer::FinishLogin(const SPendingLogin& login, bool bMatch)
{
    const char* szAddress = login.m_strAddress.c_str();
    if (bMatch)
    {
        // A success clears the address's failures and removes the deadline, so the connection is
        // no longer closed as slow.
        m_Throttle.Succeed(login.m_strAddress);
        m_LoginDeadlines.erase(login.m_Connection);
        SetUserData(login.m_Connection, AUTHENTICATED);
        LogMessage(LOG_INFO, "Remote console login from %s", szAddress);
        Auth(login.m_Connection, true);
        return;
    }
    // The text tried is never logged: it may be a real password typed into the wrong place. A connection that
    // closed before its answer still counts towards the lock-out.
    LogWarn("Failed remote console login from %s", szAddress);
    // A true result means this failure has just put the address under lock-out.
    if (m_Throttle.Fail(login.m_strAddress))
        LogWarn("Remote console logins from %s are locked for a while after repeated failures", szAddress);
    Auth(login.m_Connection, false);
}

void CRConServer::RunCommand(ConnectionId connection, Stream* pStream)
{
    // Only connections marked by a successful FinishLogin may run lines.
    if (GetUserData(connection) != AUTHENTICATED)
    {
        Log(connection, LOG_ERROR, "Not authenticated");
        return;
    }
    CBinaryReader reader(pStream);
    std::string strLine;
    if (!reader.ReadString(strLine))
        return;
    // The line ends at its first zero byte, as a typed one would.
    strLine.resize(strnlen(strLine.c_str(), strLine.size()));
    // Everything the command prints while this logger is pushed goes back to this connection only.
    CRConLogger logger([this, connection](eLogType type, const char* szText) { Log(connection, type, szText); });
    CCommandHandlers& commands = m_Commands;
    commands.PushLogger(&logger);
    if (!commands.ConsoleCommand(strLine.c_str(), nullptr, true))
    {
        // The unrecognized word reported is the text up to the first space, or the whole line when
        // it has none.
        std::string strWord = strLine.substr(0, strLine.find(' '));
        logger.LogFormatted(LOG_WARN,
                            "'%s' is not recognized as an internal or external command, operable program or batch "
                            "file.",
                            strWord.c_str());
    }
    // Popping matches the push above, so the handlers' logger stack ends as it began.
    commands.PopLogger();
}
