#pragma once

#include "Engine/RateLimiter.h"
#include "Network/WebConnection.h"

#include <cstddef>
#include <cstdint>

struct SServerStatus;

enum eMasterlistState
{
    MASTERLIST_IDLE = 0,
    MASTERLIST_CONNECTING = 1,
    MASTERLIST_CONNECTED = 2,
    MASTERLIST_DISCONNECTED = 3,
};

// Keeps the server-list service told about this server: the full description when the connection opens, then one
// message per change. Driven by Pulse once per frame, which also gives up on a connection that does not open in time
// and tries again, waiting twice as long after each failure in a row.
class CMasterlistAnnouncer : public Orvane3D::WebConnection
{
public:
    static constexpr const char* SUBPROTOCOL = "ws_serverlisting3";
    static constexpr float RETRY_SECONDS = 5.0f;
    static constexpr float LONGEST_RETRY_SECONDS = 300.0f;
    static constexpr float RETRY_AFTER_START_FAILURE_SECONDS = 30.0f;
    // From the start of a connection to the service's answer to the upgrade.
    static constexpr float CONNECT_TIMEOUT_SECONDS = 10.0f;
    // Lines the service sends that reach the log: a burst, then a few a minute.
    static constexpr double SERVICE_LINES_BURST = 5.0;
    static constexpr double SERVICE_LINES_PER_SECOND = 5.0 / 60.0;

    // Describes the server from the status the server keeps up to date.
    explicit CMasterlistAnnouncer(const SServerStatus& status);
    ~CMasterlistAnnouncer() override;

    // Opens the connection to the server list; false after logging why.
    bool Start();
    void Pulse(float fDelta);
    void PlayerAdd(int iSlot, const std::string& strName, const std::string& strGameName);
    void PlayerRemove(int iSlot);
    void SetGameMode(const char* szText, size_t length);
    void SetName(const char* szText, size_t length);
    eMasterlistState GetState() const { return m_State; }

protected:
    // Service messages carry no marker or magic: a base-128 id, then the payload.
    void ProcessMessage(ConnectionId connection, const uint8_t* pData, size_t length) override;
    void OnPlayerConnect(ConnectionId connection) override;
    void OnPlayerDisconnect(ConnectionId connection) override;

private:
    void ChangeState(eMasterlistState state);
    // Opens a connection when the wait since the last attempt is over.
    void TryConnect(float fDelta);
    void SendDescription();
    void SendText(uint32_t uiId, const char* szText, size_t length);

    const SServerStatus& m_Status;
    float m_fRetryTimer = 0.0f;
    float m_fRetryDelay = RETRY_SECONDS;
    float m_fConnectingFor = 0.0f;
    Orvane3D::CRateLimiter m_ServiceLines{SERVICE_LINES_PER_SECOND, SERVICE_LINES_BURST};
    eMasterlistState m_PreviousState = MASTERLIST_IDLE;
    eMasterlistState m_State = MASTERLIST_IDLE;
};
