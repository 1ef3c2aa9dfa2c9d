#pragma once

#include "Engine/ArgumentMap.h"
#include "Engine/BaseObject.h"
#include "Engine/OrvaneReference.h"
#include "Engine/RateLimiter.h"
#include "Multiplayer/NetObject.h"
#include "Network/IPAddress.h"
#include "Network/NetPacketTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Orvane3D
{
class CNetObjectMgr;
class Packet;
class Stream;

constexpr int CONSOLE_MACHINE_INDEX = 255;
constexpr int MAX_MACHINES = 256;

// The server's record of one connected client, or of the server console in slot 255.
class CNetMachine : public CBaseObject
{
public:
    CNetMachine() = default;
    explicit CNetMachine(CNetObjectMgr* pNetObjectMgr) : m_pNetObjectMgr(pNetObjectMgr) {}

    // The client record that the client list and the joined notice carry.
    bool Write(Stream* pStream) const;

    // Through the manager's sender; the console never sends.
    bool SendPacket(Packet* pPacket, ePacketPriority priority = PRIORITY_LOW, uint32_t uiFlags = PACKET_RELIABLE,
                    uint8_t ucChannel = 0);
    // Bytes queued towards this client that it has not taken yet (sent and not acknowledged, or not sent yet); cheap,
    // for every client in every sync pass. 0 for the console.
    size_t GetQueuedSendBytes() const;
    // Looks the player element up by its id and refreshes the cached pointer.
    CNetObject* GetPlayer();
    // The cached player element, else the looked-up one.
    CNetObject* GetPlayerElement();
    void SetPlayer(CNetObject* pPlayer);
    // Tells this client which element is its own player, once that element has been created for it.
    void SendPlayer();
    // Announces the administrator and console flags to every connected client.
    void SendUpdate();
    // The class assigned to the object, else the manager's "Client".
    ReflectedClass* GetReflectedClass() override;

    const CArgumentMap& GetData() const { return m_Data; }
    // Client data; changes go to every connected client (a set only when bSync).
    bool SetData(const char* szKey, const CArgument* pValue, bool bSync);
    void RemoveData(const char* szKey);
    void ClearData();

    // Warnings about what this client sent, at most one of each kind every ten seconds, so that a client cannot
    // flood the log: its messages beyond the configured rates, and its malformed input.
    void WarnFlood(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    void WarnMalformed(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));

    CNetObjectMgr* m_pNetObjectMgr = nullptr;
    CIPAddress m_Address;
    void* m_pPeer = nullptr;
    std::string m_sGameName;
    int32_t m_GameId = -1;
    int32_t m_iIndex = -1;
    std::string m_sName;
    Weak<CNetObject> m_pPlayer;
    int32_t m_iPlayerId = -1;
    CArgumentMap m_Data;
    bool m_bJoined = false;
    bool m_bAdministrator = false;
    bool m_bConsole = false;
    bool m_bStreamingEnabled = true;
    // Messages per second this client may send (unlimited until the server configures them).
    CRateLimiter m_ChatLimit;
    CRateLimiter m_CommandLimit;
    CRateLimiter m_EventLimit;

private:
    static constexpr double WARNINGS_PER_SECOND = 0.1;

    bool IsServerMode() const;
    // A packet to everyone that starts with a record count of 1 and this machine's index.
    Packet* NewRecordPacket(uint32_t uiId) const;
    void SendEveryone(Packet* pPacket);

    CRateLimiter m_FloodWarnings{WARNINGS_PER_SECOND, 1};
    CRateLimiter m_MalformedWarnings{WARNINGS_PER_SECOND, 1};
};
} // namespace Orvane3D
