/*
 * Runs the server binary with a given server.xml and arguments, then checks whether startup
 * proceeds, the exit code and an expected line. RunCase treats the "Multithreading:" line as proof
 * that the configuration was accepted, then quits and expects exit code 0. A refused configuration
 * must show the key prompt, exit with 1 after a key, and never print the starting line. The second
 * test runs a copied binary with a dated log path, stops it with SIGINT, and reads the log file it
 * wrote.
 */
#include "ServerProcess.h"

#include <csignal>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace
{
// One row of the table: the file text, extra command-line arguments, whether the server should get
// past configuration, and an optional line to find.
struct ConfigCase
{
    const char* name;
    std::string config;
    std::vector<std::string> arguments;
    bool starts;
    const char* message; // a line the server must print, or null
};

// Wraps a body in the server root element; the "root only" and "not xml" rows skip it on purpose.
std::string Config(const std::string& strBody)
{
    return "<server>" + strBody + "</server>";
}

void RunCase(const ConfigCase& c)
{
    SCOPED_TRACE(c.name);
    ServerProcess server;
    server.WriteFile("server.xml", c.config);
    // The process must launch even for refused configurations; refusal shows up only in the output
    // and the exit code.
    ASSERT_TRUE(server.Start(c.arguments));
    if (c.starts)
    {
        ASSERT_TRUE(server.WaitForOutput("Multithreading:")) << server.Output();
        server.WriteInput("quit\n");
        EXPECT_EQ(server.WaitForExit(), 0) << server.Output();
    }
    else
    {
        ASSERT_TRUE(server.WaitForOutput("Press any key to continue ...")) << server.Output();
        server.WriteInput("k");
        EXPECT_EQ(server.WaitForExit(), 1) << server.Output();
        // A refused configuration must stop before the starting line, proving it failed during
        // configuration and not later.
        EXPECT_EQ(server.Output().find("Server is starting..."), std::string::npos) << server.Output();
    }
    // The message is checked in both outcomes, since warnings such as the syncmethod fallback
    // appear on servers that do start.
    if (c.message != nullptr)
    {
        EXPECT_NE(server.Output().find(c.message), std::string::npos) << server.Output();
    }
}
} // namespace

TEST(ConfigurationTest, LimitsAndMessages)
{
    const char* const MAX_HIGH = "The max players should not be set to anything more than 127!";
    const char* const STREAM =
        "The streaminterval must be greater than or equal to 500 and less than or equal to 5000!";
    // The rows bracket each limit: maxplayers 127 starts while 128 is refused, and streaminterval
    // 500 and 5000 start while 499 and 5001 are refused. 4294967297 is 2^32 + 1, which would read
    // as 1 if cut to 32 bits, yet it must still be refused as too high. A command-line maxplayers
    // of 200 gets the same refusal as the file value. Only the lowercase rcon true with the
    // clashing port is refused. A netthreads value outside 0 to 8 falls back to 1, and a
    // command-line switch overrides the file.
    const ConfigCase cases[] = {
        {"root only", "<config/>", {}, true, nullptr},
        {"not xml", "this is not a configuration", {}, false, "I can't start because server.xml failed to parse..."},
        {"maxplayers 0", Config("<maxplayers>0</maxplayers>"), {}, false, "The max players should at least be 1!"},
        {"maxplayers 128", Config("<maxplayers>128</maxplayers>"), {}, false, MAX_HIGH},
        {"maxplayers huge", Config("<maxplayers>4294967297</maxplayers>"), {}, false, MAX_HIGH},
        {"maxplayers 127", Config("<maxplayers>127</maxplayers>"), {}, true, nullptr},
        {"maxplayers empty", Config("<maxplayers></maxplayers>"), {}, true, nullptr},
        {"command-line maxplayers", Config(""), {"-maxplayers", "200"}, false, MAX_HIGH},
        {"rcon ports equal",
         Config("<rcon>true</rcon><rconport>22000</rconport>"),
         {},
         false,
         "The rconport and httpport cannot match!"},
        {"rcon off ports equal", Config("<rcon>false</rcon><rconport>22000</rconport>"), {}, true, nullptr},
        {"rcon TRUE is the default", Config("<rcon>TRUE</rcon><rconport>22000</rconport>"), {}, true, nullptr},
        {"streaminterval 499", Config("<streaminterval>499</streaminterval>"), {}, false, STREAM},
        {"streaminterval 5001", Config("<streaminterval>5001</streaminterval>"), {}, false, STREAM},
        {"streaminterval 500", Config("<streaminterval>500</streaminterval>"), {}, true, nullptr},
        {"streaminterval 5000", Config("<streaminterval>5000</streaminterval>"), {}, true, nullptr},
        {"bad syncmethod",
         Config("<syncmethod>sometimes</syncmethod>"),
         {},
         true,
         "Invalid syncmethod specified, using interval!"},
        {"bad syncpriority",
         Config("<syncpacketpriority>urgent</syncpacketpriority>"),
         {},
         true,
         "Invalid syncpriority specified, using low!"},
        {"cvar without name", Config("<cvar value=\"1\"/>"), {}, true, "CVar in config without name attribute!"},
        {"cvar without value",
         Config("<cvar name=\"speed\"/>"),
         {},
         true,
         "CVar speed in config without value attribute!"},
        {"rule without name", Config("<rule value=\"x\"/>"), {}, true, "Rule in config without name attribute!"},
        {"rule without value",
         Config("<rule name=\"mode\"/>"),
         {},
         true,
         "Rule mode in config without value attribute!"},
        {"anticheat file without path",
         Config("<anticheat><file src=\"a\"/></anticheat>"),
         {},
         true,
         "Anticheat file in config without path attribute!"},
        {"anticheat file without src",
         Config("<anticheat><file path=\"x.dll\"/></anticheat>"),
         {},
         true,
         "Anticheat file x.dll in config without src attribute!"},
        {"multithreading off", Config("<multithreaded>0</multithreaded>"), {}, true, "Multithreading: disabled"},
        {"netthreads 9",
         Config("<netthreads>9</netthreads>"),
         {},
         true,
         "Invalid netthreads specified (0 to 8), using 1!"},
        {"netthreads 2", Config("<netthreads>2</netthreads>"), {}, true, "Network threads: 2, sharing port"},
        {"command line over the file",
         Config("<multithreaded>0</multithreaded>"),
         {"-multithreaded"},
         true,
         "Multithreading: enabled"},
    };
    for (const ConfigCase& c : cases)
        RunCase(c);
}

TEST(ConfigurationTest, LogFileNextToTheExecutableGetsStampedTaggedLines)
{
    // The copied binary makes the relative log path resolve inside the server's directory.
    // -noinput keeps the console idle, so SIGINT is what stops the server, with exit code 0.
    ServerProcess server(true);
    server.WriteFile("server.xml", Config("<logpath>logs/%Y-test.log</logpath><logtimestamp>[%Y]</logtimestamp>"
                                          "<syncmethod>bogus</syncmethod>"));
    ASSERT_TRUE(server.Start({"-noinput"}));
    ASSERT_TRUE(server.WaitForOutput("Multithreading:")) << server.Output();
    server.Signal(SIGINT);
    ASSERT_EQ(server.WaitForExit(), 0) << server.Output();

    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    // %Y in both the path and the timestamp expands to the local year, so the expected file name
    // and line prefix are built the same way.
    std::string year = std::to_string(1900 + local.tm_year);
    std::ifstream file(server.Directory() / "logs" / (year + "-test.log"), std::ios::binary);
    ASSERT_TRUE(file.good());
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Log lines end in CRLF, the timestamp sits inside angle brackets, and the level tag is padded
    // before the message.
    EXPECT_NE(text.find("--------------------- Logging Started ----------------------\r\n"), std::string::npos);
    EXPECT_NE(text.find("<[" + year + "]> [ERROR]   Invalid syncmethod specified, using interval!\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<[" + year + "]> [INFO]    Server shutting down...\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("---------------------- Logging Ended -----------------------\r\n"), std::string::npos);
}
