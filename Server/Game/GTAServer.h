#pragma once

#include "Core/BaseServer.h"
#include "Core/HandshakeDeadlines.h"
#include "Game/GTAServerManager.h"
#include "Game/GameEvents.h"
#include "Game/GamePacketHandler.h"
#include "Game/GameSessions.h"
#include "Game/Peer2PeerSystem.h"
#include "Game/World.h"
#include "ScriptAPI/SessionScriptAPI.h"

#include <string>
#include <utility>
#include <vector>

// The game server: the base server with the game layer on top.
class CGTAServer : public CBaseServer
{
public:
    static constexpr uint64_t VERIFICATION_TIMEOUT_MS = 10000;

    CGTAServer();
    ~CGTAServer() override;

    bool ParseConfig(const CServerConfiguration& config) override;
    Orvane3D::CNetMachine* NewMachine() override;
    // Gates every packet on the client's verification before the game or base handling sees it.
    void ProcessPacket(void* pPeer, unsigned int uiPacketId, Orvane3D::Stream* pPayload) override;
    // Starts the file verification of the new client.
    void OnPlayerJoin(Orvane3D::CNetMachine* pClient) override;
    // Tells the joined client the world state.
    void OnPlayerJoined(Orvane3D::CNetMachine* pClient) override;
    // Forgets the local entities the leaving client had adopted, so that the next client in its slot starts afresh.
    void OnPlayerDisconnect(void* pPeer, unsigned int uiReason) override;
    // Advances the world, disconnects clients that left the file verification unanswered too long, then raises
    // "OnProcess".
    void OnProcess(const Orvane3D::FrameTimeInfo* pFrameTime) override;

    CGTAServerManager& GetGameManager() { return static_cast<CGTAServerManager&>(GetObjectMgr()); }
    CGameEvents& GetGameEvents() { return m_GameEvents; }
    CWorld& GetWorld() { return *m_pWorld; }
    // The handlers of the game packets clients send; more ids can be registered.
    CGamePacketHandler& GetGamePackets() { return m_GamePackets; }
    // Raises a game event; false when a handler prevented the default of a cancellable one.
    bool RaiseGameEvent(CGameEvents::EEvent eEvent, const Orvane3D::CArgumentArray& arguments);

    // Game settings from the configuration.
    bool m_bSyncLocalEntities = false;
    float m_fPickupStreamInDistance = 50.0f;
    float m_fPickupStreamOutDistance = 100.0f;
    bool m_bPlanes = false;
    bool m_bTrains = false;
    bool m_bStuntJumps = false;
    bool m_bUniqueStuntJumps = false;
    bool m_bGunShops = false;
    bool m_bToiletCamera = false;
    bool m_bNameTags = true;
    bool m_bTimeSync = true;
    bool m_bWeatherSync = true;
    bool m_bIVNativeMultiplayer = false;
    int32_t m_iIVGameMode = 8;
    int32_t m_iIVEpisode = -1;
    double m_fMinuteDuration = 1.0;
    // Files handed to the client's anti-cheat check: path and source.
    std::vector<std::pair<std::string, std::string>> m_AntiCheatFiles;

private:
    CGameEvents m_GameEvents;
    Orvane3D::Strong<CWorld> m_pWorld;
    CGamePacketHandler m_GamePackets{GetGameManager(), m_GameEvents};
    // Local entity adoption and the fourth game's sessions and peer relay, offered each packet before the table.
    CPeer2PeerSystem m_Peer2Peer{&GetGameManager()};
    CGameSessions m_Sessions;
    CSessionScriptAPI m_SessionAPI;
    // A client that never answers the file verification would keep its slot: the answer has a deadline of its own.
    CHandshakeDeadlines m_VerificationDeadlines{VERIFICATION_TIMEOUT_MS};

    void ReadAntiCheat(const CServerConfiguration& config);
    void HandleFileVerification(void* pPeer, class ZAZURodero* pClient, Orvane3D::Stream* pAnswer);
    void DropUnansweredVerifications();
    void LoadDefinitionHeader();
    // Hands the settings that elements copy at construction to the game manager.
    void ApplyElementSettings();
    void ApplyWorldSettings();
};
