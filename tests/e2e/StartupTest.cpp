/*
 * Checks start-up and the console loop of the server binary, run through ServerProcess: the
 * missing-configuration path and its key pause, the quit and exit commands, console command
 * dispatch and its errors, SIGINT handling, and commands read from commandline.txt. Tests that
 * need a running server write a minimal server.xml and wait for the multithreading line before
 * sending input. They end with a shutdown that ExpectCleanShutdown checks.
 */
#include "ServerProcess.h"

#include <csignal>
#include <gtest/gtest.h>

namespace
{
const char* const MINIMAL_CONFIG = "<server/>\n";
const char* const NOT_RECOGNIZED = "is not recognized as an internal or external command, operable program or batch "
                                   "file.";

// The process must have exited before the status is read, so a hang fails with the output instead
// of dereferencing an empty optional.
void ExpectCleanShutdown(ServerProcess& server)
{
    auto status = server.WaitForExit();
    ASSERT_TRUE(status.has_value()) << server.Output();
    EXPECT_EQ(*status, 0) << server.Output() << server.Errors();
    EXPECT_NE(server.Output().find("Server shutting down..."), std::string::npos) << server.Output();
}
} // namespace

TEST(StartupTest, MissingConfigurationTakesTheFailureExitAfterOneKey)
{
    // No arguments, a named missing file and the option in upper case all end with the same
    // message naming server.xml.
    const std::vector<std::string> cases[] = {{}, {"-config", "missing.xml"}, {"-CONFIG", "other.xml"}};
    for (const auto& arguments : cases)
    {
        ServerProcess server;
        ASSERT_TRUE(server.Start(arguments));
        ASSERT_TRUE(server.WaitForOutput("Press any key to continue ...")) << server.Output();
        EXPECT_NE(server.Output().find("I can't start because server.xml doesn't exist..."), std::string::npos);
        // It waits for the key before leaving.
        EXPECT_FALSE(server.WaitForExit(std::chrono::milliseconds(300)).has_value());
        server.WriteInput("k");
        EXPECT_EQ(server.WaitForExit(), 1);
    }
}

TEST(StartupTest, QuitAndExitEndTheLoopSilently)
{
    for (const char* command : {"quit\n", "EXIT\n"})
    {
        ServerProcess server;
        server.WriteFile("server.xml", MINIMAL_CONFIG);
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(server.WaitForOutput("Multithreading: enabled")) << server.Output();
        server.WriteInput(command);
        ExpectCleanShutdown(server);
        // Neither word may fall through to the not-recognized error, and "EXIT" shows the match
        // ignores case.
        EXPECT_EQ(server.Output().find(NOT_RECOGNIZED), std::string::npos) << server.Output();
    }
}

TEST(StartupTest, ConsoleCommandsRunAndUnknownOnesAreReported)
{
    ServerProcess server;
    server.WriteFile("server.xml", MINIMAL_CONFIG);
    ASSERT_TRUE(server.Start({"-disablemultithreaded"}));
    ASSERT_TRUE(server.WaitForOutput("Multithreading: disabled")) << server.Output();
    // The 300-character line is sent first and must be dropped silently, while the "say" after it
    // still runs, so reading recovers after an over-long line.
    server.WriteInput(std::string(300, 'a') + "\n");
    server.WriteInput("say hello there\n");
    ASSERT_TRUE(server.WaitForOutput("Console: hello there")) << server.Output();
    server.WriteInput("frobnicate now\n");
    // The error names only the command word, without its arguments.
    ASSERT_TRUE(server.WaitForOutput("'frobnicate' " + std::string(NOT_RECOGNIZED))) << server.Output();
    // The over-long line was dropped without a message.
    EXPECT_EQ(server.Output().find("'aaa"), std::string::npos);
    server.WriteInput("quit\n");
    ExpectCleanShutdown(server);
}

TEST(StartupTest, FirstInterruptEndsTheLoopAndASecondDoesNothing)
{
    ServerProcess server;
    server.WriteFile("server.xml", MINIMAL_CONFIG);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitForOutput("Multithreading: enabled"));
    // Closed input leaves the server running.
    server.CloseInput();
    EXPECT_FALSE(server.WaitForExit(std::chrono::milliseconds(1500)).has_value());
    server.Signal(SIGINT);
    // Two SIGINTs in a row must still give one clean shutdown with exit 0.
    server.Signal(SIGINT);
    ExpectCleanShutdown(server);
}

TEST(StartupTest, CommandLineFileRunsEveryCompleteLine)
{
    ServerProcess server(true);
    server.WriteFile("server.xml", MINIMAL_CONFIG);
    // Lines end in CRLF or LF. Lines starting with a slash are commands, and the last line has no
    // terminator.
    server.WriteFile("commandline.txt", "/first one\r\nplain chat\n/second\n/unterminated");
    ASSERT_TRUE(server.Start({"-noinput"}));
    // "second" is the last complete command, so once its error appears, every earlier line has
    // been handled.
    ASSERT_TRUE(server.WaitForOutput("'second' " + std::string(NOT_RECOGNIZED))) << server.Output();
    std::string output = server.Output();
    EXPECT_NE(output.find("'first' " + std::string(NOT_RECOGNIZED)), std::string::npos) << output;
    // A line without a slash is chat without a client, which sends nothing; the last line has no line feed.
    EXPECT_EQ(output.find("plain chat"), std::string::npos) << output;
    EXPECT_EQ(output.find("unterminated"), std::string::npos) << output;
    server.Signal(SIGINT);
    ExpectCleanShutdown(server);
}
