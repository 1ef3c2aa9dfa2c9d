#pragma once

#include "Admin/LoginThrottle.h"
#include "Engine/Logger.h"
#include "Network/WebConnection.h"

namespace Orvane3D
{
class CCommandHandlers;
class CPasswordHash;
} // namespace Orvane3D

// The remote console: WebSocket clients that log in with the remote-console password run console lines and read
// what those lines print.
class CRConServer : public Orvane3D::WebConnection
{
public:
    // The mark a connection's user data carries once it has logged in.
    static constexpr uint32_t AUTHENTICATED = 0x54523402;
    static constexpr uint32_t PACKET_COMMAND = 1;
    static constexpr uint32_t PACKET_AUTHENTICATE = 2;
    static constexpr uint32_t PACKET_LOG = 1;
    static constexpr uint32_t PACKET_AUTH_RESULT = 2;

    // Logins check the password (as it stands at the time); console lines run through the commands.
    CRConServer(const Orvane3D::CPasswordHash& password, Orvane3D::CCommandHandlers& commands);
    ~CRConServer() override;

    void Log(ConnectionId connection, Orvane3D::eLogType type, const char* szText);
    void Auth(ConnectionId connection, bool bAccepted);

protected:
    void ProcessPacket(ConnectionId connection, uint32_t uiId, Orvane3D::Stream* pStream) override;

private:
    void Authenticate(ConnectionId connection, Orvane3D::Stream* pStream);
    void RunCommand(ConnectionId connection, Orvane3D::Stream* pStream);

    const Orvane3D::CPasswordHash& m_Password;
    Orvane3D::CCommandHandlers& m_Commands;
    CLoginThrottle m_Throttle;
};
