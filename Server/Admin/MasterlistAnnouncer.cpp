/*
 * Announces this server to a server-list service over a websocket and logs the few lines the
 * service sends back. Pulse runs a state machine: IDLE waits out the retry timer and connects,
 * CONNECTING pumps the network until the connection opens or times out, CONNECTED keeps pumping,
 * and DISCONNECTED logs and falls back to IDLE. When the connection opens the full description is
 * sent once. After that, PlayerAdd, PlayerRemove, SetGameMode and SetName each send one message
 * while the connection is active. Every outgoing message starts with its base-128 id.
 */
#include "Admin/MasterlistAnnouncer.h"

#include "Admin/ServerStatus.h"
#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/Context.h"
#include "Engine/MemoryStream.h"
#include "Engine/OS.h"
#include "Network/Packet.h"

#include <algorithm>
#include <string>

using namespace Orvane3D;

namespace
{
enum : uint32_t
{
    MESSAGE_DESCRIPTION = 0,
    MESSAGE_PLAYER_ADDED = 1,
    MESSAGE_PLAYER_REMOVED = 2,
    MESSAGE_GAME_MODE = 3,
    MESSAGE_SERVER_NAME = 4,
    MESSAGE_LOG = 5,
};

// FLAG_ALWAYS and FLAG_ALWAYS_TOO are set in every description; the other two follow the server
// status.
enum : uint8_t
{
    FLAG_ALWAYS = 1,
    FLAG_PASSWORD = 2,
    FLAG_CONSOLE = 4,
    FLAG_ALWAYS_TOO = 8,
};

// A longer listing address is cut to this many characters before its scheme is checked.
constexpr size_t MAX_LISTING_URL = 255;

// Writes the base-128 id at the head of the packet; callers append the payload after it with their
// own writer.
Strong<Packet> NewMessage(uint32_t uiId)
{
    Strong<Packet> pPacket = Strong<Packet>::Adopt(new Packet(uiId, false));
    CBinaryWriter(pPacket).Write7BitEncodedInt(uiId);
    return pPacket;
}
} // namespace

CMasterlistAnnouncer::CMasterlistAnnouncer(const SServerStatus& status)
    : WebConnection("MasterlistMgr"), m_Status(status)
{
}

CMasterlistAnnouncer::~CMasterlistAnnouncer()
{
    StopServer();
}

bool CMasterlistAnnouncer::Start()
{
    Log("Connecting to the server listing...");
    // A bare host (with an optional port) is reached as ws://host/; an address with its scheme is used as it
    // stands, so a list behind TLS can be named with wss://.
    std::string strURL = m_Status.m_strServerListingURL.substr(0, MAX_LISTING_URL);
    if (strURL.rfind("ws://", 0) != 0 && strURL.rfind("wss://", 0) != 0)
        strURL = "ws://" + strURL + "/";
    Context* pContext = Context::GetCurrent();
    // Without a current context, the user agent is the word server.
    std::string strHeader =
        "User-Agent: " + (pContext != nullptr ? pContext->GetUserAgent() : std::string("server")) + "\r\n";
    if (!Connect(strURL.c_str(), SUBPROTOCOL, strHeader.c_str()))
    {
        LogError("Failed connecting to the server listing!");
        return false;
    }
    return true;
}

// Remembers the state being left so that DISCONNECTED can tell a failed attempt from a lost
// connection. Setting the same state again leaves the previous state untouched.
void CMasterlistAnnouncer::ChangeState(eMasterlistState state)
{
    if (state == m_State)
        return;
    m_PreviousState = m_State;
    m_State = state;
}

void CMasterlistAnnouncer::TryConnect(float fDelta)
{
    if (m_fRetryTimer > 0.0f)
    {
        // Counts down without going below zero; the attempt is made on the first pulse after the
        // timer reaches zero.
        m_fRetryTimer = fDelta < m_fRetryTimer ? m_fRetryTimer - fDelta : 0.0f;
        return;
    }
    // Counted from this attempt: a connection that fails waits twice as long as the one before before the next.
    m_fRetryTimer = m_fRetryDelay;
    // With RETRY_SECONDS at 5, the waits after successive attempts run 5, 10, 20, 40 and so on, up
    // to 300 seconds.
    m_fRetryDelay = std::min(m_fRetryDelay * 2.0f, LONGEST_RETRY_SECONDS);
    // Any connection left from the last attempt is closed before a new one starts.
    if (IsActive())
        StopServer();
    if (!Start())
    {
        // A start that fails outright waits at least 30 seconds. For example, a wait of 10 becomes
        // 30, while a wait of 80 stays 80.
        m_fRetryTimer = std::max(m_fRetryTimer, RETRY_AFTER_START_FAILURE_SECONDS);
        return;
    }
    m_fConnectingFor = 0.0f;
    ChangeState(MASTERLIST_CONNECTING);
    // Gives the new connection its first network update in the same frame.
    UpdateNetwork();
}

void CMasterlistAnnouncer::Pulse(float fDelta)
{
    switch (m_State)
    {
    // Reached after OnPlayerDisconnect. The state is logged once, then IDLE's retry timer decides
    // when to try again.
    case MASTERLIST_DISCONNECTED:
        if (IsActive())
            StopServer();
        if (m_PreviousState == MASTERLIST_CONNECTING)
            LogError("Failed to connect to the server listing");
        else
            Log("Disconnected from server listing");
        ChangeState(MASTERLIST_IDLE);
        return;
    case MASTERLIST_IDLE:
        TryConnect(fDelta);
        return;
    case MASTERLIST_CONNECTING:
        // The state is checked again below, because this update may already have moved it through
        // the connection callbacks.
        UpdateNetwork();
        m_fConnectingFor += fDelta;
        // A service that takes the connection but never answers the upgrade would hold it for good.
        if (m_State == MASTERLIST_CONNECTING && m_fConnectingFor >= CONNECT_TIMEOUT_SECONDS)
        {
            LogError("Timed out connecting to the server listing after %g seconds", CONNECT_TIMEOUT_SECONDS);
            StopServer();
            // Going straight to IDLE skips the DISCONNECTED log line; the timer set in TryConnect
            // still paces the next attempt.
            ChangeState(MASTERLIST_IDLE);
        }
        return;
    default:
        UpdateNetwork();
        return;
    }
}

// Runs when the connection opens. It resets the back-off, so that after a later drop the next
// attempt comes after 5 seconds rather than the grown delay.
void CMasterlistAnnouncer::OnPlayerConnect(ConnectionId)
{
    SendDescription();
    ChangeState(MASTERLIST_CONNECTED);
    m_fRetryDelay = RETRY_SECONDS;
    m_fRetryTimer = RETRY_SECONDS;
    Log("Connected to the server listing");
}

void CMasterlistAnnouncer::OnPlayerDisconnect(ConnectionId)
{
    // A close that arrives while idle or already disconnected is ignored, so the previous state
    // and the log line chosen from it stay right.
    if (m_State != MASTERLIST_IDLE && m_State != MASTERLIST_DISCONNECTED)
        ChangeState(MASTERLIST_DISCONNECTED);
}

// Layout after the id: the flags byte, a constant byte 1, game name, protocol version, port, max
// players and player count. Then come the slot, name and game name of each player, followed by
// server name, game mode and three minimum client version numbers.
void CMasterlistAnnouncer::SendDescription()
{
    Strong<Packet> pPacket = NewMessage(MESSAGE_DESCRIPTION);
    CBinaryWriter writer(pPacket);
    uint8_t ucFlags = FLAG_ALWAYS | FLAG_ALWAYS_TOO;
    if (m_Status.m_bPassword)
        ucFlags |= FLAG_PASSWORD;
    if (m_Status.m_bConsole)
        ucFlags |= FLAG_CONSOLE;
    writer.WriteUInt8(ucFlags);
    writer.WriteUInt8(1);
    writer.WriteString(m_Status.m_strGameName);
    writer.Write7BitEncodedInt(m_Status.m_uiProtocolVersion);
    writer.Write7BitEncodedInt(m_Status.m_usPort);
    writer.Write7BitEncodedInt(static_cast<uint32_t>(m_Status.m_iMaxPlayers));
    writer.Write7BitEncodedInt(static_cast<uint32_t>(m_Status.m_ullPlayerCount));
    for (const SServerStatus::SPlayer& player : m_Status.m_Players)
    {
        writer.Write7BitEncodedInt(static_cast<uint32_t>(player.m_iSlot));
        writer.WriteString(player.m_strName);
        writer.WriteString(player.m_strGameName);
    }
    writer.WriteString(m_Status.m_strServerName);
    writer.WriteString(m_Status.m_strGameMode);
    for (int i = 0; i < 3; i++)
        writer.Write7BitEncodedInt(static_cast<uint32_t>(m_Status.m_MinClientVersion[i]));
    SendPacket(pPacket);
}

void CMasterlistAnnouncer::PlayerAdd(int iSlot, const std::string& strName, const std::string& strGameName)
{
    // Nothing is queued while no connection is active; the description sent on the next connect
    // reads the current players from the status.
    if (!IsActive())
        return;
    Strong<Packet> pPacket = NewMessage(MESSAGE_PLAYER_ADDED);
    CBinaryWriter writer(pPacket);
    writer.Write7BitEncodedInt(static_cast<uint32_t>(iSlot));
    writer.WriteString(strName);
    writer.WriteString(strGameName);
    SendPacket(pPacket);
}

void CMasterlistAnnouncer::PlayerRemove(int iSlot)
{
    if (!IsActive())
        return;
    Strong<Packet> pPacket = NewMessage(MESSAGE_PLAYER_REMOVED);
    CBinaryWriter(pPacket).Write7BitEncodedInt(static_cast<uint32_t>(iSlot));
    SendPacket(pPacket);
}

void CMasterlistAnnouncer::SendText(uint32_t uiId, const char* szText, size_t length)
{
    if (!IsActive())
        return;
    Strong<Packet> pPacket = NewMessage(uiId);
    CBinaryWriter(pPacket).WriteString(szText, length);
    SendPacket(pPacket);
}

void CMasterlistAnnouncer::SetGameMode(const char* szText, size_t length)
{
    SendText(MESSAGE_GAME_MODE, szText, length);
}

void CMasterlistAnnouncer::SetName(const char* szText, size_t length)
{
    SendText(MESSAGE_SERVER_NAME, szText, length);
}

void CMasterlistAnnouncer::ProcessMessage(ConnectionId, const uint8_t* pData, size_t length)
{
    // Any message that is not a well-formed MESSAGE_LOG is dropped without a word.
    Strong<CMemoryStream> pStream(new CMemoryStream(pData, length));
    CBinaryReader reader(pStream);
    uint32_t uiId = 0;
    if (!reader.Read7BitEncodedInt(uiId) || uiId != MESSAGE_LOG)
        return;
    uint32_t uiLevel = 0;
    uint64_t uiLength = 0;
    // Levels above LOG_CRITICAL are refused, so the cast to eLogType below stays within the levels
    // the reader accepts.
    if (!reader.Read7BitEncodedInt(uiLevel) || uiLevel > LOG_CRITICAL || !reader.ReadLength(uiLength))
        return;
    // An empty text skips the read and is still logged as an empty line, if the rate limit allows
    // it.
    std::string strText(static_cast<size_t>(uiLength), '\0');
    if (uiLength != 0 && !reader.Read(strText.data(), strText.size()))
        return;
    // A service that talks without pause is heard a few times a minute.
    if (!m_ServiceLines.TryTake(OS::GetTicks()))
        return;
    // The service's text reaches the console and the log file: control characters go no further than here.
    for (char& c : strText)
    {
        // Bytes 0x00 to 0x1F and DEL become '?', tab and newline included, so one service line
        // stays one log line.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    // The text is passed as an argument to %s, so any percent signs in it are printed as they are.
    LogMessage(static_cast<eLogType>(uiLevel), "%s", strText.c_str());
}
