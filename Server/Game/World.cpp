/*
 * Keeps the shared clock, weather, timer and bridge state, and pushes them to clients as packets
 * built with GamePacketFields::Make. Process turns tick differences into elapsed milliseconds,
 * advances the timer, clock and resync counter, then sends what the change flags and the resync
 * interval call for. Most setters only raise a flag; minute duration and bridge changes are sent
 * at once. Every broadcast goes through ForEachClientOf, which walks the player slots and skips
 * the console and clients of another game.
 */
#include "Game/World.h"

#include "Engine/Error.h"
#include "Game/GTAServerManager.h"
#include "Game/GamePacketFields.h"
#include "Game/GamePacketId.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetMachines.h"

#include <algorithm>

using namespace Orvane3D;

using GamePacketFields::Make;

CWorld::CWorld(CGTAServerManager* pManager, uint64_t ullTicks) : m_pManager(pManager), m_ullLastTicks(ullTicks) {}

void CWorld::Process(uint64_t ullTicks)
{
    // Ticks that go backwards give zero elapsed time, and the stored ticks never decrease, so time
    // is not counted twice once the ticks catch up again.
    uint64_t ullElapsed = ullTicks > m_ullLastTicks ? ullTicks - m_ullLastTicks : 0;
    m_ullLastTicks = std::max(m_ullLastTicks, ullTicks);
    m_ullTimer += ullElapsed;
    m_ullResyncMs += ullElapsed;
    m_Clock.Advance(ullElapsed);

    // The comparison is strict: with 16 ms frames, the resync fires at the first total above
    // 10000, such as 10016.
    if (m_ullResyncMs > RESYNC_MS)
    {
        // Raising both flags makes the blocks below resend the clock and weather in this same
        // frame.
        m_bClockChanged = true;
        m_bWeatherChanged = true;
        ForEachClientOfTheGame([this](CNetMachine* pClient) { SyncTimer(pClient); });
        m_ullResyncMs = 0;
    }
    if (m_bClockChanged)
    {
        ForEachClientOfTheGame([this](CNetMachine* pClient) { SyncClock(pClient); });
        m_bClockChanged = false;
    }
    if (m_bWeatherChanged)
    {
        // The forced flag goes out with every weather push, resyncs included, until SetWeather
        // clears it.
        ForEachClientOfTheGame([this](CNetMachine* pClient) { SyncWeather(pClient, m_bForceWeather); });
        m_bWeatherChanged = false;
    }
}

void CWorld::SyncOnJoin(CNetMachine* pClient)
{
    SyncMinuteDuration(pClient);
    SyncClock(pClient);
    SyncWeather(pClient, false);
    SyncTimer(pClient);
    SyncSSVBridge(pClient);
}

void CWorld::SyncClock(CNetMachine* pClient)
{
    CheckGame(pClient);
    if (m_bClockSync)
        Send(pClient, Make(PACKET_CLOCK, m_Clock.m_ucHour, m_Clock.m_ucMinute, m_Clock.GetFractionWhole()));
}

void CWorld::SyncWeather(CNetMachine* pClient, bool bForce)
{
    CheckGame(pClient);
    if (m_bWeatherSync)
        Send(pClient, Make(PACKET_WEATHER, static_cast<uint8_t>(bForce), m_ucWeather));
}

void CWorld::SyncTimer(CNetMachine* pClient)
{
    CheckGame(pClient);
    Send(pClient, Make(PACKET_TIMER, m_ullTimer));
}

void CWorld::SyncMinuteDuration(CNetMachine* pClient)
{
    CheckGame(pClient);
    Send(pClient, Make(PACKET_MINUTE_DURATION, m_Clock.GetMinuteDurationMs()));
}

void CWorld::SyncSSVBridge(CNetMachine* pClient)
{
    // The bridge packet is sent only to clients of the first game, without the game check the
    // other pushes make.
    if (pClient != nullptr && pClient->m_GameId == GAME_GTA_III)
        Send(pClient, Make(PACKET_SSV_BRIDGE, m_llBridgeState));
}

void CWorld::SetHour(int64_t iHour)
{
    m_Clock.SetHour(iHour);
    m_bClockChanged = true;
}

void CWorld::SetMinute(int64_t iMinute)
{
    m_Clock.SetMinute(iMinute);
    m_bClockChanged = true;
}

bool CWorld::SetSecond(double dSecond)
{
    if (!m_Clock.SetSecond(dSecond))
        return false;
    m_bClockChanged = true;
    return true;
}

void CWorld::SetDay(int32_t iDay)
{
    m_Clock.SetDay(iDay);
    m_bClockChanged = true;
}

bool CWorld::SetMinuteDuration(double dSeconds)
{
    if (!m_Clock.SetMinuteDuration(dSeconds))
        return false;
    // The duration is not marked for the next frame like the other clock setters; it goes out at
    // once, and only when the clock accepts it.
    ForEachClientOfTheGame([this](CNetMachine* pClient) { SyncMinuteDuration(pClient); });
    return true;
}

void CWorld::SetWeather(uint8_t ucWeather)
{
    m_ucWeather = ucWeather;
    m_bForceWeather = false;
    m_bWeatherChanged = true;
}

void CWorld::ForceWeather(uint8_t ucWeather)
{
    m_ucWeather = ucWeather;
    m_bForceWeather = true;
    m_bWeatherChanged = true;
}

void CWorld::SetSSVBridgeEnabled(bool bEnabled)
{
    // A timer of 0 still gives 1, so an enabled bridge never reads as 0, which means disabled.
    m_llBridgeState = bEnabled ? static_cast<int64_t>(std::max<uint64_t>(m_ullTimer, 1)) : 0;
    ForEachClientOf(GAME_GTA_III, [this](CNetMachine* pClient) { SyncSSVBridge(pClient); });
}

void CWorld::ForEachClientOf(int32_t iGameId, const std::function<void(CNetMachine*)>& send)
{
    CNetMachines* pMachines = m_pManager != nullptr ? m_pManager->GetMachines() : nullptr;
    if (pMachines == nullptr)
        return;
    // Only slots below both m_iMaxPlayers and MAX_MACHINES are visited; with 32 players, slots 0
    // to 31.
    for (int i = 0; i < m_iMaxPlayers && i < MAX_MACHINES; ++i)
    {
        CNetMachine* pClient = pMachines->GetMachine(i);
        if (pClient != nullptr && !pClient->m_bConsole && pClient->m_GameId == iGameId)
            send(pClient);
    }
}

void CWorld::ForEachClientOfTheGame(const std::function<void(CNetMachine*)>& send)
{
    if (m_pManager != nullptr)
        ForEachClientOf(m_pManager->GetGameId(), send);
}

void CWorld::Send(CNetMachine* pClient, Packet* pPacket)
{
    if (pClient != nullptr)
        pClient->SendPacket(pPacket);
}

void CWorld::CheckGame(CNetMachine* pClient) const
{
    if (pClient != nullptr && m_pManager != nullptr)
        SoftAssert(pClient->m_GameId == m_pManager->GetGameId(), "pClient->m_GameId == m_pManager->m_pServer->m_GameId",
                   __FILE__, __func__, __LINE__);
}
