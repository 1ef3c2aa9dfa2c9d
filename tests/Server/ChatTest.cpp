/*
 * Runs Lua chunks against a server that is constructed but not started, and checks both what the
 * scripts read back and the server's own state. Each test creates a fresh environment on the
 * server's Lua VM and destroys it in TearDown. Run returns whether the chunk finished without a
 * Lua error, so EXPECT_FALSE(Run(...)) means the script call was rejected. The tests cover rules,
 * server properties, the ban functions and argument checks on message calls.
 */
#include "Engine/Context.h"
#include "Game/GTAServer.h"
#include "LuaScripting/LuaScriptEnvironment.h"

#include <gtest/gtest.h>

using namespace Orvane3D;

namespace
{
// A server that is constructed but not started, with a Lua environment of its VM.
class ServerScriptTest : public ::testing::Test
{
protected:
    // Asks the server's scripting for its Lua VM and makes an environment named "test". The cast
    // expects that VM to produce CLuaScriptEnvironment objects.
    void SetUp() override
    {
        m_pEnvironment =
            static_cast<CLuaScriptEnvironment*>(m_Server.GetScripting().GetVM("Lua")->CreateEnvironment("test"));
        ASSERT_NE(m_pEnvironment, nullptr);
    }
    void TearDown() override { m_pEnvironment->Destroy(); }

    bool Run(const char* szCode) { return m_pEnvironment->DoString(szCode, "test"); }

    // Declared before m_Server, so the context is constructed first and destroyed after the
    // server.
    Context m_Context;
    CGTAServer m_Server;
    CLuaScriptEnvironment* m_pEnvironment = nullptr;
};
} // namespace

TEST_F(ServerScriptTest, RulesKeepTheirFirstPositionAndTakeTheLastValue)
{
    // Built-in rules are counted first so that only the rules added by this test are compared.
    const size_t uiBuiltIn = m_Server.GetRules().size();
    m_Server.SetRule("b", "1");
    m_Server.SetRule("a", "2");
    // Setting "b" again keeps its first position and takes the new value 3.
    m_Server.SetRule("b", "3");
    // Names are compared exactly.
    m_Server.SetRule("B", "4");
    // Rules set from Lua go into the same list, and an empty value is kept as a rule.
    ASSERT_TRUE(Run("server.setRule('a', 'five') server.setRule('c', '')"));

    std::vector<std::pair<std::string, std::string>> rules;
    for (size_t i = uiBuiltIn; i < m_Server.GetRules().size(); i++)
        rules.emplace_back(m_Server.GetRules()[i].m_strName, m_Server.GetRules()[i].m_strValue);
    EXPECT_EQ(rules,
              (std::vector<std::pair<std::string, std::string>>{{"b", "3"}, {"a", "five"}, {"B", "4"}, {"c", ""}}));
    EXPECT_TRUE(Run("assert(server.getRule('b') == '3') assert(server.getRule('c') == '') "
                    "assert(server.getRule('A') == nil)"));
}

TEST_F(ServerScriptTest, ScriptFunctionsChangeTheServer)
{
    // A 100-character name is cut to 63 characters, both when read back in Lua and in the server
    // field.
    EXPECT_TRUE(Run("server.name = string.rep('n', 100) assert(server.name == string.rep('n', 63)) "
                    "server.gameMode = 'Racing' assert(server.gameMode == 'Racing')"));
    EXPECT_EQ(m_Server.m_strServerName, std::string(63, 'n'));
    EXPECT_EQ(m_Server.m_strGameMode, "Racing");
    // Set on the C++ side and read from Lua, where it must come back as an integer.
    m_Server.m_iMaxPlayers = 100;
    EXPECT_TRUE(Run("assert(server.maxClients == 100 and math.type(server.maxClients) == 'integer') "
                    "assert(server.port == 22000) assert(server.game == 1)"));
    // The port is read-only, so assigning it raises a Lua error.
    EXPECT_FALSE(Run("server.port = 1"));

    EXPECT_TRUE(Run("server.banIP('10.1.1.1') server.banIP('10.1.1.2', 60000) "
                    "assert(server.isIPBanned('10.1.1.1') and server.isIPBanned('10.1.1.2')) "
                    "assert(server.unbanIP('10.1.1.1')) assert(not server.unbanIP('10.1.1.1')) "
                    "server.unbanAllIPs() assert(not server.isIPBanned('10.1.1.2'))"));
    // A non-numeric duration is an error, and the next line checks that no ban was added.
    EXPECT_FALSE(Run("server.banIP('10.1.1.1', 'soon')"));
    EXPECT_FALSE(m_Server.GetBanList().IsBanned("10.1.1.1"));

    // The client of a message must be a client object.
    EXPECT_FALSE(Run("messageClient('text', 5)"));
    EXPECT_FALSE(Run("messageAllExcept('text')"));
    // Messaging with no clients connected still succeeds. The second call passes an empty text and
    // a colour.
    EXPECT_TRUE(Run("message('to nobody yet') message('', 0xFF112233)"));
}
