#pragma once

#include "Admin/LoginThrottle.h"
#include "Engine/Logger.h"
#include "Engine/PasswordVerifier.h"
#include "Engine/RateLimiter.h"
#include "Network/WebConnection.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace Orvane3D
{
class CCommandHandlers;
class CPasswordHash;
} // namespace Orvane3D

// The remote console: WebSocket clients that log in with the remote-console password run console lines and read
// what those lines print. Passwords are checked on a worker thread, with the logins waiting for a check bounded in all
// and per address, so that guessing never holds up a frame.
class CRConServer : public Orvane3D::WebConnection
{
public:
    // The mark a connection's user data carries once it has logged in.
    static constexpr uint32_t AUTHENTICATED = 0x54523402;
    static constexpr uint32_t PACKET_COMMAND = 1;
    static constexpr uint32_t PACKET_AUTHENTICATE = 2;
    static constexpr uint32_t PACKET_LOG = 1;
    static constexpr uint32_t PACKET_AUTH_RESULT = 2;
    static constexpr size_t MAX_PENDING_LOGINS = 16;
    static constexpr size_t MAX_PENDING_LOGINS_PER_ADDRESS = 2;
    // A connection that has not logged in by then is closed: it would otherwise hold its descriptor for good.
    static constexpr uint64_t LOGIN_TIMEOUT_MS = 15000;

    // Logins check the password (as it stands at the time); console lines run through the commands.
    CRConServer(const Orvane3D::CPasswordHash& password, Orvane3D::CCommandHandlers& commands);
    ~CRConServer() override;

    // Once per frame: the connections' events, then the logins whose password checks have answered.
    void Update();
    void Log(ConnectionId connection, Orvane3D::eLogType type, const char* szText);
    void Auth(ConnectionId connection, bool bAccepted);

protected:
    void ProcessPacket(ConnectionId connection, uint32_t uiId, Orvane3D::Stream* pStream) override;
    void OnPlayerConnect(ConnectionId connection) override;
    void OnPlayerDisconnect(ConnectionId connection) override;

private:
    struct SPendingLogin
    {
        uint64_t m_ullTicket;
        ConnectionId m_Connection;
        std::string m_strAddress;
    };

    void Authenticate(ConnectionId connection, Orvane3D::Stream* pStream);
    // True when the address may queue one more check; otherwise says why not, at most once in a while.
    bool MayQueueLogin(const std::string& strAddress);
    void FinishLogin(const SPendingLogin& login, bool bMatch);
    void RunCommand(ConnectionId connection, Orvane3D::Stream* pStream);
    void WarnRefused(const char* szFormat, const std::string& strAddress);
    void CloseSlowLogins();

    const Orvane3D::CPasswordHash& m_Password;
    Orvane3D::CCommandHandlers& m_Commands;
    CLoginThrottle m_Throttle;
    Orvane3D::CPasswordVerifier m_Verifier;
    std::vector<SPendingLogin> m_PendingLogins;
    // Connections not logged in yet, with the time by which they must.
    std::unordered_map<ConnectionId, uint64_t> m_LoginDeadlines;
    // Refused logins are an outsider's to repeat at will: their lines are few.
    Orvane3D::CRateLimiter m_RefusalWarnings{0.1, 1};
};
