/*
 * Carries packets over WebSockets with libwebsockets, either as a server with many connections or
 * as a client with one outgoing connection. The service side runs library callbacks and Post tasks
 * and owns m_Links with its sockets, buffers and out queues. The main side runs PostToMain tasks
 * when UpdateNetwork calls RunMainTasks and owns m_Connections and m_States. Incoming messages are
 * reassembled per link, posted to the main side, checked for the marker and header, and handed to
 * ProcessPacket. Outgoing packets are queued per link and written one frame per writeable
 * callback.
 */
#include "Network/WebConnection.h"

#include "Engine/Context.h"
#include "Engine/MemoryStream.h"
#include "Network/Packet.h"

#include <cstring>
#include <libwebsockets.h>

namespace Orvane3D
{
namespace
{
// The first byte of every accepted incoming message must equal this value, and ProcessMessage
// drops any other message.
constexpr uint8_t MESSAGE_MARKER = 0x86;
// Names the one protocol registered on the context, which is also the local protocol bound to the
// outgoing client connection.
constexpr const char* LOCAL_PROTOCOL = "packets";

// The library allocates this per connection, at the size given in the protocol table, and it holds
// only the id assigned at establishment.
struct SSession
{
    WebConnection::ConnectionId m_Id;
};
} // namespace

WebConnection::WebConnection(const char* szThreadName) : m_Service(szThreadName) {}

WebConnection::~WebConnection()
{
    // With the flag cleared, StopServer stops at once instead of deferring the stop to an
    // UpdateNetwork that will never run.
    m_bInPoll = false;
    StopServer();
}

// Every library callback enters here. It finds the owning object through the context's user
// pointer, which StartContext sets from info.user, and falls back to the library's default HTTP
// handler when there is no owner.
int WebConnection::Callback(lws* pWsi, int iReason, void* pUser, void* pIn, size_t length)
{
    lws_context* pContext = lws_get_context(pWsi);
    auto* pSelf = pContext != nullptr ? static_cast<WebConnection*>(lws_context_user(pContext)) : nullptr;
    if (pSelf == nullptr)
        return lws_callback_http_dummy(pWsi, static_cast<lws_callback_reasons>(iReason), pUser, pIn, length);
    return pSelf->OnServiceEvent(pWsi, iReason, pUser, pIn, length);
}

bool WebConnection::StartContext(uint16_t usPort, const char* szInterface, bool bClient)
{
    // The table is built once and shared by every instance. It ends with an all-null entry, and
    // 4096 is the receive buffer size given to the library.
    static const lws_protocols s_Protocols[] = {
        {LOCAL_PROTOCOL,
         [](lws* pWsi, lws_callback_reasons reason, void* pUser, void* pIn, size_t length)
         { return Callback(pWsi, reason, pUser, pIn, length); },
         sizeof(SSession), 4096, 0, nullptr, 0},
        {nullptr, nullptr, 0, 0, 0, nullptr, 0},
    };
    lws_context_creation_info info{};
    // A client context listens on no port, while a server context fails to start when the port
    // cannot be bound.
    info.port = bClient ? CONTEXT_PORT_NO_LISTEN : usPort;
    info.iface = szInterface;
    info.protocols = s_Protocols;
    info.user = this;
    info.options = bClient ? LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT : LWS_SERVER_OPTION_FAIL_UPON_UNABLE_TO_BIND;
    info.vhost_name = "packets";
    // Links left from an earlier run are dropped, and any stop request from that run is forgotten,
    // before the service starts.
    m_Links.clear();
    m_bStopPending = false;
    m_bActive = m_Service.Start(info);
    return m_bActive;
}

bool WebConnection::StartServer(uint16_t usPort, const std::string& strBindAddress)
{
    if (m_bActive)
        return false;
    // The address is kept in a member so the interface pointer stays valid after this call
    // returns. An empty address passes null.
    m_strBindAddress = strBindAddress;
    // A client id of zero is what puts OnServiceEvent in server mode.
    m_ClientId = 0;
    return StartContext(usPort, m_strBindAddress.empty() ? nullptr : m_strBindAddress.c_str(), false);
}

bool WebConnection::Connect(const char* szURL, const char* szProtocol, const char* szExtraHeaders)
{
    if (m_bActive || szURL == nullptr)
        return false;
    // The URL is parsed from this local copy, and the parts it yields point into it. Each part is
    // copied into a member before the copy goes out of scope.
    std::string strURL = szURL;
    const char* szScheme = nullptr;
    const char* szHost = nullptr;
    const char* szPath = nullptr;
    int iPort = 0;
    if (lws_parse_uri(strURL.data(), &szScheme, &szHost, &iPort, &szPath) != 0 || szHost[0] == '\0')
        return false;
    if (strcmp(szScheme, "ws") == 0)
        m_bTLS = false;
    else if (strcmp(szScheme, "wss") == 0)
        m_bTLS = true;
    else
        return false;
    m_strHost = szHost;
    m_iPort = iPort;
    m_strPath = std::string("/") + szPath;
    m_strProtocol = szProtocol != nullptr ? szProtocol : "";
    m_strExtraHeaders = szExtraHeaders != nullptr ? szExtraHeaders : "";
    if (!StartContext(0, nullptr, true))
        return false;
    // A nonzero id switches OnServiceEvent to client mode. The connection itself is made later, on
    // the service side, by ConnectOut.
    m_ClientId = m_NextId++;
    m_Service.Post([this] { ConnectOut(); });
    return true;
}

void WebConnection::ConnectOut()
{
    lws_client_connect_info info{};
    info.context = m_Service.GetContext();
    info.address = m_strHost.c_str();
    info.port = m_iPort;
    info.path = m_strPath.c_str();
    info.host = m_strHost.c_str();
    info.origin = m_strHost.c_str();
    info.protocol = m_strProtocol.empty() ? nullptr : m_strProtocol.c_str();
    info.local_protocol_name = LOCAL_PROTOCOL;
    info.ssl_connection = m_bTLS ? LCCSCF_USE_SSL : 0;
    // An entry without a socket exists before connecting, so close and error callbacks can find
    // the id, while Queue and Close skip the link until it is established.
    m_Links[m_ClientId].m_pWsi = nullptr;
    // If connecting fails at once, Closed is posted only when this call removed the entry. A close
    // callback that already erased it has reported the close itself, so it is not reported twice.
    if (lws_client_connect_via_info(&info) == nullptr && m_Links.erase(m_ClientId) != 0)
        m_Service.PostToMain([this, id = m_ClientId] { Closed(id); });
}

int WebConnection::OnServiceEvent(lws* pWsi, int iReason, void* pUser, void* pIn, size_t length)
{
    auto* pSession = static_cast<SSession*>(pUser);
    // A server never has a client id, so any nonzero id means client mode.
    const bool bClient = m_ClientId != 0;
    switch (iReason)
    {
    case LWS_CALLBACK_ESTABLISHED:
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
    {
        if (pSession == nullptr)
            return -1;
        // Server connections take fresh ids. The client reuses the id Connect assigned, which
        // ConnectOut has already entered in m_Links.
        pSession->m_Id = bClient ? m_ClientId : m_NextId++;
        m_Links[pSession->m_Id].m_pWsi = pWsi;
        char szAddress[128] = {};
        lws_get_peer_simple(pWsi, szAddress, sizeof(szAddress));
        // An IPv4 peer on a dual-stack listener reads as its plain address.
        std::string strAddress = szAddress;
        // An IPv4-mapped address loses its seven-character prefix, leaving the dotted IPv4 form.
        if (strAddress.rfind("::ffff:", 0) == 0 && strAddress.find('.') != std::string::npos)
            strAddress.erase(0, 7);
        // Opened runs on the main side, so m_Connections and m_States change only there.
        m_Service.PostToMain([this, id = pSession->m_Id, strAddress] { Opened(id, strAddress); });
        return 0;
    }
    case LWS_CALLBACK_RECEIVE:
    case LWS_CALLBACK_CLIENT_RECEIVE:
    {
        auto it = pSession != nullptr ? m_Links.find(pSession->m_Id) : m_Links.end();
        if (it == m_Links.end())
            return -1;
        std::string& strIncoming = it->second.m_strIncoming;
        // The check comes before appending, so the buffer never grows past MAX_MESSAGE_SIZE. A
        // message that would pass it closes the connection.
        if (strIncoming.size() + length > MAX_MESSAGE_SIZE)
            return -1;
        strIncoming.append(static_cast<const char*>(pIn), length);
        // Fragments accumulate until the final fragment of the message has been fully delivered.
        if (!lws_is_final_fragment(pWsi) || lws_remaining_packet_payload(pWsi) != 0)
            return 0;
        // The buffer is moved into the task and then cleared, so the next message starts empty. If
        // the connection's state is gone by the time the task runs, the task drops the message.
        m_Service.PostToMain(
            [this, id = pSession->m_Id, strMessage = std::move(strIncoming)]
            {
                if (m_States.count(id) != 0)
                    ProcessMessage(id, reinterpret_cast<const uint8_t*>(strMessage.data()), strMessage.size());
            });
        strIncoming.clear();
        return 0;
    }
    case LWS_CALLBACK_SERVER_WRITEABLE:
    case LWS_CALLBACK_CLIENT_WRITEABLE:
    {
        auto it = pSession != nullptr ? m_Links.find(pSession->m_Id) : m_Links.end();
        if (it == m_Links.end() || it->second.m_OutQueue.empty())
            return 0;
        SLink& link = it->second;
        // Each writeable callback sends the oldest queued frame and asks for another callback
        // while frames remain.
        std::string strFrame = std::move(link.m_OutQueue.front());
        link.m_OutQueue.erase(link.m_OutQueue.begin());
        link.m_uiQueuedBytes -= strFrame.size();
        // The library needs LWS_PRE bytes of writable space in front of the payload.
        std::vector<unsigned char> buffer(LWS_PRE + strFrame.size());
        memcpy(buffer.data() + LWS_PRE, strFrame.data(), strFrame.size());
        // A short write closes the connection.
        if (lws_write(pWsi, buffer.data() + LWS_PRE, strFrame.size(), LWS_WRITE_BINARY) <
            static_cast<int>(strFrame.size()))
            return -1;
        if (!link.m_OutQueue.empty())
            lws_callback_on_writable(pWsi);
        return 0;
    }
    case LWS_CALLBACK_CLIENT_APPEND_HANDSHAKE_HEADER:
    {
        auto** ppOut = static_cast<char**>(pIn);
        // The library passes the write position through pIn and the room left in length. Headers
        // must be shorter than that room, or the handshake fails.
        if (m_strExtraHeaders.size() >= length)
            return -1;
        memcpy(*ppOut, m_strExtraHeaders.data(), m_strExtraHeaders.size());
        *ppOut += m_strExtraHeaders.size();
        return 0;
    }
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
    case LWS_CALLBACK_CLOSED:
    case LWS_CALLBACK_CLIENT_CLOSED:
    {
        // In client mode every close or error belongs to the single outgoing connection. An id of
        // 0 means the session never got an id, so nothing is reported.
        ConnectionId id = bClient ? m_ClientId : (pSession != nullptr ? pSession->m_Id : 0);
        // Closed is posted only by the callback that actually erases the link, so it is posted at
        // most once per connection.
        if (id != 0 && m_Links.erase(id) != 0)
            m_Service.PostToMain([this, id] { Closed(id); });
        return 0;
    }
    default:
        return lws_callback_http_dummy(pWsi, static_cast<lws_callback_reasons>(iReason), pUser, pIn, length);
    }
}

void WebConnection::Opened(ConnectionId connection, const std::string& strAddress)
{
    // The state entry exists before OnPlayerConnect runs, so handlers can read the address and set
    // user data.
    m_Connections.push_back(connection);
    m_States[connection].m_strAddress = strAddress;
    OnPlayerConnect(connection);
}

void WebConnection::Closed(ConnectionId connection)
{
    std::erase(m_Connections, connection);
    // OnPlayerDisconnect still sees the connection's state, which is erased only afterwards.
    OnPlayerDisconnect(connection);
    m_States.erase(connection);
}

void WebConnection::StopServer()
{
    if (!m_bActive)
        return;
    // Inside UpdateNetwork the stop waits until RunMainTasks returns. A handler that calls this
    // therefore does not stop the service under the running tasks.
    if (m_bInPoll)
    {
        m_bStopPending = true;
        return;
    }
    m_bActive = false;
    m_Service.Stop();
    m_Links.clear();
    m_Connections.clear();
    m_States.clear();
    m_bStopPending = false;
}

void WebConnection::UpdateNetwork()
{
    if (!m_bActive)
        return;
    m_bInPoll = true;
    m_Service.RunMainTasks();
    m_bInPoll = false;
    // A stop requested by a main task takes effect here, once all the posted tasks have run.
    if (m_bStopPending)
        StopServer();
}

void WebConnection::ProcessMessage(ConnectionId connection, const uint8_t* pData, size_t length)
{
    // A message needs the marker byte with at least a full packet header after it. The stream
    // starts just past the marker.
    if (length < 1 + PACKET_HEADER_SIZE || pData[0] != MESSAGE_MARKER)
        return;
    Strong<CMemoryStream> pStream(new CMemoryStream(pData + 1, length - 1));
    uint32_t uiId = 0;
    if (!Packet::ReadHeader(pStream, uiId))
        return;
    ProcessPacket(connection, uiId, pStream);
}

void WebConnection::Queue(ConnectionId connection, std::string strBytes)
{
    // Nothing is queued while the service is stopped.
    if (!m_bActive)
        return;
    m_Service.Post(
        [this, connection, strBytes = std::move(strBytes)]() mutable
        {
            auto it = m_Links.find(connection);
            if (it == m_Links.end() || it->second.m_pWsi == nullptr)
                return;
            SLink& link = it->second;
            // When the pending output would pass MAX_QUEUED_BYTES, the frame is not queued and the
            // link is marked to be closed instead.
            if (link.m_uiQueuedBytes + strBytes.size() > MAX_QUEUED_BYTES)
            {
                lws_set_timeout(link.m_pWsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
                return;
            }
            link.m_uiQueuedBytes += strBytes.size();
            link.m_OutQueue.push_back(std::move(strBytes));
            lws_callback_on_writable(link.m_pWsi);
        });
}

void WebConnection::SendPacket(ConnectionId connection, Packet* pPacket)
{
    if (pPacket != nullptr)
        Queue(connection, std::string(reinterpret_cast<const char*>(pPacket->GetBytes()), pPacket->GetSize()));
}

void WebConnection::SendPacket(Packet* pPacket)
{
    // Only connections already reported open on the main side receive the packet.
    for (ConnectionId connection : m_Connections)
        SendPacket(connection, pPacket);
}

void WebConnection::Close(ConnectionId connection)
{
    if (!m_bActive)
        return;
    m_Service.Post(
        [this, connection]
        {
            auto it = m_Links.find(connection);
            // Only an established link is closed, and the close is requested through the library's
            // asynchronous kill timeout.
            if (it != m_Links.end() && it->second.m_pWsi != nullptr)
                lws_set_timeout(it->second.m_pWsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
        });
}

uint32_t WebConnection::GetUserData(ConnectionId connection) const
{
    auto it = m_States.find(connection);
    // An unknown connection reads as 0.
    return it != m_States.end() ? it->second.m_uiUserData : 0;
}

void WebConnection::SetUserData(ConnectionId connection, uint32_t uiValue)
{
    auto it = m_States.find(connection);
    if (it != m_States.end())
        it->second.m_uiUserData = uiValue;
}

std::string WebConnection::GetPeerAddress(ConnectionId connection) const
{
    auto it = m_States.find(connection);
    // An unknown connection gives an empty string.
    return it != m_States.end() ? it->second.m_strAddress : std::string();
}
} // namespace Orvane3D
