#pragma once

#include "Engine/Logger.h"
#include "LoginThrottle.h"
#include "Network/WebConnection.h"

class CBaseServer;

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

    explicit CRConServer(CBaseServer* pServer);
    ~CRConServer() override;

    void Log(ConnectionId connection, Orvane3D::eLogType type, const char* szText);
    void Auth(ConnectionId connection, bool bAccepted);

protected:
    void ProcessPacket(ConnectionId connection, uint32_t uiId, Orvane3D::Stream* pStream) override;

private:
    void Authenticate(ConnectionId connection, Orvane3D::Stream* pStream);
    void RunCommand(ConnectionId connection, Orvane3D::Stream* pStream);

    CBaseServer* m_pServer;
    CLoginThrottle m_Throttle;
};
