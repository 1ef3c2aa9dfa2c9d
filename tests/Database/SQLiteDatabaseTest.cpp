#include "Database/Database.h"
#include "Database/DatabaseLocation.h"
#include "Database/DatabaseMigrations.h"
#include "Database/PostgresConnection.h"
#include "Database/SQLiteConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

using namespace Orvane3D;
namespace fs = std::filesystem;

namespace
{
// A database file in a directory of its own, removed with the test.
class SQLiteDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Directory = fs::temp_directory_path() / ("dbtest-" + std::to_string(getpid()) + "-" +
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_Directory);
        fs::create_directories(m_Directory);
    }
    void TearDown() override { fs::remove_all(m_Directory); }

    std::unique_ptr<CDatabase> Open(SDatabaseLimits limits = {})
    {
        std::string strError;
        auto location = CDatabaseLocation::Parse("sqlite:" + (m_Directory / "test.db").string());
        auto pDatabase = CDatabase::Open(*location, limits, strError);
        EXPECT_TRUE(pDatabase) << strError;
        return pDatabase;
    }

    fs::path m_Directory;
};

SDatabaseResult RunOne(CDatabase& database, const std::string& strSQL, std::vector<DatabaseValue> parameters = {})
{
    std::vector<SDatabaseResult> results = database.RunNow({{strSQL, std::move(parameters)}});
    if (!results.empty())
        return results.back();
    SDatabaseResult missing;
    missing.Fail("no answer");
    return missing;
}
} // namespace

TEST_F(SQLiteDatabaseTest, OpensInWalModeAndMigratesOnce)
{
    {
        auto pDatabase = Open();
        ASSERT_TRUE(pDatabase);
        SDatabaseResult mode = RunOne(*pDatabase, "PRAGMA journal_mode");
        ASSERT_TRUE(mode.m_bOk) << mode.m_strError;
        EXPECT_EQ(std::get<std::string>(mode.m_Rows.at(0).at(0)), "wal");
        ASSERT_TRUE(RunOne(*pDatabase, "INSERT INTO bans VALUES ('1.2.3.4', 'r', 'console', 1, NULL)").m_bOk);
    }
    // Opening again takes no step twice and keeps the data.
    auto pDatabase = Open();
    ASSERT_TRUE(pDatabase);
    SDatabaseResult versions = RunOne(*pDatabase, "SELECT version FROM schema_version");
    ASSERT_EQ(versions.m_Rows.size(), static_cast<size_t>(CDatabaseMigrations::LatestVersion()));
    EXPECT_EQ(RunOne(*pDatabase, "SELECT * FROM bans").m_Rows.size(), 1u);
}

// Another process (a second server, a backup, the sqlite3 shell) holding the file for a moment must not fail the open.
TEST_F(SQLiteDatabaseTest, OpenWaitsForAnotherConnectionsLock)
{
    sqlite3* pOther = nullptr;
    ASSERT_EQ(sqlite3_open((m_Directory / "test.db").string().c_str(), &pOther), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(pOther, "CREATE TABLE t(x); BEGIN EXCLUSIVE; INSERT INTO t VALUES(1)", nullptr, nullptr, nullptr),
        SQLITE_OK);
    std::thread release(
        [pOther]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            sqlite3_exec(pOther, "COMMIT", nullptr, nullptr, nullptr);
        });
    auto pDatabase = Open();
    release.join();
    sqlite3_close(pOther);
    ASSERT_TRUE(pDatabase);
    SDatabaseResult rows = RunOne(*pDatabase, "SELECT x FROM t");
    ASSERT_TRUE(rows.m_bOk) << rows.m_strError;
    EXPECT_EQ(rows.m_Rows.size(), 1u);
}

TEST_F(SQLiteDatabaseTest, ValuesRoundTripAndParametersAreNeverSQL)
{
    auto pDatabase = Open();
    ASSERT_TRUE(pDatabase);
    ASSERT_TRUE(RunOne(*pDatabase, "CREATE TABLE t (a, b, c, d, e, f)").m_bOk);
    const std::string strHostile = "x'); DROP TABLE t; --";
    SDatabaseBytes bytes{{0, 1, 0xFF, 0}};
    SDatabaseResult insert = RunOne(*pDatabase, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)",
                                    {int64_t{-9007199254740993}, 2.5, strHostile, true, std::monostate{}, bytes});
    ASSERT_TRUE(insert.m_bOk) << insert.m_strError;
    EXPECT_EQ(insert.m_llAffected, 1);
    EXPECT_EQ(insert.m_llLastId, 1);

    SDatabaseResult rows = RunOne(*pDatabase, "SELECT * FROM t WHERE c = ?", {strHostile});
    ASSERT_TRUE(rows.m_bOk) << rows.m_strError;
    ASSERT_EQ(rows.m_Rows.size(), 1u);
    EXPECT_EQ(rows.m_Columns, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    const std::vector<DatabaseValue>& row = rows.m_Rows[0];
    EXPECT_EQ(std::get<int64_t>(row[0]), -9007199254740993);
    EXPECT_EQ(std::get<double>(row[1]), 2.5);
    EXPECT_EQ(std::get<std::string>(row[2]), strHostile);
    // SQLite keeps a boolean as the integer 1.
    EXPECT_EQ(std::get<int64_t>(row[3]), 1);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(row[4]));
    EXPECT_EQ(std::get<SDatabaseBytes>(row[5]), bytes);
    EXPECT_EQ(rows.m_llAffected, 0);
}

TEST_F(SQLiteDatabaseTest, BadStatementsFailWithAReason)
{
    auto pDatabase = Open(SDatabaseLimits{200, 10});
    ASSERT_TRUE(pDatabase);
    struct SCase
    {
        std::string m_strSQL;
        std::vector<DatabaseValue> m_Parameters;
        std::string m_strError;
    };
    const std::vector<SCase> cases = {
        {"SELEC 1", {}, "syntax error"},
        {"SELECT ?", {}, "takes 1 parameters but 0 were given"},
        {"SELECT 1; SELECT 2", {}, "only one statement"},
        {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i FROM n", {}, "more than 10 rows"},
        {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n",
         {},
         "cancelled after 200 ms"},
    };
    for (const SCase& testCase : cases)
    {
        SDatabaseResult result = RunOne(*pDatabase, testCase.m_strSQL, testCase.m_Parameters);
        EXPECT_FALSE(result.m_bOk) << testCase.m_strSQL;
        EXPECT_NE(result.m_strError.find(testCase.m_strError), std::string::npos)
            << testCase.m_strSQL << ": " << result.m_strError;
        EXPECT_TRUE(result.m_Rows.empty());
    }
    // The connection is still good afterwards.
    EXPECT_TRUE(RunOne(*pDatabase, "SELECT 1").m_bOk);
}

TEST_F(SQLiteDatabaseTest, TransactionIsAllOrNothing)
{
    auto pDatabase = Open();
    ASSERT_TRUE(pDatabase);
    ASSERT_TRUE(RunOne(*pDatabase, "CREATE TABLE t (a INTEGER PRIMARY KEY)").m_bOk);
    std::vector<SDatabaseResult> failed = pDatabase->RunNow(
        {{"INSERT INTO t VALUES (1)", {}}, {"INSERT INTO t VALUES (2)", {}}, {"INSERT INTO t VALUES (1)", {}}}, true);
    ASSERT_EQ(failed.size(), 3u);
    EXPECT_FALSE(failed.back().m_bOk);
    EXPECT_TRUE(RunOne(*pDatabase, "SELECT * FROM t").m_Rows.empty());

    std::vector<SDatabaseResult> done =
        pDatabase->RunNow({{"INSERT INTO t VALUES (1)", {}}, {"INSERT INTO t VALUES (2)", {}}}, true);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_TRUE(done.back().m_bOk);
    EXPECT_EQ(RunOne(*pDatabase, "SELECT * FROM t").m_Rows.size(), 2u);
}

TEST_F(SQLiteDatabaseTest, CompletionsRunOnTheCollectingThreadInOrder)
{
    auto pDatabase = Open();
    ASSERT_TRUE(pDatabase);
    std::vector<int64_t> seen;
    const std::thread::id caller = std::this_thread::get_id();
    for (int64_t i = 0; i < 50; i++)
        pDatabase->Submit({{{"SELECT ?", {i}}},
                           false,
                           [&, caller](std::vector<SDatabaseResult>& results)
                           {
                               EXPECT_EQ(std::this_thread::get_id(), caller);
                               seen.push_back(std::get<int64_t>(results.at(0).m_Rows.at(0).at(0)));
                           }});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen.size() < 50 && std::chrono::steady_clock::now() < deadline)
        pDatabase->DispatchFinished();
    ASSERT_EQ(seen.size(), 50u);
    for (int64_t i = 0; i < 50; i++)
        EXPECT_EQ(seen[static_cast<size_t>(i)], i);
    EXPECT_EQ(pDatabase->GetPendingCount(), 0u);
}

TEST_F(SQLiteDatabaseTest, QueuedWritesFinishWhenTheDatabaseCloses)
{
    {
        auto pDatabase = Open();
        ASSERT_TRUE(pDatabase);
        ASSERT_TRUE(RunOne(*pDatabase, "CREATE TABLE t (a)").m_bOk);
        for (int64_t i = 0; i < 100; i++)
            pDatabase->Submit({{{"INSERT INTO t VALUES (?)", {i}}}, false, {}});
    }
    auto pDatabase = Open();
    ASSERT_TRUE(pDatabase);
    EXPECT_EQ(std::get<int64_t>(RunOne(*pDatabase, "SELECT count(*) FROM t").m_Rows.at(0).at(0)), 100);
}

TEST(DatabaseLocationTest, ParsesAndHidesPasswords)
{
    struct SCase
    {
        const char* m_szText;
        bool m_bValid;
        const char* m_szDescribed;
    };
    const SCase cases[] = {
        {"sqlite:server.db", true, "sqlite:server.db"},
        {"sqlite:", false, ""},
        {"mysql://x", false, ""},
        {"postgresql://game@db.example:5432/fleet", true, "postgresql://game@db.example:5432/fleet"},
        {"postgresql://game:s3cret@db.example/fleet", true, "postgresql://game:***@db.example/fleet"},
        {"postgres://game:p@ss@host/db?sslmode=require", true, "postgres://game:***@host/db?sslmode=require"},
        {"postgresql:///x?password=a&password=b", true, "postgresql:///x?password=***&password=***"},
        {"postgresql:///fleet?host=/tmp&password=s3cret&user=x", true,
         "postgresql:///fleet?host=/tmp&password=***&user=x"},
    };
    for (const SCase& testCase : cases)
    {
        std::optional<CDatabaseLocation> location = CDatabaseLocation::Parse(testCase.m_szText);
        ASSERT_EQ(location.has_value(), testCase.m_bValid) << testCase.m_szText;
        if (location)
        {
            EXPECT_EQ(location->Describe(), testCase.m_szDescribed);
        }
    }
}

TEST(PostgresPlaceholdersTest, NumbersOnlyRealPlaceholders)
{
    EXPECT_EQ(CPostgresConnection::NumberPlaceholders("SELECT ?, '?', \"a?\", ? -- ?\n, ?"),
              "SELECT $1, '?', \"a?\", $2 -- ?\n, $3");
}
