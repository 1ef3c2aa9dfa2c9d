/*
 * Drives a scripted network client against a server: it connects through either a network system
 * it owns or a shared host, sends hand-built protocol packets, and keeps what comes back. Blocking
 * helpers such as Connect, Handshake and CompleteJoin each send or start something, then pump
 * Update inside WaitFor until flags set by the network callbacks change or the timeout passes.
 * Incoming data enters through PacketEvent, which splits the header from the payload, updates
 * connection state, answers file-verification challenges when configured, hands the view to an
 * observer and, while recording, stores a copy that the query helpers scan. Join runs connect,
 * handshake and join completion in that order.
 */
#include "TestClient/TestClient.h"

#include "ElementPayloadCodec.h"
#include "Engine/BinaryWriter.h"
#include "Engine/MemoryStream.h"
#include "Engine/SaltedDigest.h"
#include "Engine/UnlimitedStream.h"
#include "Network/Packet.h"
#include "Network/PacketId.h"
#include "TestClient/ClientHost.h"
#include "TestClient/PacketDecoder.h"

#include <thread>

namespace Orvane3D
{
namespace
{
// WaitFor sleeps this long between polls so waiting doesn't spin the CPU, while keeping reaction
// latency around one millisecond.
constexpr std::chrono::milliseconds POLL_INTERVAL{1};

Strong<Packet> NewPacket(uint32_t uiId)
{
    return Strong<Packet>(new Packet(uiId));
}
} // namespace

// Standalone mode creates and owns a network system that reports its events to this object;
// m_pNetwork aliases it so the rest of the class works the same in both modes.
CTestClient::CTestClient() : m_pOwnNetwork(std::make_unique<CENetSystem>(this)), m_pNetwork(m_pOwnNetwork.get()) {}

// Shared mode only references the host and its network, so the host has to outlive this client.
CTestClient::CTestClient(CClientHost& host) : m_pSharedHost(&host), m_pNetwork(&host.GetNetwork()) {}

CTestClient::~CTestClient()
{
    // Only a shared host knows this client by its peer, so it is told to drop that link; an owned
    // network system is released along with m_pOwnNetwork.
    if (m_pSharedHost != nullptr && m_pPeer != nullptr)
        m_pSharedHost->Forget(m_pPeer, this);
}

bool CTestClient::BeginConnect(const std::string& strHost, uint16_t usPort)
{
    // A second connect while a peer exists is refused rather than replacing the current peer.
    if (m_pPeer != nullptr)
        return false;
    if (m_pSharedHost != nullptr)
    {
        m_pPeer = m_pSharedHost->Connect(strHost, usPort, this);
        return m_pPeer != nullptr;
    }
    // The owned client network is initialised lazily on the first connect, only while it is still
    // in STATE_NONE, and is bound to m_strLocalAddress.
    if (m_pNetwork->GetState() == CENetSystem::STATE_NONE &&
        !m_pNetwork->InitialiseClient(1, m_strLocalAddress.c_str()))
        return false;
    m_pPeer = m_pNetwork->Connect(strHost.c_str(), usPort);
    return m_pPeer != nullptr;
}

bool CTestClient::Connect(const std::string& strHost, uint16_t usPort, Milliseconds timeout)
{
    if (!BeginConnect(strHost, usPort))
        return false;
    // A disconnect also ends the wait, so m_bConnected is checked afterwards to tell success from
    // a refused or dropped connection.
    return WaitFor([this] { return m_bConnected || m_bDisconnected; }, timeout) && m_bConnected;
}

bool CTestClient::SendHandshake(const CHandshake& handshake)
{
    Strong<Packet> pPacket(handshake.CreatePacket());
    return SendPacket(pPacket);
}

bool CTestClient::Handshake(const CHandshake& handshake, Milliseconds timeout)
{
    if (!SendHandshake(handshake))
        return false;
    // The wait result is ignored; success is whether RecordState decoded an accept packet, and a
    // disconnect or an undecodable accept leaves m_Accepted empty.
    WaitFor([this] { return m_Accepted.has_value() || m_bDisconnected; }, timeout);
    return m_Accepted.has_value();
}

bool CTestClient::CompleteJoin(Milliseconds timeout)
{
    if (!SendJoined())
        return false;
    // m_bJoinComplete is set by RecordState when a PACKET_JOIN_COMPLETE arrives.
    WaitFor([this] { return m_bJoinComplete || m_bDisconnected; }, timeout);
    return m_bJoinComplete;
}

bool CTestClient::Join(const std::string& strHost, uint16_t usPort, const CHandshake& handshake, Milliseconds timeout)
{
    // Each stage runs only if the previous one succeeded, and each gets the full timeout, so the
    // worst case is about three times timeout.
    return Connect(strHost, usPort, timeout) && Handshake(handshake, timeout) && CompleteJoin(timeout);
}

void CTestClient::BeginDisconnect(uint32_t uiReason)
{
    // Asks for a disconnect without waiting for it to finish, and does nothing when not connected.
    if (IsConnected())
        m_pNetwork->Disconnect(m_pPeer, uiReason);
}

void CTestClient::Disconnect(uint32_t uiReason, Milliseconds timeout)
{
    if (!IsConnected())
        return;
    BeginDisconnect(uiReason);
    // The wait result is ignored; m_bDisconnected shows afterwards whether the disconnect
    // completed.
    WaitFor([this] { return m_bDisconnected; }, timeout);
}

void CTestClient::Update()
{
    // The connection flags and packet list are changed by the network callbacks, so any polling
    // loop has to call this to see progress.
    m_pNetwork->Update();
}

bool CTestClient::WaitFor(const std::function<bool()>& condition, Milliseconds timeout)
{
    // The condition is tested after at least one Update, so a zero timeout still pumps once:
    // Update, check, deadline already passed, return false.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true)
    {
        Update();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

std::optional<size_t> CTestClient::WaitForPacket(uint32_t uiId, Milliseconds timeout, size_t from)
{
    std::optional<size_t> found;
    WaitFor(
        [&]
        {
            // Starting at from lets a caller skip packets it already handled, passing the previous
            // index plus one to find the next match; bad-framing entries never match.
            for (size_t i = from; i < m_Packets.size(); ++i)
            {
                if (!m_Packets[i].m_bBadFraming && m_Packets[i].m_uiId == uiId)
                {
                    found = i;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

uint32_t CTestClient::GetPing()
{
    // Only meaningful once BeginConnect has produced a peer.
    return m_pNetwork->GetLastPing(m_pPeer);
}

size_t CTestClient::CountPackets(uint32_t uiId) const
{
    size_t count = 0;
    for (const SReceivedPacket& packet : m_Packets)
        count += !packet.m_bBadFraming && packet.m_uiId == uiId ? 1 : 0;
    return count;
}

const CTestClient::SReceivedPacket* CTestClient::FindLast(uint32_t uiId) const
{
    // Scanning backwards makes the newest matching packet win.
    for (auto it = m_Packets.rbegin(); it != m_Packets.rend(); ++it)
    {
        if (!it->m_bBadFraming && it->m_uiId == uiId)
            return &*it;
    }
    return nullptr;
}

std::vector<SChatMessage> CTestClient::GetChat() const
{
    std::vector<SChatMessage> messages;
    for (const SReceivedPacket& packet : m_Packets)
    {
        if (packet.m_bBadFraming || packet.m_uiId != PACKET_CHAT)
            continue;
        // Chat payloads that fail to decode are skipped without error.
        if (auto message = CPacketDecoder::Chat(packet.m_Payload))
            messages.push_back(std::move(*message));
    }
    return messages;
}

bool CTestClient::SendPacket(Packet* pPacket, uint32_t uiFlags, uint8_t ucChannel)
{
    if (pPacket == nullptr)
        return false;
    // The whole serialized packet, header included, is sent as raw bytes.
    return SendRaw(std::span<const uint8_t>(pPacket->GetBytes(), pPacket->GetSize()), uiFlags, ucChannel);
}

bool CTestClient::SendRaw(std::span<const uint8_t> bytes, uint32_t uiFlags, uint8_t ucChannel)
{
    // Sends before a connection exists are rejected, not buffered.
    if (!IsConnected())
        return false;
    // Every send uses low priority; the caller picks the reliability flags and channel.
    return m_pNetwork->Send(m_pPeer, bytes.data(), bytes.size(), PRIORITY_LOW, uiFlags, ucChannel);
}

bool CTestClient::SendJoined()
{
    Strong<Packet> pPacket = NewPacket(PACKET_JOINED);
    return SendPacket(pPacket);
}

bool CTestClient::SendChat(const std::string& strText)
{
    // Here the declared length matches the text; SendChatWithLength allows a length that disagrees
    // with the bytes that follow.
    return SendChatWithLength(static_cast<uint32_t>(strText.size()), strText);
}

bool CTestClient::SendChatWithLength(uint32_t uiLength, const std::string& strText)
{
    Strong<Packet> pPacket = NewPacket(PACKET_CHAT);
    CBinaryWriter writer(pPacket);
    // The length prefix is written as given and is not checked against strText, so malformed chat
    // packets can be produced.
    writer.WriteUInt32(uiLength);
    writer.Write(strText.data(), strText.size());
    return SendPacket(pPacket);
}

bool CTestClient::SendCommand(const std::string& strCommand, const std::string& strArguments)
{
    Strong<Packet> pPacket = NewPacket(PACKET_COMMAND);
    CBinaryWriter writer(pPacket);
    // Each string is a uint32 length followed by its raw bytes with no terminator, e.g.
    // "kick","bob" gives 4,kick,3,bob.
    writer.WriteUInt32(static_cast<uint32_t>(strCommand.size()));
    writer.Write(strCommand.data(), strCommand.size());
    writer.WriteUInt32(static_cast<uint32_t>(strArguments.size()));
    writer.Write(strArguments.data(), strArguments.size());
    return SendPacket(pPacket);
}

bool CTestClient::SendQuit(std::optional<uint32_t> uiReason)
{
    Strong<Packet> pPacket = NewPacket(PACKET_QUIT);
    // Without a reason the quit packet carries an empty payload.
    if (uiReason)
        CBinaryWriter(pPacket).WriteUInt32(*uiReason);
    return SendPacket(pPacket);
}

bool CTestClient::SendStreamingState(std::optional<uint8_t> ucEnabled)
{
    Strong<Packet> pPacket = NewPacket(PACKET_STREAMING_STATE);
    // Without a value the streaming-state packet carries an empty payload.
    if (ucEnabled)
        CBinaryWriter(pPacket).WriteUInt8(*ucEnabled);
    return SendPacket(pPacket);
}

bool CTestClient::SendRequestSyncer(int32_t iElementId)
{
    Strong<Packet> pPacket = NewPacket(PACKET_REQUEST_SYNCER);
    CBinaryWriter(pPacket).WriteInt32(iElementId);
    return SendPacket(pPacket);
}

bool CTestClient::SendElementDelete(const std::vector<int32_t>& ids)
{
    // The count has to fit the uint16 prefix, so longer lists are refused instead of truncated.
    if (ids.size() > UINT16_MAX)
        return false;
    Strong<Packet> pPacket = NewPacket(PACKET_ELEMENT_DELETE);
    CBinaryWriter writer(pPacket);
    writer.WriteUInt16(static_cast<uint16_t>(ids.size()));
    writer.WriteInt32(ids.data(), ids.size());
    return SendPacket(pPacket);
}

bool CTestClient::SendKeyInput(bool bDown, uint32_t uiScanCode, uint32_t uiKeyCode, uint16_t usModifiers,
                               uint32_t uiRepeat)
{
    Strong<Packet> pPacket = NewPacket(PACKET_KEY_INPUT);
    CBinaryWriter writer(pPacket);
    writer.WriteUInt8(bDown ? 1 : 0);
    writer.WriteUInt32(uiScanCode);
    writer.WriteUInt32(uiKeyCode);
    writer.WriteUInt16(usModifiers);
    writer.WriteUInt32(uiRepeat);
    return SendPacket(pPacket);
}

bool CTestClient::SendNetworkEvent(const std::string& strName, const std::vector<CWireValue>& arguments)
{
    Strong<Packet> pPacket = NewPacket(PACKET_NETWORK_EVENT);
    CBinaryWriter writer(pPacket);
    // If the name or the arguments can't be serialized (for example more than 255 arguments),
    // nothing is sent.
    if (!writer.WriteString(strName) || !CWireValue::WriteArray(writer, arguments))
        return false;
    return SendPacket(pPacket);
}

SElementRecord CTestClient::MakeSyncRecord(int32_t iType, int32_t iId, const SyncPayload& payload, bool bIV)
{
    // The stream grows as the codec writes, so the payload size is known only afterwards, when it
    // is copied into the record.
    Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    CElementPayloadCodec::Write(pStream, bIV, payload);
    SElementRecord record;
    record.m_iType = iType;
    record.m_iId = iId;
    record.m_Payload.resize(static_cast<size_t>(pStream->GetLength()));
    // Writing left the position at the end, so it is rewound before the bytes are read back.
    pStream->Seek(0, SEEK_SET);
    pStream->Read(record.m_Payload.data(), record.m_Payload.size());
    return record;
}

bool CTestClient::SendSync(const std::vector<SElementRecord>& records, uint32_t uiFlags)
{
    // Each record's uint16 size covers the int32 type and int32 id (8 bytes) plus the payload,
    // e.g. a 20-byte payload gives 28.
    constexpr size_t RECORD_HEADER_SIZE = 8;
    if (records.size() > UINT16_MAX)
        return false;
    Strong<Packet> pPacket = NewPacket(PACKET_SYNC);
    CBinaryWriter writer(pPacket);
    writer.WriteUInt16(static_cast<uint16_t>(records.size()));
    for (const SElementRecord& record : records)
    {
        size_t size = RECORD_HEADER_SIZE + record.m_Payload.size();
        // An oversized record aborts the whole packet; nothing is sent.
        if (size > UINT16_MAX)
            return false;
        writer.WriteUInt16(static_cast<uint16_t>(size));
        writer.WriteInt32(record.m_iType);
        writer.WriteInt32(record.m_iId);
        writer.Write(record.m_Payload.data(), record.m_Payload.size());
    }
    // Sync records go out on channel 1.
    return SendPacket(pPacket, uiFlags, 1);
}

void CTestClient::PacketEvent(void* pPeer, const void* pData, size_t length)
{
    const auto* pBytes = static_cast<const uint8_t*>(pData);
    SPacketView view;
    // ReadHeader parses the id from a stream over the received bytes, and Tell then gives the
    // header length, so the payload is everything after it.
    Strong<CMemoryStream> pStream(new CMemoryStream(pData, length));
    if (Packet::ReadHeader(pStream, view.m_uiId))
        view.m_Payload = std::span<const uint8_t>(pBytes, length).subspan(static_cast<size_t>(pStream->Tell()));
    else
    {
        // When the header can't be parsed the whole buffer is kept as payload and flagged, so id
        // lookups ignore it.
        view.m_bBadFraming = true;
        view.m_Payload = std::span<const uint8_t>(pBytes, length);
    }
    // State is updated and the observer called even when recording is off; RecordState runs first
    // so the observer sees flags already updated.
    RecordState(view);
    if (m_Observer)
        m_Observer(view);
    if (!m_bRecording)
        return;
    SReceivedPacket packet;
    packet.m_uiId = view.m_uiId;
    packet.m_bBadFraming = view.m_bBadFraming;
    // The view points into the callback's buffer, so a copy is stored.
    packet.m_Payload.assign(view.m_Payload.begin(), view.m_Payload.end());
    m_Packets.push_back(std::move(packet));
}

void CTestClient::RecordState(const SPacketView& packet)
{
    if (packet.m_bBadFraming)
        return;
    // Every accept packet overwrites m_Accepted; a payload that fails to decode leaves it empty.
    if (packet.m_uiId == PACKET_CONNECT_ACCEPTED)
        m_Accepted = CPacketDecoder::ConnectAccepted(packet.m_Payload);
    else if (packet.m_uiId == PACKET_JOIN_COMPLETE)
        m_bJoinComplete = true;
    else if (packet.m_uiId == PACKET_FILE_VERIFICATION && m_eVerificationAnswer != EVerificationAnswer::NONE)
    {
        // Challenges are answered automatically only when an answer mode is configured, and
        // undecodable challenges get no answer.
        if (auto challenge = CPacketDecoder::FileChallenge(packet.m_Payload))
            SendFileVerification(
                MakeVerificationAnswer(*challenge, m_eVerificationAnswer == EVerificationAnswer::CORRECT));
    }
}

void CTestClient::SetVerificationFile(const std::string& strPath, std::vector<uint8_t> bytes)
{
    m_VerificationFiles[strPath] = std::move(bytes);
}

std::vector<uint8_t> CTestClient::MakeVerificationAnswer(const SFileChallenge& challenge, bool bCorrect) const
{
    // The packet serves as a growable byte buffer; its bytes are returned and later wrapped in a
    // PACKET_FILE_VERIFICATION packet by SendFileVerification.
    Strong<Packet> pAnswer = Strong<Packet>::Adopt(new Packet(0, false));
    CBinaryWriter writer(pAnswer);
    writer.WriteUInt8(challenge.m_ucVersion);
    writer.WriteUInt16(static_cast<uint16_t>(challenge.m_Paths.size()));
    for (size_t i = 0; i < challenge.m_Paths.size(); ++i)
    {
        auto it = m_VerificationFiles.find(challenge.m_Paths[i]);
        // A challenged path with no registered bytes is hashed as empty content.
        std::span<const uint8_t> bytes;
        if (it != m_VerificationFiles.end())
            bytes = it->second;
        Sha256Digest digest{};
        SaltedSha256(challenge.m_Nonce, bytes, digest);
        // A wrong answer flips the lowest bit of the first digest only, so exactly one digest
        // mismatches while the layout stays valid.
        if (!bCorrect && i == 0)
            digest[0] ^= 1;
        writer.Write(digest.data(), digest.size());
    }
    return std::vector<uint8_t>(pAnswer->GetBytes(), pAnswer->GetBytes() + pAnswer->GetSize());
}

bool CTestClient::SendFileVerification(std::span<const uint8_t> answer)
{
    // Automatic answers from RecordState are also kept here, so the last answer sent can be
    // inspected.
    m_LastVerificationAnswer.assign(answer.begin(), answer.end());
    Strong<Packet> pPacket = NewPacket(PACKET_FILE_VERIFICATION);
    CBinaryWriter(pPacket).Write(answer.data(), answer.size());
    return SendPacket(pPacket);
}

void CTestClient::OnConnect(void* pPeer)
{
    m_bConnected = true;
}

void CTestClient::OnDisconnect(void* pPeer, unsigned int uiReason)
{
    // m_pPeer isn't cleared, so a later BeginConnect on this object returns false.
    m_bConnected = false;
    m_bDisconnected = true;
    m_uiDisconnectReason = uiReason;
}
} // namespace Orvane3D
