/*
 * Exercises the newresource console command. Each language's generated template must start and
 * answer a command named after its resource, while taken or unplain names and unknown languages
 * are refused with nothing created. The generated JavaScript is then type-checked by tsc against
 * the definitions dumpdoc writes, and the Lua file is syntax-checked by luac5.3, so both tools
 * must be on the PATH.
 */
#include "ResourceServer.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace
{

// Each language's template starts and answers its command; the JavaScript one checks against the definitions it
// points at, and the Lua one compiles.
TEST(NewResourceTest, EachLanguageStartsAndAnswers)
{
    ResourceServer server;
    ASSERT_TRUE(server.Start(""));
    ServerProcess& process = server.Process();
    struct SCase
    {
        const char* m_szName;
        const char* m_szLanguage;
        const char* m_szAnswer;
    };
    // The language argument is matched without regard to case, as the mixed-case "JavaScript"
    // shows.
    const SCase cases[] = {
        {"newlua", "lua", "newlua: hello from Lua"},
        {"newjs", "JavaScript", "newjs: hello from JavaScript"},
        {"newnut", "squirrel", "newnut: hello from Squirrel"},
    };
    for (const SCase& test : cases)
    {
        std::string strName = test.m_szName;
        ASSERT_TRUE(server.Console("newresource " + strName + " " + test.m_szLanguage, "Created resource " + strName))
            << process.Output();
        ASSERT_TRUE(server.Console("start " + strName, strName + ": started")) << process.Output();
        ASSERT_TRUE(server.Console(strName, test.m_szAnswer)) << process.Output();
    }

    // The definitions must be written before tsc runs, because the JavaScript template points at
    // them.
    ASSERT_TRUE(server.Console("dumpdoc", "Documentation dumped"));
    const fs::path resources = process.Directory() / "resources";
    std::string strCheck = "tsc --allowJs --checkJs --noEmit --target es2022 --lib es2022 '" +
                           (resources / "newjs" / "server.js").string() + "'";
    EXPECT_EQ(std::system(strCheck.c_str()), 0);
    EXPECT_EQ(std::system(("luac5.3 -p '" + (resources / "newlua" / "server.lua").string() + "'").c_str()), 0);
    EXPECT_TRUE(fs::exists(resources / "newlua" / ".luarc.json"));
}

TEST(NewResourceTest, RefusesTakenAndUnplainNames)
{
    ResourceServer server;
    server.AddLuaResource("taken", "print('taken')");
    ASSERT_TRUE(server.Start(""));
    ServerProcess& process = server.Process();
    // "TAKEN" is refused against the existing "taken", so resource names clash without regard to
    // case.
    ASSERT_TRUE(server.Console("newresource TAKEN lua", "Cannot create resource TAKEN: the name is taken"));
    size_t uiRefused = 0;
    for (const char* szName : {"../escape", "a/b", ".hidden", "[group]", "-dash"})
    {
        process.WriteInput(std::string("newresource ") + szName + " lua\n");
        // Every refusal prints the same text, so the count must grow each time; waiting only for
        // the text would match the earlier refusal.
        ASSERT_TRUE(process.WaitForCount("a name is letters, digits, '_' and '-' only", ++uiRefused)) << szName;
    }
    ASSERT_TRUE(server.Console("newresource fine cobol", "Usage: newresource NAME lua|javascript|squirrel"));
    ASSERT_TRUE(server.Console("newresource", "Usage: newresource"));
    // Refused names such as "../escape" must leave no directory, not even one outside resources.
    EXPECT_FALSE(fs::exists(process.Directory() / "escape"));
    EXPECT_FALSE(fs::exists(process.Directory() / "resources" / "fine"));
    EXPECT_EQ(process.Output().find("Created resource"), std::string::npos);
}

} // namespace
