#pragma once

#include "Network/ENetSystem.h"
#include "Network/NetPacketTypes.h"
#include "Network/NetServerEvents.h"
#include "TestClient/DecodedPackets.h"
#include "TestClient/Handshake.h"
#include "TestClient/WireValue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Orvane3D
{
class CClientHost;
class Packet;

// The client end of the game protocol over ENet: connects, performs the handshake, joins, records every packet the
// server sends and sends what a game client would. Single-threaded: Update (or the waits) services the connection.
class CTestClient : public INetServerEvents
{
public:
    using Milliseconds = std::chrono::milliseconds;
    static constexpr Milliseconds DEFAULT_TIMEOUT{10000};

    struct SReceivedPacket
    {
        uint32_t m_uiId = 0;
        std::vector<uint8_t> m_Payload;
        // Raw frames that did not carry the packet magic are kept too, with this flag set.
        bool m_bBadFraming = false;
    };

    // What the client was sent, as it arrives, for a client that does not record.
    struct SPacketView
    {
        uint32_t m_uiId = 0;
        std::span<const uint8_t> m_Payload;
        bool m_bBadFraming = false;
    };
    using PacketObserver = std::function<void(const SPacketView&)>;

    // A client with an ENet host of its own.
    CTestClient();
    // A client whose connection is a peer of a host shared with other clients; the host must outlive it.
    explicit CTestClient(CClientHost& host);
    ~CTestClient() override;
    CTestClient(const CTestClient&) = delete;
    CTestClient& operator=(const CTestClient&) = delete;

    // Before Connect: the local address to send from (empty: any).
    void SetLocalAddress(const std::string& strAddress) { m_strLocalAddress = strAddress; }
    // Starts opening the transport connection; IsConnected tells when it is up.
    bool BeginConnect(const std::string& strHost, uint16_t usPort);
    // Opens the transport connection and waits until it is up.
    bool Connect(const std::string& strHost, uint16_t usPort, Milliseconds timeout = DEFAULT_TIMEOUT);
    bool SendHandshake(const CHandshake& handshake);
    // Handshake, then waits for acceptance (true) or a refusal (false, see GetDisconnectReason).
    bool Handshake(const CHandshake& handshake, Milliseconds timeout = DEFAULT_TIMEOUT);
    // Sends the joined notice and waits for the join to complete.
    bool CompleteJoin(Milliseconds timeout = DEFAULT_TIMEOUT);
    // Connect, handshake and join in one.
    bool Join(const std::string& strHost, uint16_t usPort, const CHandshake& handshake,
              Milliseconds timeout = DEFAULT_TIMEOUT);
    // Starts ending the transport connection with a reason word; IsDisconnected tells when it has ended.
    void BeginDisconnect(uint32_t uiReason);
    // Ends the transport connection with a reason word and waits until the server has acknowledged it.
    void Disconnect(uint32_t uiReason, Milliseconds timeout = Milliseconds(2000));

    void Update();
    bool WaitFor(const std::function<bool()>& condition, Milliseconds timeout = DEFAULT_TIMEOUT);
    // Waits for a packet with this id at or after index from; returns its index.
    std::optional<size_t> WaitForPacket(uint32_t uiId, Milliseconds timeout = DEFAULT_TIMEOUT, size_t from = 0);

    bool IsConnected() const { return m_pPeer != nullptr && m_bConnected; }
    bool IsDisconnected() const { return m_bDisconnected; }
    uint32_t GetDisconnectReason() const { return m_uiDisconnectReason; }
    bool IsAccepted() const { return m_Accepted.has_value(); }
    const std::optional<SConnectAccepted>& GetAccepted() const { return m_Accepted; }
    bool IsJoined() const { return m_bJoinComplete; }
    uint32_t GetPing();

    const std::vector<SReceivedPacket>& GetPackets() const { return m_Packets; }
    size_t CountPackets(uint32_t uiId) const;
    // The last packet with this id, or null.
    const SReceivedPacket* FindLast(uint32_t uiId) const;
    // The last packet with this id run through a decoder of CPacketDecoder; nothing when none arrived.
    template <typename F>
    auto DecodeLast(uint32_t uiId, F decoder) const -> decltype(decoder(std::span<const uint8_t>()))
    {
        const SReceivedPacket* pPacket = FindLast(uiId);
        if (pPacket == nullptr)
            return {};
        return decoder(pPacket->m_Payload);
    }
    // Every chat message received, in order.
    std::vector<SChatMessage> GetChat() const;
    void ClearPackets() { m_Packets.clear(); }
    // Off: received packets are handed to the observer (if any) and not kept, so a long run holds no more memory
    // than a short one. The client's own state (acceptance, join, file verification) is followed either way.
    void SetRecording(bool bRecording) { m_bRecording = bRecording; }
    void SetPacketObserver(PacketObserver observer) { m_Observer = std::move(observer); }

    bool SendPacket(Packet* pPacket, uint32_t uiFlags = PACKET_RELIABLE, uint8_t ucChannel = 0);
    // Bytes sent as they are, with no framing added.
    bool SendRaw(std::span<const uint8_t> bytes, uint32_t uiFlags = PACKET_RELIABLE, uint8_t ucChannel = 0);
    bool SendJoined();
    bool SendChat(const std::string& strText);
    // A chat packet whose length field says uiLength whatever the text holds.
    bool SendChatWithLength(uint32_t uiLength, const std::string& strText);
    bool SendCommand(const std::string& strCommand, const std::string& strArguments);
    // Without a reason the packet carries none (the server reads 6).
    bool SendQuit(std::optional<uint32_t> uiReason = std::nullopt);
    // Without a byte the packet is empty (the server reads off).
    bool SendStreamingState(std::optional<uint8_t> ucEnabled);
    bool SendRequestSyncer(int32_t iElementId);
    bool SendElementDelete(const std::vector<int32_t>& ids);
    bool SendKeyInput(bool bDown, uint32_t uiScanCode, uint32_t uiKeyCode, uint16_t usModifiers, uint32_t uiRepeat);
    bool SendNetworkEvent(const std::string& strName, const std::vector<CWireValue>& arguments);
    // A sync batch (id 4) on channel 1, unreliable unless told otherwise.
    bool SendSync(const std::vector<SElementRecord>& records, uint32_t uiFlags = 0);
    // A sync record of a game element with the payload in its class's layout (bIV: the fourth game's).
    static SElementRecord MakeSyncRecord(int32_t iType, int32_t iId, const SyncPayload& payload, bool bIV = false);

    // The file verification: by default every challenge is answered with the digests of the files given here (a
    // path the client was not given hashes as an empty file). A wrong answer flips a bit of the first digest.
    enum class EVerificationAnswer
    {
        CORRECT,
        WRONG_DIGEST,
        NONE
    };
    static constexpr uint32_t PACKET_FILE_VERIFICATION = 149;
    void SetVerificationFile(const std::string& strPath, std::vector<uint8_t> bytes);
    void SetVerificationAnswer(EVerificationAnswer eAnswer) { m_eVerificationAnswer = eAnswer; }
    // The answer's payload (without the id) for a challenge, from the files given.
    std::vector<uint8_t> MakeVerificationAnswer(const SFileChallenge& challenge, bool bCorrect = true) const;
    bool SendFileVerification(std::span<const uint8_t> answer);
    // The payload of the last answer sent, to replay it elsewhere.
    const std::vector<uint8_t>& GetLastVerificationAnswer() const { return m_LastVerificationAnswer; }

    // INetServerEvents: what the transport reports about the connection to the server.
    void PacketEvent(void* pPeer, const void* pData, size_t length) override;
    void OnConnect(void* pPeer) override;
    void OnDisconnect(void* pPeer, unsigned int uiReason) override;

private:
    void RecordState(const SPacketView& packet);

    std::unique_ptr<CENetSystem> m_pOwnNetwork;
    CClientHost* m_pSharedHost = nullptr;
    CENetSystem* m_pNetwork = nullptr;
    bool m_bRecording = true;
    PacketObserver m_Observer;
    std::string m_strLocalAddress;
    void* m_pPeer = nullptr;
    bool m_bConnected = false;
    bool m_bDisconnected = false;
    uint32_t m_uiDisconnectReason = 0;
    std::optional<SConnectAccepted> m_Accepted;
    bool m_bJoinComplete = false;
    std::vector<SReceivedPacket> m_Packets;
    std::map<std::string, std::vector<uint8_t>> m_VerificationFiles;
    EVerificationAnswer m_eVerificationAnswer = EVerificationAnswer::CORRECT;
    std::vector<uint8_t> m_LastVerificationAnswer;
};
} // namespace Orvane3D
