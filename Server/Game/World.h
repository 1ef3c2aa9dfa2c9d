#pragma once

#include "Engine/BaseObject.h"
#include "Game/GameClock.h"

#include <cstdint>
#include <functional>

namespace Orvane3D
{
class CNetMachine;
class Packet;
} // namespace Orvane3D
class CGTAServerManager;

// The world state every client shares: the game clock, the weather, a millisecond timer and the first game's
// bridge. The game server advances it once per frame; clock and weather changes go out at the next frame, every
// ten seconds regardless, and to each client when it joins; minute duration and bridge changes go out at once.
class CWorld : public Orvane3D::CBaseObject
{
public:
    static constexpr int32_t GAME_GTA_III = 1;
    // Clock and weather are resent this often even when unchanged, and the timer with them.
    static constexpr uint64_t RESYNC_MS = 10000;

    CWorld(CGTAServerManager* pManager, uint64_t ullTicks);

    // One frame: the timer and the clock advance by the milliseconds since the previous frame (64-bit ticks, so
    // long uptimes neither wrap nor lose time), then the due pushes go out.
    void Process(uint64_t ullTicks);
    // What a joining client is told: minute duration, clock, weather (not forced), timer, bridge (first game only).
    void SyncOnJoin(Orvane3D::CNetMachine* pClient);

    void SyncClock(Orvane3D::CNetMachine* pClient);
    void SyncWeather(Orvane3D::CNetMachine* pClient, bool bForce);
    void SyncTimer(Orvane3D::CNetMachine* pClient);
    void SyncMinuteDuration(Orvane3D::CNetMachine* pClient);
    void SyncSSVBridge(Orvane3D::CNetMachine* pClient);

    // Script access. Clock setters carry over into minute, hour and day and mark the clock for the next push.
    const CGameClock& GetClock() const { return m_Clock; }
    void SetHour(int64_t iHour);
    void SetMinute(int64_t iMinute);
    bool SetSecond(double dSecond);
    void SetDay(int32_t iDay);
    // Sent at once to every client of the server's game; false for a duration that is not positive.
    bool SetMinuteDuration(double dSeconds);
    uint8_t GetWeather() const { return m_ucWeather; }
    void SetWeather(uint8_t ucWeather);
    void ForceWeather(uint8_t ucWeather);
    bool IsWeatherForced() const { return m_bForceWeather; }
    bool IsSSVBridgeEnabled() const { return m_llBridgeState != 0; }
    // On: the state holds the timer value (at least 1); off: 0. Sent at once to the first game's clients.
    void SetSSVBridgeEnabled(bool bEnabled);
    int64_t GetSSVBridgeState() const { return m_llBridgeState; }
    uint64_t GetTimer() const { return m_ullTimer; }

    // Settings from the server's configuration.
    bool m_bClockSync = true;
    bool m_bWeatherSync = true;
    int32_t m_iMaxPlayers = 32;

private:
    CGTAServerManager* m_pManager;
    uint8_t m_ucWeather = 0;
    bool m_bForceWeather = false;
    bool m_bWeatherChanged = false;
    CGameClock m_Clock;
    bool m_bClockChanged = false;
    uint64_t m_ullLastTicks;
    uint64_t m_ullTimer = 0;
    int64_t m_llBridgeState = 1;
    uint64_t m_ullResyncMs = 0;

    // Each machine in the player slots whose game is iGameId.
    void ForEachClientOf(int32_t iGameId, const std::function<void(Orvane3D::CNetMachine*)>& send);
    void ForEachClientOfTheGame(const std::function<void(Orvane3D::CNetMachine*)>& send);
    void Send(Orvane3D::CNetMachine* pClient, Orvane3D::Packet* pPacket);
    // The four pushes below are meant for clients of the server's own game.
    void CheckGame(Orvane3D::CNetMachine* pClient) const;
};
