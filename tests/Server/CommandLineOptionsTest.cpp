/*
 * Checks the server's command-line parser on argument lists built in code. Option names match
 * without regard to case. A value option takes the next argument whatever it is, and an unknown
 * option is skipped. Presence flags are separate from values, so "given but unparsable" can be
 * told apart from "absent".
 */
#include "Core/CommandLineOptions.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
// Puts a program name in front because Parse reads options only after argv[0]. The vector is a
// copy, so the caller's list is not changed.
CommandLineOptions Parse(std::vector<const char*> arguments)
{
    arguments.insert(arguments.begin(), "Server");
    return CommandLineOptions::Parse(static_cast<int>(arguments.size()), arguments.data());
}
} // namespace

TEST(CommandLineOptionsTest, OptionsIgnoreCaseAndConsumeTheirValue)
{
    CommandLineOptions options = Parse({"-PORT", "30000", "-maxplayers", "0", "-config", "-noinput", "-BindIP",
                                        "127.0.0.1", "-HttpPort", "abc", "-unknown", "-DISABLEMULTITHREADED"});
    EXPECT_TRUE(options.m_bHasPort);
    EXPECT_EQ(options.m_iPort, 30000);
    EXPECT_TRUE(options.m_bHasMaxPlayers);
    EXPECT_EQ(options.m_iMaxPlayers, 0);
    // "-config" took "-noinput" as its value.
    EXPECT_EQ(options.m_strConfigPath, "-noinput");
    EXPECT_FALSE(options.m_bNoInput);
    EXPECT_EQ(options.m_strBindIP, "127.0.0.1");
    EXPECT_TRUE(options.m_bHasHttpPort);
    // "abc" is not a number, yet the option still counts as given, with port 0.
    EXPECT_EQ(options.m_iHttpPort, 0);
    EXPECT_TRUE(options.m_bHasMultithreaded);
    // The disabling form sets the presence flag and stores false.
    EXPECT_FALSE(options.m_bMultithreaded);
}

TEST(CommandLineOptionsTest, ValueOptionStandingLastChangesNothing)
{
    CommandLineOptions options = Parse({"-dumpdoc", "-multithreaded", "-port"});
    // "-port" with nothing after it leaves the option unset.
    EXPECT_FALSE(options.m_bHasPort);
    EXPECT_TRUE(options.m_bDumpDoc);
    EXPECT_TRUE(options.m_bMultithreaded);
    // The config path keeps its default when the option is not given.
    EXPECT_EQ(options.m_strConfigPath, "server.xml");
    // A 100-character bind address is cut to 63 characters.
    EXPECT_EQ(Parse({"-bindip", std::string(100, 'a').c_str()}).m_strBindIP.size(), 63u);
}

TEST(CommandLineOptionsTest, WorkDirectoryVersionAndHelp)
{
    CommandLineOptions options = Parse({"-WorkDir", "/var/lib/game", "--VERSION"});
    EXPECT_EQ(options.m_strWorkDir, "/var/lib/game");
    EXPECT_TRUE(options.m_bVersion);
    EXPECT_FALSE(options.m_bHelp);
    for (const char* szHelp : {"--help", "-help", "-h"})
        EXPECT_TRUE(Parse({szHelp}).m_bHelp) << szHelp;
    // "-workdir" without a value leaves the directory empty.
    EXPECT_TRUE(Parse({"-workdir"}).m_strWorkDir.empty());
}
