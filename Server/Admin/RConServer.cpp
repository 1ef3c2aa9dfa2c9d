#include "Admin/RConServer.h"

#include "Admin/RConLogger.h"
#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/Context.h"
#include "Engine/PasswordHash.h"
#include "Network/Packet.h"
#include "Scripting/CommandHandlers.h"

#include <cstring>
#include <string>

using namespace Orvane3D;

CRConServer::CRConServer(const CPasswordHash& password, CCommandHandlers& commands)
    : WebConnection("RConMgr"), m_Password(password), m_Commands(commands)
{
}

CRConServer::~CRConServer()
{
    StopServer();
}

void CRConServer::Log(ConnectionId connection, eLogType type, const char* szText)
{
    if (!IsActive())
        return;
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
    Strong<Packet> pPacket = Strong<Packet>::Adopt(new Packet(PACKET_AUTH_RESULT));
    CBinaryWriter writer(pPacket);
    writer.WriteUInt8(bAccepted ? 1 : 0);
    SendPacket(connection, pPacket);
}

void CRConServer::ProcessPacket(ConnectionId connection, uint32_t uiId, Stream* pStream)
{
    if (uiId == PACKET_AUTHENTICATE)
        Authenticate(connection, pStream);
    else if (uiId == PACKET_COMMAND)
        RunCommand(connection, pStream);
}

void CRConServer::Authenticate(ConnectionId connection, Stream* pStream)
{
    CBinaryReader reader(pStream);
    std::string strPassword;
    if (!reader.ReadString(strPassword))
        return;
    const std::string strAddress = GetPeerAddress(connection);
    // A locked address is refused without a check, so guessing costs it the lock-out time and the server nothing.
    if (m_Throttle.IsLocked(strAddress))
    {
        LogWarn("Remote console login from %s refused: too many failed attempts", strAddress.c_str());
        Auth(connection, false);
        return;
    }
    const CPasswordHash& password = m_Password;
    if (password.IsSet() && password.Verify(strPassword.c_str()))
    {
        m_Throttle.Succeed(strAddress);
        SetUserData(connection, AUTHENTICATED);
        LogMessage(LOG_INFO, "Remote console login from %s", strAddress.c_str());
        Auth(connection, true);
        return;
    }
    // The text tried is never logged: it may be a real password typed into the wrong place.
    LogWarn("Failed remote console login from %s", strAddress.c_str());
    if (m_Throttle.Fail(strAddress))
        LogWarn("Remote console logins from %s are locked for a while after repeated failures", strAddress.c_str());
    Auth(connection, false);
}

void CRConServer::RunCommand(ConnectionId connection, Stream* pStream)
{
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
    CRConLogger logger([this, connection](eLogType type, const char* szText) { Log(connection, type, szText); });
    CCommandHandlers& commands = m_Commands;
    commands.PushLogger(&logger);
    if (!commands.ConsoleCommand(strLine.c_str(), nullptr, true))
    {
        std::string strWord = strLine.substr(0, strLine.find(' '));
        logger.LogFormatted(LOG_WARN,
                            "'%s' is not recognized as an internal or external command, operable program or batch "
                            "file.",
                            strWord.c_str());
    }
    commands.PopLogger();
}
