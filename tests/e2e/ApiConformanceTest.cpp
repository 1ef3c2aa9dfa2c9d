#include "Database/Database.h"
#include "ResourceServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace
{

std::string ReadFile(const fs::path& path)
{
    std::ifstream input(path, std::ios::binary);
    std::stringstream contents;
    contents << input.rdbuf();
    return contents.str();
}

// The texts after the marker of every output line that has one, in order.
std::vector<std::string> ApiLines(const std::string& strOutput, const std::string& strMarker = "api: ")
{
    std::vector<std::string> lines;
    std::istringstream input(strOutput);
    std::string strLine;
    while (std::getline(input, strLine))
    {
        size_t uiMarker = strLine.find(strMarker);
        if (uiMarker != std::string::npos)
            lines.push_back(strLine.substr(uiMarker + strMarker.size()));
    }
    return lines;
}

struct SLanguage
{
    const char* m_szLanguage;
    const char* m_szFile;
    const char* m_szDatabaseFile;
};

void ExpectSameLines(const std::vector<std::string>& expected, const std::vector<std::string>& actual)
{
    ASSERT_FALSE(expected.empty());
    for (size_t i = 0; i < std::max(expected.size(), actual.size()); ++i)
    {
        EXPECT_EQ(i < actual.size() ? actual[i] : "(missing)", i < expected.size() ? expected[i] : "(extra)")
            << "line " << i + 1;
    }
}

class ApiConformanceTest : public ::testing::TestWithParam<SLanguage>
{
};

// Each language's script drives the same natives, classes, properties, identities, errors and events, and must print
// exactly the expected lines.
TEST_P(ApiConformanceTest, PrintsTheExpectedLines)
{
    const SLanguage& language = GetParam();
    ResourceServer server;
    server.AddResource("api", language.m_szLanguage, language.m_szFile,
                       ReadFile(fs::path(CONFORMANCE_DIR) / language.m_szFile));
    ASSERT_TRUE(server.Start("<resource src=\"api\"/>")) << server.Process().Output();
    ASSERT_TRUE(server.Process().WaitForOutput("api: done")) << server.Process().Output();
    ExpectSameLines(ApiLines(ReadFile(fs::path(CONFORMANCE_DIR) / "expected.txt")),
                    ApiLines(server.Process().Output()));
}

// Each language's script stores and reads the same values through the database functions (SQL-looking text stays
// text, errors reach the callback, a failed transaction leaves nothing behind), then leaves two statements waiting
// and is stopped: the statements finish, their callbacks are never called.
TEST_P(ApiConformanceTest, DatabaseCallsAgreeAndAStoppedResourceHearsNothingMore)
{
    const SLanguage& language = GetParam();
    ResourceServer server;
    const fs::path databaseDir = fs::path(DATABASE_SCRIPTS_DIR);
    server.AddResource("db", language.m_szLanguage, language.m_szDatabaseFile,
                       ReadFile(databaseDir / language.m_szDatabaseFile));
    ASSERT_TRUE(server.Start("<resource src=\"db\"/>")) << server.Process().Output();
    ASSERT_TRUE(server.Process().WaitForOutput("sql: done")) << server.Process().Output();
    ASSERT_TRUE(server.Console("stop db", "Stopped resource db")) << server.Process().Output();
    ExpectSameLines(ApiLines(ReadFile(databaseDir / "expected.txt"), "sql: "),
                    ApiLines(server.Process().Output(), "sql: "));
    // One line names the resource for each failure.
    EXPECT_TRUE(server.Process().WaitForOutput("Database error in resource db: near \"SELEC\": syntax error"));
    EXPECT_TRUE(server.Process().WaitForOutput("Database error in resource db: no such table: nosuch"));

    // The statement queued behind the slow one lands; by then both answers are back, and the next frames drop them.
    std::string strError;
    auto pDatabase = Orvane3D::CDatabase::Open(
        *Orvane3D::CDatabaseLocation::Parse("sqlite:" + (server.Process().Directory() / "server.db").string()), {},
        strError);
    ASSERT_TRUE(pDatabase) << strError;
    bool bQueuedLanded = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!bQueuedLanded && std::chrono::steady_clock::now() < deadline)
    {
        auto results = pDatabase->RunNow({{"SELECT count(*) FROM pupils WHERE name = 'queued'", {}}});
        bQueuedLanded = !results.empty() && results[0].m_bOk && std::get<int64_t>(results[0].m_Rows.at(0).at(0)) == 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(bQueuedLanded);
    ASSERT_TRUE(server.Console("bans", "0 bans"));
    EXPECT_EQ(server.Process().Output().find("sql: late"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Languages, ApiConformanceTest,
                         ::testing::Values(SLanguage{"lua", "api.lua", "db.lua"},
                                           SLanguage{"squirrel", "api.nut", "db.nut"},
                                           SLanguage{"javascript", "api.js", "db.js"}),
                         [](const ::testing::TestParamInfo<SLanguage>& info)
                         { return std::string(info.param.m_szLanguage); });

} // namespace
