/*
 * Tests CGameClock arithmetic and CWorld's sending of clock, weather, timer, minute duration and
 * bridge state. Clock setters carry out-of-range values into the next field with floor semantics,
 * and Advance turns milliseconds into minutes, keeping the remainder as thousandths. WorldTest
 * drives a CWorld through NetObjectFixture, whose sender records every packet. The tests then
 * check packet order, payload bytes and which client slots receive them. Each check follows the
 * order set by the test: clients are added, state is changed or Process is run at a tick, then the
 * recorded packets are read.
 */
#include "Game/World.h"
#include "Game/GTAServerManager.h"
#include "Game/GameClock.h"
#include "Game/GamePacketId.h"
#include "Multiplayer/NetObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Orvane3D;
using namespace Orvane3D::Testing;

namespace
{
struct SClockTime
{
    int32_t iDay;
    int iHour;
    int iMinute;
};

SClockTime TimeOf(const CGameClock& clock)
{
    // The clock's unsigned char hour and minute are widened so that comparisons and printing show
    // numbers rather than characters.
    return {clock.m_iDay, clock.m_ucHour, clock.m_ucMinute};
}

bool operator==(const SClockTime& a, const SClockTime& b)
{
    return a.iDay == b.iDay && a.iHour == b.iHour && a.iMinute == b.iMinute;
}

std::ostream& operator<<(std::ostream& out, const SClockTime& time)
{
    return out << "day " << time.iDay << " " << time.iHour << ":" << time.iMinute;
}

// Reads fixed-size fields from the front of a payload.
template <typename T> T Field(const std::vector<uint8_t>& payload, size_t uiOffset)
{
    // A payload too short for the field fails the test, and zero is returned instead of reading
    // past its end.
    T value{};
    EXPECT_LE(uiOffset + sizeof(T), payload.size());
    if (uiOffset + sizeof(T) <= payload.size())
        std::memcpy(&value, payload.data() + uiOffset, sizeof(T));
    return value;
}
} // namespace

TEST(GameClockTest, SettersCarryWithFloorSemantics)
{
    struct SCase
    {
        const char* szName;
        void (*set)(CGameClock&);
        SClockTime expected;
    };
    // Each case starts from day 0 at 0:00. Minute 1500 at 23:00 is 1380 + 1500 = 2880 minutes,
    // exactly two days. Seconds carry into minutes, and -30 s lands at 23:59 of day -1. An
    // infinite second is refused and changes nothing. At the largest int32 day, the two days
    // carried by hour 48 are cut at that day, leaving 0:00.
    const SCase cases[] = {
        {"hour 25", [](CGameClock& clock) { clock.SetHour(25); }, {1, 1, 0}},
        {"hour -1", [](CGameClock& clock) { clock.SetHour(-1); }, {-1, 23, 0}},
        {"minute -1 at 10:00",
         [](CGameClock& clock)
         {
             clock.SetHour(10);
             clock.SetMinute(-1);
         },
         {0, 9, 59}},
        {"minute 1500 at 23:00",
         [](CGameClock& clock)
         {
             clock.SetHour(23);
             clock.SetMinute(1500);
         },
         {2, 0, 0}},
        {"second 90", [](CGameClock& clock) { clock.SetSecond(90.0); }, {0, 0, 1}},
        {"second -30 at 0:00", [](CGameClock& clock) { clock.SetSecond(-30.0); }, {-1, 23, 59}},
        {"second not finite", [](CGameClock& clock) { EXPECT_FALSE(clock.SetSecond(1.0 / 0.0)); }, {0, 0, 0}},
        {"hour far out stops at the day range",
         [](CGameClock& clock)
         {
             clock.SetDay(2147483647);
             clock.SetHour(48);
         },
         {2147483647, 0, 0}},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.szName);
        CGameClock clock;
        test.set(clock);
        EXPECT_EQ(TimeOf(clock), test.expected);
    }
    CGameClock clock;
    clock.SetSecond(-30.0);
    // The -30 s setting leaves second 30 of minute 23:59, half a minute, so the fraction reads 500
    // thousandths.
    EXPECT_DOUBLE_EQ(clock.GetSecond(), 30.0);
    EXPECT_EQ(clock.GetFractionWhole(), 500);
}

TEST(GameClockTest, RealTimeAdvancesAtTheMinuteDuration)
{
    CGameClock clock;
    // At the default 1000 ms per game minute, 60,000 ms make 60 minutes (1:00). The next 23 hours
    // and 59 ms reach day 1 at 0:00 with 59 thousandths left over.
    clock.Advance(60 * 1000);
    EXPECT_EQ(TimeOf(clock), (SClockTime{0, 1, 0}));
    clock.Advance(23 * 60 * 1000 + 59);
    EXPECT_EQ(TimeOf(clock), (SClockTime{1, 0, 0}));
    EXPECT_EQ(clock.GetFractionWhole(), 59);

    // Many small frames add up to the same time as one long one: nothing is lost to rounding.
    CGameClock framed;
    ASSERT_TRUE(framed.SetMinuteDuration(0.7));
    for (int i = 0; i < 1000000; ++i)
        framed.Advance(17);
    CGameClock whole;
    whole.SetMinuteDuration(0.7);
    whole.Advance(17000000);
    EXPECT_EQ(TimeOf(framed), TimeOf(whole));
    EXPECT_NEAR(framed.m_dMinuteFraction, whole.m_dMinuteFraction, 1e-3);
    // 17,000 s at 0.7 s a minute: 24,285 minutes and 714 thousandths.
    EXPECT_EQ(TimeOf(whole), (SClockTime{16, 20, 45}));
    EXPECT_EQ(whole.GetFractionWhole(), 714);

    // Zero, negative and infinite durations are refused, so the duration stays at 700 ms.
    for (double dBad : {0.0, -1.0, 1.0 / 0.0})
        EXPECT_FALSE(whole.SetMinuteDuration(dBad));
    EXPECT_EQ(whole.GetMinuteDurationMs(), 700u);
}

namespace
{
class WorldTest : public ::testing::Test, public NetObjectFixture
{
protected:
    static constexpr uint64_t START = 0xFFFFFF00ull; // close below the 32-bit tick wrap

    WorldTest() : NetObjectFixture(std::make_unique<CGTAServerManager>())
    {
        // The world's tick base starts at START, so Process times are given as START plus an
        // offset.
        m_pWorld = Strong<CWorld>::Adopt(new CWorld(&Manager(), START));
        // Four players means slots 0–3 receive world packets, so slot 4 falls outside them.
        m_pWorld->m_iMaxPlayers = 4;
    }

    CGTAServerManager& Manager() { return static_cast<CGTAServerManager&>(*m_pMgr); }

    CNetMachine* AddGameClient(int iIndex, int32_t iGameId)
    {
        CNetMachine* pClient = AddClient(iIndex);
        pClient->m_GameId = iGameId;
        return pClient;
    }

    // Returns packet ids in the order they were recorded, so tests can check send order.
    std::vector<uint32_t> IdsSentTo(int iMachine) const
    {
        std::vector<uint32_t> ids;
        for (const SentPacket& sent : m_Sender.m_Sent)
        {
            if (sent.iMachine == iMachine)
                ids.push_back(sent.uiId);
        }
        return ids;
    }

    const SentPacket* Last(int iMachine, uint32_t uiId) const
    {
        auto found = m_Sender.Find(iMachine, uiId);
        // The most recent packet of that id to that machine, or null if none was sent.
        return found.empty() ? nullptr : found.back();
    }

    Strong<CWorld> m_pWorld;
};
} // namespace

TEST_F(WorldTest, JoinSendsTheStateInOrderAndTheBridgeOnlyToTheFirstGame)
{
    Manager().SetGameId(1);
    CNetMachine* pFirst = AddGameClient(0, 1);
    m_pWorld->SyncOnJoin(pFirst);
    // The state on join goes out as minute duration, clock, weather, timer and then bridge state.
    // At timer 0 the bridge payload holds 1.
    EXPECT_EQ(IdsSentTo(0), (std::vector<uint32_t>{PACKET_MINUTE_DURATION, PACKET_CLOCK, PACKET_WEATHER, PACKET_TIMER,
                                                   PACKET_SSV_BRIDGE}));
    EXPECT_EQ(Field<int64_t>(Last(0, PACKET_SSV_BRIDGE)->payload, 0), 1);
    EXPECT_EQ(Field<uint8_t>(Last(0, PACKET_WEATHER)->payload, 0), 0);
    EXPECT_EQ(Field<uint32_t>(Last(0, PACKET_MINUTE_DURATION)->payload, 0), 1000u);
    for (const SentPacket& sent : m_Sender.m_Sent)
        EXPECT_TRUE(sent.priority == PRIORITY_LOW && sent.uiFlags == PACKET_RELIABLE && sent.ucChannel == 0);

    Manager().SetGameId(3);
    // A server of game 3 with clock sync off sends neither the clock nor the bridge on join.
    m_pWorld->m_bClockSync = false;
    CNetMachine* pThird = AddGameClient(1, 3);
    m_pWorld->SyncOnJoin(pThird);
    EXPECT_EQ(IdsSentTo(1), (std::vector<uint32_t>{PACKET_MINUTE_DURATION, PACKET_WEATHER, PACKET_TIMER}));
}

TEST_F(WorldTest, FramesAdvanceAcrossTheTickWrapAndPushToTheServersGameOnly)
{
    Manager().SetGameId(1);
    // Only slot 0 is both within the player slots and of the server's game, so it alone should
    // receive world updates.
    AddGameClient(0, 1);
    AddGameClient(1, 3); // another game
    AddGameClient(4, 1); // beyond the player slots

    // From 256 ms before the 32-bit wrap to well after it: the timer counts straight through, no resync yet.
    m_pWorld->Process(START + 9999);
    EXPECT_EQ(m_pWorld->GetTimer(), 9999u);
    EXPECT_TRUE(m_Sender.m_Sent.empty());

    // Past ten seconds: timer, clock and weather go out to slot 0 only.
    m_pWorld->Process(START + 10400);
    // The payload is hour, minute and a 16-bit count of thousandths of a minute: 0, 10 and 400.
    EXPECT_EQ(IdsSentTo(0), (std::vector<uint32_t>{PACKET_TIMER, PACKET_CLOCK, PACKET_WEATHER}));
    EXPECT_TRUE(IdsSentTo(1).empty());
    EXPECT_TRUE(IdsSentTo(4).empty());
    EXPECT_EQ(Field<uint64_t>(Last(0, PACKET_TIMER)->payload, 0), 10400u);
    // 10.4 s at a second a minute: 0:10 and 400 thousandths.
    const auto& clock = Last(0, PACKET_CLOCK)->payload;
    EXPECT_EQ(clock.size(), 4u);
    EXPECT_EQ(Field<uint8_t>(clock, 0), 0);
    EXPECT_EQ(Field<uint8_t>(clock, 1), 10);
    EXPECT_EQ(Field<uint16_t>(clock, 2), 400);

    // Changes go out at the next frame, once; the force flag follows the last setter.
    m_Sender.m_Sent.clear();
    m_pWorld->Process(START + 10500);
    EXPECT_TRUE(m_Sender.m_Sent.empty());
    m_pWorld->ForceWeather(7);
    // Hour 30 carries to day 1 at 6:00. The weather payload is the force flag then the weather, so
    // ForceWeather(7) gives {1, 7} and a later SetWeather(3) gives {0, 3}.
    m_pWorld->SetHour(30);
    m_pWorld->Process(START + 10600);
    EXPECT_EQ(IdsSentTo(0), (std::vector<uint32_t>{PACKET_CLOCK, PACKET_WEATHER}));
    EXPECT_EQ(Last(0, PACKET_WEATHER)->payload, (std::vector<uint8_t>{1, 7}));
    EXPECT_EQ(Field<uint8_t>(Last(0, PACKET_CLOCK)->payload, 0), 6);
    EXPECT_EQ(m_pWorld->GetClock().m_iDay, 1);
    m_pWorld->SetWeather(3);
    m_pWorld->Process(START + 10700);
    EXPECT_EQ(Last(0, PACKET_WEATHER)->payload, (std::vector<uint8_t>{0, 3}));
    EXPECT_EQ(IdsSentTo(1).size() + IdsSentTo(4).size(), 0u);

    // Weather sync off: the change is taken but not sent.
    m_pWorld->m_bWeatherSync = false;
    m_pWorld->SetWeather(4);
    m_Sender.m_Sent.clear();
    m_pWorld->Process(START + 10800);
    EXPECT_TRUE(m_Sender.m_Sent.empty());
    EXPECT_EQ(m_pWorld->GetWeather(), 4);
}

TEST_F(WorldTest, MinuteDurationAndBridgeGoOutAtOnce)
{
    Manager().SetGameId(1);
    AddGameClient(0, 1);
    AddGameClient(2, 3);
    // The minute duration is sent at once, not at the next frame, as 2500 ms, and only to slot 0
    // of the server's game. The refused value 0 sends nothing.
    EXPECT_TRUE(m_pWorld->SetMinuteDuration(2.5));
    EXPECT_EQ(IdsSentTo(0), (std::vector<uint32_t>{PACKET_MINUTE_DURATION}));
    EXPECT_EQ(Field<uint32_t>(Last(0, PACKET_MINUTE_DURATION)->payload, 0), 2500u);
    EXPECT_FALSE(m_pWorld->SetMinuteDuration(0.0));
    EXPECT_EQ(m_Sender.Find(0, PACKET_MINUTE_DURATION).size(), 1u);

    // The bridge switched on while the timer is 0 holds 1; later it holds the timer; off sends 0.
    m_pWorld->SetSSVBridgeEnabled(true);
    EXPECT_EQ(Field<int64_t>(Last(0, PACKET_SSV_BRIDGE)->payload, 0), 1);
    // After 5000 ms, switching the bridge on again takes the timer value 5000.
    m_pWorld->Process(START + 5000);
    m_pWorld->SetSSVBridgeEnabled(true);
    EXPECT_EQ(m_pWorld->GetSSVBridgeState(), 5000);
    m_pWorld->SetSSVBridgeEnabled(false);
    EXPECT_EQ(Field<int64_t>(Last(0, PACKET_SSV_BRIDGE)->payload, 0), 0);
    EXPECT_FALSE(m_pWorld->IsSSVBridgeEnabled());

    // On a server of another game, the bridge still reaches only clients of the first game.
    Manager().SetGameId(3);
    m_Sender.m_Sent.clear();
    // With the server on game 3, the bridge still goes to slot 0 of game 1 and not to slot 2 of
    // game 3.
    m_pWorld->SetSSVBridgeEnabled(true);
    EXPECT_EQ(IdsSentTo(0), (std::vector<uint32_t>{PACKET_SSV_BRIDGE}));
    EXPECT_TRUE(IdsSentTo(2).empty());
}
