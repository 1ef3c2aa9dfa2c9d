/*
 * Tests the ban list against a fake millisecond clock that the tests move by hand, and once
 * against the real clock. The fixture gives CBanList a plain function that returns the global
 * g_ullNow, so each lookup sees whatever time a test has last set. SetUp puts that time far above
 * 32 bits before every test. Expiry is checked around its exact millisecond, together with
 * replacing bans, removing them, listing them and loading a stored list.
 */
#include "Admin/BanList.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace
{
// Fake current time in milliseconds. SetUp resets it and the tests only ever add to it.
uint64_t g_ullNow = 0;

// Stands in as the list's clock, so a ban ends exactly when a test advances g_ullNow past its
// expiry.
uint64_t FakeClock()
{
    return g_ullNow;
}

class BanListTest : public ::testing::Test
{
protected:
    // Far past 32 bits of milliseconds, where a truncated clock would have wrapped.
    void SetUp() override { g_ullNow = 0x1'0000'0000ull * 3 + 500; }

    CBanList m_Bans{&FakeClock};
};
} // namespace

TEST_F(BanListTest, TimedBanEndsOnTimeAndIsRemovedByTheLookup)
{
    // At start time T this ban runs until T+1000. At T+999 it still holds; at T+1000 it has ended.
    m_Bans.Ban("10.0.0.1", 1000);
    m_Bans.Ban("10.0.0.2", 0);
    EXPECT_TRUE(m_Bans.IsBanned("10.0.0.1"));
    EXPECT_FALSE(m_Bans.IsBanned("10.0.0.3"));

    g_ullNow += 999;
    EXPECT_TRUE(m_Bans.IsBanned("10.0.0.1"));
    // The expired-at-999 check has not happened yet, so both bans are still stored here.
    EXPECT_EQ(m_Bans.GetCount(), 2u);
    g_ullNow += 1;
    EXPECT_FALSE(m_Bans.IsBanned("10.0.0.1"));
    // The lookup at T+1000 found the ban over and dropped it, so only the permanent ban is left.
    EXPECT_EQ(m_Bans.GetCount(), 1u);

    // A ban of 0 never runs out.
    g_ullNow += 0xFFFF'FFFFull * 2;
    EXPECT_TRUE(m_Bans.IsBanned("10.0.0.2"));
}

TEST_F(BanListTest, BanningAgainReplacesTheExpiryEvenByAShorterOne)
{
    m_Bans.Ban("10.0.0.1", 0);
    // A second Ban overwrites the permanent one with 10 ms, so ten milliseconds later the address
    // is free.
    m_Bans.Ban("10.0.0.1", 10);
    EXPECT_EQ(m_Bans.GetCount(), 1u);
    g_ullNow += 10;
    EXPECT_FALSE(m_Bans.IsBanned("10.0.0.1"));

    m_Bans.Ban("10.0.0.1", 10);
    // The reverse also holds: a later ban of 0 turns a short ban into a permanent one.
    m_Bans.Ban("10.0.0.1", 0);
    g_ullNow += 1000000;
    EXPECT_TRUE(m_Bans.IsBanned("10.0.0.1"));
}

TEST_F(BanListTest, RemoveAndClear)
{
    // Remove reports false when no entry matched, including on an empty list.
    EXPECT_FALSE(m_Bans.Remove("10.0.0.1"));
    m_Bans.Ban("10.0.0.1", 0);
    m_Bans.Ban("10.0.0.2", 5000);
    // Addresses are compared as whole texts.
    EXPECT_FALSE(m_Bans.IsBanned("10.0.0.10"));
    EXPECT_FALSE(m_Bans.Remove("10.0.0."));
    EXPECT_TRUE(m_Bans.Remove("10.0.0.1"));
    EXPECT_FALSE(m_Bans.IsBanned("10.0.0.1"));
    EXPECT_FALSE(m_Bans.Remove("10.0.0.1"));
    m_Bans.Clear();
    EXPECT_FALSE(m_Bans.IsBanned("10.0.0.2"));
    // A null address is reported as not banned.
    EXPECT_FALSE(m_Bans.IsBanned(nullptr));
}

TEST_F(BanListTest, ListsRunningBansWithTheirDetailsAndTakesAStoredListAsItIs)
{
    m_Bans.Ban("10.0.0.2", 100, "spam", "console");
    g_ullNow += 1;
    m_Bans.Ban("10.0.0.1", 0, "aimbot", "anticheat");
    std::vector<CBanList::tEntry> entries = m_Bans.GetEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].m_strAddress, "10.0.0.2");
    EXPECT_EQ(entries[0].m_strReason, "spam");
    EXPECT_EQ(entries[0].m_strBannedBy, "console");
    // Expiry is the creation time plus the duration, here created + 100.
    EXPECT_EQ(entries[0].m_ullExpiry, entries[0].m_ullCreated + 100);
    EXPECT_EQ(entries[1].m_ullExpiry, 0u);

    // A stored list replaces the whole list; what has run out meanwhile is left out.
    m_Bans.Replace({{"10.0.0.3", g_ullNow - 1, "old", "console", g_ullNow - 100},
                    {"10.0.0.4", g_ullNow + 1, "new", "mode", g_ullNow}});
    EXPECT_FALSE(m_Bans.IsBanned("10.0.0.1"));
    // Its expiry, one millisecond in the past, has already run out, so it is dropped.
    EXPECT_FALSE(m_Bans.IsBanned("10.0.0.3"));
    EXPECT_TRUE(m_Bans.IsBanned("10.0.0.4"));
    g_ullNow += 1;
    EXPECT_TRUE(m_Bans.GetEntries().empty());
}

// Uses the default clock. It spins for up to five seconds until the 50 ms ban ends, so a slow
// machine does not fail the test.
TEST(BanListClockTest, TheWallClockEndsARealBan)
{
    CBanList bans;
    bans.Ban("127.0.0.1", 50);
    EXPECT_TRUE(bans.IsBanned("127.0.0.1"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (bans.IsBanned("127.0.0.1") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_FALSE(bans.IsBanned("127.0.0.1"));
    EXPECT_EQ(bans.GetCount(), 0u);
}
