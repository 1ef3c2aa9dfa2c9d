#pragma once

#include "Network/WebServiceThread.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct lws;

namespace Orvane3D
{
class Packet;
class Stream;

// A WebSocket peer exchanging packet-framed binary messages: either a server accepting clients on a TCP port or a
// client with one outgoing connection. The web library runs on a service thread of its own; the owner calls
// UpdateNetwork once per frame on the main thread, and every callback arrives inside that call. Connections are
// named by ids of their own (never reused), not by library handles, which may be freed before the main thread
// hears of it.
class WebConnection
{
public:
    using ConnectionId = uint64_t;
    // A message larger than this closes its connection (and only that one).
    static constexpr size_t MAX_MESSAGE_SIZE = 64 * 1024;
    // A connection whose unsent frames pass this is closed rather than allowed to hold memory without bound.
    static constexpr size_t MAX_QUEUED_BYTES = 4 * 1024 * 1024;

    explicit WebConnection(const char* szThreadName);
    virtual ~WebConnection();
    WebConnection(const WebConnection&) = delete;
    WebConnection& operator=(const WebConnection&) = delete;

    // Listens on the port, on the bind address or on every local address when it is empty; false when the listener
    // cannot be opened.
    bool StartServer(uint16_t usPort, const std::string& strBindAddress = "");
    // Opens a WebSocket connection to the address ("ws://host[:port]/path", or "wss://" with a verified peer),
    // asking for the subprotocol and adding the header lines (each ending in CR LF) to the upgrade request. False
    // when the address cannot be used or nothing could be started; a connection that fails later reports
    // OnPlayerDisconnect.
    bool Connect(const char* szURL, const char* szProtocol, const char* szExtraHeaders);
    // Closes every connection. Inside a callback it takes effect when the running UpdateNetwork returns.
    void StopServer();
    void UpdateNetwork();
    bool IsActive() const { return m_bActive; }

    // One binary frame holding the packet's bytes, to one connection or to every open one.
    void SendPacket(ConnectionId connection, Packet* pPacket);
    void SendPacket(Packet* pPacket);
    // Closes one connection; its OnPlayerDisconnect follows.
    void Close(ConnectionId connection);

    // Open connections in the order they opened.
    const std::vector<ConnectionId>& GetConnections() const { return m_Connections; }
    // A word the owner keeps per connection; 0 until set, gone with the connection.
    uint32_t GetUserData(ConnectionId connection) const;
    void SetUserData(ConnectionId connection, uint32_t uiValue);
    // The peer's address as text, empty when unknown.
    std::string GetPeerAddress(ConnectionId connection) const;

protected:
    // One received message. The base checks the marker byte 0x86, the packet magic and the id, and hands the payload
    // to ProcessPacket; anything too short or different is dropped.
    virtual void ProcessMessage(ConnectionId connection, const uint8_t* pData, size_t length);
    virtual void ProcessPacket(ConnectionId connection, uint32_t uiId, Stream* pStream) {}
    // The WebSocket handshake completed.
    virtual void OnPlayerConnect(ConnectionId connection) {}
    // A connection closed, or an outgoing connection failed.
    virtual void OnPlayerDisconnect(ConnectionId connection) {}

private:
    struct SConnectionState
    {
        uint32_t m_uiUserData = 0;
        std::string m_strAddress;
    };
    // Service-thread view of one connection.
    struct SLink
    {
        lws* m_pWsi = nullptr;
        std::vector<std::string> m_OutQueue;
        size_t m_uiQueuedBytes = 0;
        std::string m_strIncoming;
    };

    static int Callback(lws* pWsi, int iReason, void* pUser, void* pIn, size_t length);
    int OnServiceEvent(lws* pWsi, int iReason, void* pUser, void* pIn, size_t length);
    void ConnectOut();
    void Opened(ConnectionId connection, const std::string& strAddress);
    void Closed(ConnectionId connection);
    void Queue(ConnectionId connection, std::string strBytes);
    bool StartContext(uint16_t usPort, const char* szInterface, bool bClient);

    CWebServiceThread m_Service;
    bool m_bActive = false;
    bool m_bInPoll = false;
    bool m_bStopPending = false;
    std::vector<ConnectionId> m_Connections;
    std::unordered_map<ConnectionId, SConnectionState> m_States;

    // Used on the service thread only (and set up before it starts).
    std::unordered_map<ConnectionId, SLink> m_Links;
    ConnectionId m_NextId = 1;
    ConnectionId m_ClientId = 0;
    std::string m_strBindAddress;
    std::string m_strHost;
    std::string m_strPath;
    std::string m_strProtocol;
    std::string m_strExtraHeaders;
    int m_iPort = 0;
    bool m_bTLS = false;
};
} // namespace Orvane3D
