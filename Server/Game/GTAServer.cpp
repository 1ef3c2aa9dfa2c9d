/*
 * Puts the game layer on top of the base server: the world, game packets, peer-to-peer adoption,
 * sessions and the file verification each client must pass. OnPlayerJoin sends the challenge and
 * starts a deadline. ProcessPacket drops every packet from an unverified client except connect and
 * the verification answer, and HandleFileVerification either marks the client verified or
 * disconnects it. OnProcess advances the world and drops clients whose deadline has passed.
 * ParseConfig reads the settings, then hands them to the manager and the world, and it fails when
 * the vehicle colours cannot be loaded.
 */
#include "Game/GTAServer.h"

#include "Core/ServerConfiguration.h"
#include "Core/ServerEvents.h"
#include "Engine/CVar.h"
#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Engine/LogClientScope.h"
#include "Engine/OS.h"
#include "Game/FileVerification.h"
#include "Game/ZAZURodero.h"
#include "Network/DisconnectReason.h"
#include "Network/PacketId.h"
#include "ScriptAPI/GameNatives.h"

#include <cstdlib>

using namespace Orvane3D;

namespace
{
// The game id that turns on the IV-only settings below: native multiplayer and the longer default
// minute.
constexpr int32_t GAME_ID_IV = 5;

// Handed to the session code as its lookup from machine to session; machines that are not game
// clients have none.
CClientSession* SessionOfClient(CNetMachine* pMachine)
{
    auto* pClient = dynamic_cast<ZAZURodero*>(pMachine);
    return pClient != nullptr ? &pClient->m_Session : nullptr;
}
} // namespace

// Members are built in declaration order, so m_GamePackets and m_Peer2Peer, initialised in the
// header, already find m_GameEvents and the game manager.
CGTAServer::CGTAServer()
    : CBaseServer(std::make_unique<CGTAServerManager>()), m_GameEvents(&GetEvents()),
      m_pWorld(Strong<CWorld>::Adopt(new CWorld(&GetGameManager(), OS::GetTicks()))),
      m_Sessions(&GetMachines(), &SessionOfClient), m_SessionAPI(&GetGameManager(), &SessionOfClient)
{
    GetGameManager().SetGameEvents(&m_GameEvents);
    // Natives keep a pointer to m_bSyncLocalEntities, so they see the value ParseConfig sets
    // later.
    CGameNatives::Register(*this, GetGameManager(), *m_pWorld, &m_bSyncLocalEntities);
    m_Sessions.SetEvents(m_GameEvents.Get(CGameEvents::REQUEST_SESSION),
                         m_GameEvents.Get(CGameEvents::ADD_IV_NETWORK_EVENT));
    m_SessionAPI.RegisterFunctions(GetScripting().GetGlobal()->AddNamespace("gta"));
    m_uiProtocolVersion = 29;
    SetRule("Version", "1.7.3");
}

CGTAServer::~CGTAServer() = default;

CNetMachine* CGTAServer::NewMachine()
{
    auto* pClient = new ZAZURodero(&GetObjectMgr());
    // Trainers are allowed unless the "trainers" variable exists and reads as zero.
    if (const CVar* pTrainers = GetCVars().Find("trainers"))
        pClient->m_bTrainers = std::strtol(pTrainers->GetValue().c_str(), nullptr, 10) != 0;
    return pClient;
}

void CGTAServer::ProcessPacket(void* pPeer, unsigned int uiPacketId, Stream* pPayload)
{
    // The console's machine is a plain one: only clients arrive here with a peer.
    auto* pClient = dynamic_cast<ZAZURodero*>(GetMachines().GetMachineFromPeer(pPeer));
    // Connect is the only packet taken from an unknown peer; a repeated connect from a known peer
    // is dropped.
    if (uiPacketId == PACKET_CONNECT)
    {
        if (GetMachines().GetMachineFromPeer(pPeer) == nullptr)
            CBaseServer::ProcessPacket(pPeer, uiPacketId, pPayload);
        return;
    }
    if (pClient == nullptr)
        return;
    CLogClientScope logScope(pClient->m_iIndex);
    if (uiPacketId == CFileVerification::PACKET_ID)
    {
        // An answer that arrives after verification is ignored rather than judged again.
        if (!pClient->m_bVerified)
            HandleFileVerification(pPeer, pClient, pPayload);
        return;
    }
    // Nothing else reaches the game or base handling before verification, not even packets the
    // base would handle itself.
    if (!pClient->m_bVerified)
        return;
    // Peer-to-peer and sessions are offered the packet first; a true return means one of them
    // consumed it.
    if (m_Peer2Peer.ProcessPacket(pClient, uiPacketId, pPayload) ||
        m_Sessions.ProcessPacket(pClient, uiPacketId, pPayload))
        return;
    // Ids the game table does not handle fall through to the base server.
    if (!m_GamePackets.Handle(pClient, uiPacketId, pPayload))
        CBaseServer::ProcessPacket(pPeer, uiPacketId, pPayload);
}

bool CGTAServer::RaiseGameEvent(CGameEvents::EEvent eEvent, const CArgumentArray& arguments)
{
    return m_GameEvents.Raise(eEvent, arguments);
}

void CGTAServer::OnPlayerJoin(CNetMachine* pMachine)
{
    auto* pClient = dynamic_cast<ZAZURodero*>(pMachine);
    if (pClient == nullptr)
        return;
    // The deadline starts before the nonce is made, so a client whose nonce failed still gets
    // dropped when the deadline expires.
    m_VerificationDeadlines.Add(pClient->m_pPeer, OS::GetTicks());
    if (!CFileVerification::MakeNonce(pClient->m_Nonce))
    {
        // Without a fresh nonce no answer can be trusted: the client stays unverified.
        LogError("ANTICHEAT: no random nonce for %s (%d); the client cannot be verified", pClient->m_sName.c_str(),
                 pClient->m_iIndex);
        return;
    }
    // Recorded so that HandleFileVerification rejects answers that arrive without a challenge.
    pClient->m_bChallengeSent = true;
    SendTo(pClient, CFileVerification::MakeChallenge(pClient->m_Nonce, m_AntiCheatFiles));
}

void CGTAServer::OnPlayerJoined(CNetMachine* pClient)
{
    m_pWorld->SyncOnJoin(pClient);
}

void CGTAServer::OnPlayerDisconnect(void* pPeer, unsigned int uiReason)
{
    m_VerificationDeadlines.Remove(pPeer);
    m_Peer2Peer.OnClientLeft(GetMachines().GetMachineFromPeer(pPeer));
    CBaseServer::OnPlayerDisconnect(pPeer, uiReason);
}

void CGTAServer::OnProcess(const FrameTimeInfo* pFrameTime)
{
    // The player count may change at run time; the world pushes to the slots below it.
    m_pWorld->m_iMaxPlayers = m_iMaxPlayers;
    m_pWorld->Process(OS::GetTicks());
    DropUnansweredVerifications();
    CBaseServer::OnProcess(pFrameTime);
}

void CGTAServer::DropUnansweredVerifications()
{
    // Peers whose deadline has passed; clients that are gone or already verified are skipped.
    for (void* pPeer : m_VerificationDeadlines.TakeExpired(OS::GetTicks()))
    {
        auto* pClient = dynamic_cast<ZAZURodero*>(GetMachines().GetMachineFromPeer(pPeer));
        if (pClient == nullptr || pClient->m_bVerified)
            continue;
        LogWarn("ANTICHEAT: %s (%d) failed the file verification [no answer within %u seconds]",
                pClient->m_sName.c_str(), pClient->m_iIndex, static_cast<unsigned>(VERIFICATION_TIMEOUT_MS / 1000));
        // Both cleanups run here, this server's (deadline and adopted entities) and the base's,
        // before the connection is closed.
        OnPlayerDisconnect(pPeer, DISCONNECT_ANTICHEAT);
        DisconnectPeer(pPeer, DISCONNECT_ANTICHEAT);
    }
}

void CGTAServer::HandleFileVerification(void* pPeer, ZAZURodero* pClient, Stream* pAnswer)
{
    Context* pContext = Context::GetCurrent();
    // This reason stands when no challenge was sent; otherwise Judge overwrites it.
    std::string strFailed = "no challenge was sent";
    if (pClient->m_bChallengeSent &&
        CFileVerification::Judge(pClient->m_Nonce, m_AntiCheatFiles,
                                 pContext != nullptr ? pContext->GetFileSystem() : nullptr, pAnswer, strFailed))
    {
        pClient->m_bVerified = true;
        // The deadline is no longer needed once the client is verified.
        m_VerificationDeadlines.Remove(pPeer);
        return;
    }
    LogWarn("ANTICHEAT: %s (%d) failed the file verification [%s]", pClient->m_sName.c_str(), pClient->m_iIndex,
            strFailed.c_str());
    OnPlayerDisconnect(pPeer, DISCONNECT_ANTICHEAT);
    DisconnectPeer(pPeer, DISCONNECT_ANTICHEAT);
}

void CGTAServer::ReadAntiCheat(const CServerConfiguration& config)
{
    // Clearing first makes a reread config replace the list. With no anticheat element the list
    // stays empty, and an answer of version 1 with count 0 then passes.
    m_AntiCheatFiles.clear();
    const CElementChunk* pAntiCheat = config.GetElement("anticheat");
    if (pAntiCheat == nullptr)
        return;
    for (CChunk* pChild : pAntiCheat->GetChildren())
    {
        auto* pFile = dynamic_cast<const CElementChunk*>(pChild);
        // Only direct children named file count; any other child is skipped without a message.
        if (pFile == nullptr || pFile->GetName() != "file")
            continue;
        const char* szPath = pFile->Attribute("path");
        const char* szSource = pFile->Attribute("src");
        if (szPath == nullptr)
        {
            LogError("Anticheat file in config without path attribute!");
            continue;
        }
        if (szSource == nullptr)
        {
            LogError("Anticheat file %s in config without src attribute!", szPath);
            continue;
        }
        m_AntiCheatFiles.emplace_back(szPath, szSource);
    }
}

void CGTAServer::LoadDefinitionHeader()
{
    struct SHeader
    {
        int32_t iGameId;
        const char* szName;
    };
    // Ids 1 to 3 are matched the same way as GAME_ID_IV; a game id not in this table loads no
    // header.
    static constexpr SHeader headers[] = {
        {1, "GTAIIIEnums.h"}, {2, "GTAVCEnums.h"}, {3, "GTASAEnums.h"}, {GAME_ID_IV, "GTAIVEnums.h"}};
    Context* pContext = Context::GetCurrent();
    if (pContext == nullptr || pContext->GetFileSystem() == nullptr)
        return;
    for (const SHeader& header : headers)
    {
        if (header.iGameId != m_GameId)
            continue;
        // Headers are read from a fixed directory of the server's file system.
        std::string strPath = std::string("/DEVAdirazeve/") + header.szName;
        // A header that cannot be opened is skipped: the server runs without the game's constants.
        if (Strong<Stream> pStream = pContext->GetFileSystem()->Open(strPath, false))
            GetDefines().Process(pStream, header.szName);
    }
}

void CGTAServer::ApplyWorldSettings()
{
    m_pWorld->m_bClockSync = m_bTimeSync;
    m_pWorld->m_bWeatherSync = m_bWeatherSync;
    m_pWorld->m_iMaxPlayers = m_iMaxPlayers;
    // When the world refuses the value, the setting is rewritten to the world's current duration,
    // so the two stay equal.
    if (!m_pWorld->SetMinuteDuration(m_fMinuteDuration))
    {
        LogWarn("minuteduration must be a positive number of seconds; using %g",
                m_pWorld->GetClock().m_dMinuteDuration);
        m_fMinuteDuration = m_pWorld->GetClock().m_dMinuteDuration;
    }
}

void CGTAServer::ApplyElementSettings()
{
    CGTAServerManager& manager = GetGameManager();
    manager.SetGameId(m_GameId);
    manager.m_fStreamInDistance = m_fStreamInDistance;
    manager.m_fStreamOutDistance = m_fStreamOutDistance;
    manager.m_fPickupStreamInDistance = m_fPickupStreamInDistance;
    manager.m_fPickupStreamOutDistance = m_fPickupStreamOutDistance;
}

bool CGTAServer::ParseConfig(const CServerConfiguration& config)
{
    if (!CBaseServer::ParseConfig(config))
        return false;
    // Read before m_Peer2Peer.SetEnabled below, which uses it.
    m_bSyncLocalEntities = config.GetBoolValue("synclocalentities", false);
    ReadAntiCheat(config);
    LoadDefinitionHeader();

    m_fPickupStreamInDistance = config.GetFloatValue("pickupstreamindistance", 50.0f);
    m_fPickupStreamOutDistance = config.GetFloatValue("pickupstreamoutdistance", 100.0f);
    m_bPlanes = config.GetBoolValue("planes", false);
    m_bTrains = config.GetBoolValue("trains", false);
    m_bStuntJumps = config.GetBoolValue("stuntjumps", false);
    m_bUniqueStuntJumps = config.GetBoolValue("uniquestuntjumps", false);
    m_bGunShops = config.GetBoolValue("gunshops", false);
    m_bToiletCamera = config.GetBoolValue("toiletcamera", false);
    m_bNameTags = config.GetBoolValue("nametags", true);
    m_bTimeSync = config.GetBoolValue("timesync", true);
    m_bWeatherSync = config.GetBoolValue("weathersync", true);
    // Always off for any game other than GAME_ID_IV, whatever the setting says.
    m_bIVNativeMultiplayer = m_GameId == GAME_ID_IV && config.GetBoolValue("iv_nativemultiplayer", true);
    m_iIVGameMode = config.GetIntValue("iv_gamemode", 8);
    m_iIVEpisode = config.GetIntValue("iv_episode", -1);
    m_Peer2Peer.SetEnabled(m_bSyncLocalEntities);
    m_Peer2Peer.SetMaxLocalEntities(m_Limits.m_iMaxLocalEntities);
    m_Sessions.Configure(m_bIVNativeMultiplayer, m_iIVGameMode, m_iIVEpisode);
    m_SessionAPI.SetGameId(m_GameId);
    // Hands the game id to the manager before the colour table loads for that same id.
    ApplyElementSettings();
    Context* pContext = Context::GetCurrent();
    // A colour table that cannot be loaded fails the whole configuration.
    if (!GetGameManager().GetVehicleColours().LoadForGame(m_GameId,
                                                          pContext != nullptr ? pContext->GetFileSystem() : nullptr))
        return false;
    // The default minute is twice as long for GAME_ID_IV as for the other games.
    m_fMinuteDuration = config.GetFloatValue("minuteduration", m_GameId == GAME_ID_IV ? 2.0f : 1.0f);
    // Runs last, so the world gets the final minute duration and the sync flags read above.
    ApplyWorldSettings();
    return true;
}
