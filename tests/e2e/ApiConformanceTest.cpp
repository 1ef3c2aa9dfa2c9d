#include "ResourceServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

// The texts after "api: " of every output line that has one, in order.
std::vector<std::string> ApiLines(const std::string& strOutput)
{
    static const std::string strMarker = "api: ";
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
};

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
    std::vector<std::string> expected = ApiLines(ReadFile(fs::path(CONFORMANCE_DIR) / "expected.txt"));
    std::vector<std::string> actual = ApiLines(server.Process().Output());
    ASSERT_FALSE(expected.empty());
    for (size_t i = 0; i < std::max(expected.size(), actual.size()); ++i)
    {
        EXPECT_EQ(i < actual.size() ? actual[i] : "(missing)", i < expected.size() ? expected[i] : "(extra)")
            << "line " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, ApiConformanceTest,
                         ::testing::Values(SLanguage{"lua", "api.lua"}, SLanguage{"squirrel", "api.nut"},
                                           SLanguage{"javascript", "api.js"}),
                         [](const ::testing::TestParamInfo<SLanguage>& info)
                         { return std::string(info.param.m_szLanguage); });

} // namespace
