/*
 * Runs several servers against one PostgreSQL cluster that the fixture starts before each test,
 * passing its URI in each server's settings. One test checks that a console ban on one server
 * refuses handshakes on the other within FLEET_DELAY and that an unban lifts the refusal just as
 * fast. Another stores a row from a script on one server and reads it back on the other. The last
 * checks statement timeouts and row limits, then stops and restarts the cluster under a running
 * server.
 */
#include "Network/DisconnectReason.h"
#include "PostgresCluster.h"
#include "ScriptedServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace Orvane3D;

namespace
{
using Clock = std::chrono::steady_clock;
// Wrapped in an optional so it compares directly with TryHandshake's result, where an empty value
// means the handshake was accepted.
const std::optional<uint32_t> BANNED = DISCONNECT_BANNED;
// How soon a ban made on one server holds on the others.
constexpr auto FLEET_DELAY = std::chrono::seconds(5);

// Servers pointed at one throwaway PostgreSQL cluster.
class FleetTest : public ::testing::Test
{
protected:
    // An ASSERT in SetUp skips the test body when the cluster fails to start.
    void SetUp() override { ASSERT_TRUE(m_Cluster.Start()) << m_Cluster.Error(); }

    std::string Settings(const std::string& strExtra = "") const
    {
        // For example an extra "<dbtimeout>300</dbtimeout>" yields
        // "<database>URI</database><dbtimeout>300</dbtimeout>".
        return "<database>" + m_Cluster.URI() + "</database>" + strExtra;
    }

    PostgresCluster m_Cluster;
};

// Tries a handshake every 100 ms until one ends as wanted or the time is up; the time it took. (Back-to-back
// handshakes would fill the server's peer table with peers still saying goodbye.)
std::optional<Clock::duration> TimeUntil(ScriptedServer& server, std::optional<uint32_t> wanted)
{
    const auto start = Clock::now();
    // The loop allows FLEET_DELAY plus five seconds (10 s), so a change that comes late still
    // returns its duration and fails the later EXPECT_LE; an empty result means it never came.
    while (Clock::now() - start < FLEET_DELAY + std::chrono::seconds(5))
    {
        if (server.TryHandshake() == wanted)
            return Clock::now() - start;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}
} // namespace

TEST_F(FleetTest, ABanMadeOnOneServerHoldsOnTheOtherWithinFiveSeconds)
{
    ScriptedServer first("", Settings());
    ScriptedServer second("", Settings());
    ASSERT_TRUE(first.Started()) << first.Process().Output();
    ASSERT_TRUE(second.Started()) << second.Process().Output();
    // Before any ban the second server accepts the handshake.
    EXPECT_EQ(second.TryHandshake(), std::nullopt);

    // Console waits for the given reply line, which confirms the ban was stored as well as
    // applied.
    ASSERT_TRUE(
        first.Console("ban 127.0.0.1 10 fleet wide", "BAN: 127.0.0.1 banned by console (fleet wide) and stored"));
    std::optional<Clock::duration> banned = TimeUntil(second, BANNED);
    ASSERT_TRUE(banned);
    EXPECT_LE(*banned, FLEET_DELAY);
    // The second server lists the ban with the reason and source given on the first.
    EXPECT_TRUE(second.Console("bans", "127.0.0.1 | fleet wide | by console"));

    ASSERT_TRUE(first.Console("unban 127.0.0.1", "Unbanned 127.0.0.1"));
    // Waiting for an empty result means waiting for a handshake that is accepted again.
    std::optional<Clock::duration> lifted = TimeUntil(second, std::nullopt);
    ASSERT_TRUE(lifted);
    EXPECT_LE(*lifted, FLEET_DELAY);
}

TEST_F(FleetTest, ScriptDataWrittenOnOneServerIsReadOnTheOther)
{
    // Console lines are short: the statements live in the script.
    const std::string strScript = R"(
        function store()
            db.transaction({'CREATE TABLE accounts (name TEXT PRIMARY KEY, coins BIGINT, rate DOUBLE PRECISION, ' ..
                            'vip BOOLEAN, note TEXT)',
                            {'INSERT INTO accounts VALUES (?, ?, ?, ?, NULL)', {'ada', 42, 1.5, true}}},
                function(e, r) print('stored: ' .. tostring(e) .. ' ' .. r[2].affected) end)
        end
        function read()
            db.query('SELECT * FROM accounts WHERE name = ?', {'ada'}, function(e, r)
                local a = r.rows[1]
                print('read: ' .. a.name .. ' ' .. math.type(a.coins) .. ' ' .. a.coins .. ' ' .. a.rate .. ' ' ..
                      tostring(a.vip) .. ' ' .. tostring(a.note))
            end)
        end
    )";
    // Both servers load the same script; only the first stores and only the second reads, so the
    // row can reach the second only through the database.
    ScriptedServer first(strScript, Settings());
    ScriptedServer second(strScript, Settings());
    ASSERT_TRUE(first.Started()) << first.Process().Output();
    ASSERT_TRUE(second.Started()) << second.Process().Output();

    ASSERT_TRUE(first.Run("store()"));
    // "nil 1" is no error and one row affected by the transaction's second statement, the INSERT.
    ASSERT_TRUE(first.Process().WaitForOutput("stored: nil 1")) << first.Process().Output();
    ASSERT_TRUE(second.Run("read()"));
    // The coins column must arrive as a Lua integer, the rate as 1.5, the boolean as true and the
    // NULL note as nil.
    EXPECT_TRUE(second.Process().WaitForOutput("read: ada integer 42 1.5 true nil")) << second.Process().Output();
}

TEST_F(FleetTest, StatementsFailWhileTheDatabaseIsGoneAndWorkWhenItIsBack)
{
    // A 300 ms statement timeout and a 100-row result cap, both exceeded on purpose below.
    ScriptedServer server("", Settings("<dbtimeout>300</dbtimeout><dbmaxrows>100</dbmaxrows>"));
    ASSERT_TRUE(server.Started()) << server.Process().Output();
    const std::string strReport = "function(e, r) print('answer: ' .. tostring(e)) end";

    // pg_sleep(3) runs far past the 300 ms timeout.
    ASSERT_TRUE(server.Run("db.query('SELECT pg_sleep(3)', nil, " + strReport + ")")) << server.Process().Output();
    EXPECT_TRUE(server.Process().WaitForOutput("answer: the statement was cancelled after 300 ms"));
    // 1000 rows exceed the 100-row cap.
    ASSERT_TRUE(server.Run("db.query('SELECT * FROM generate_series(1, 1000)', nil, " + strReport + ")"));
    EXPECT_TRUE(server.Process().WaitForOutput("answer: the result has more than 100 rows"));

    ASSERT_TRUE(m_Cluster.Stop()) << m_Cluster.Error();
    // Prints true when the callback receives any error while the cluster is down.
    ASSERT_TRUE(server.Run("db.query('SELECT 1', nil, function(e) print('while gone: ' .. tostring(e ~= nil)) end)"));
    EXPECT_TRUE(server.Process().WaitForOutput("while gone: true")) << server.Process().Output();
    EXPECT_TRUE(server.Process().WaitForOutput("Database error in resource mode: "));
    // The server keeps serving players meanwhile.
    EXPECT_TRUE(server.Join("Still Here"));

    ASSERT_TRUE(m_Cluster.Start()) << m_Cluster.Error();
    // The same server process works again once the cluster is back.
    ASSERT_TRUE(server.Run("db.query('SELECT 7 AS seven', nil, function(e, r) print('back: ' .. tostring(e) .. ' ' .. "
                           "r.rows[1].seven) end)"));
    EXPECT_TRUE(server.Process().WaitForOutput("back: nil 7")) << server.Process().Output();
}
