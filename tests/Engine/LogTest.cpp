/*
 * Exercises the engine's logging. CFileLog writes framed, tagged, CRLF-ended lines to any stream,
 * and Context and the free Log functions send each message both to that file log and to stdout in
 * a plain, colour or JSON format. CLogClientScope changes which client a message carries, and
 * CLogMute decides whether a thread's messages appear at all. The console format is set through a
 * free function and stays set across tests, so the JSON test sets it back before it asserts.
 * Streams are read back through Contents, and one test uses a real temporary file to see when
 * buffered lines reach disk.
 */
#include "Engine/ConsoleLog.h"
#include "Engine/Context.h"
#include "Engine/Error.h"
#include "Engine/LogClientScope.h"
#include "Engine/LogMute.h"
#include "Engine/OrvaneReference.h"
#include "Engine/StandardStream.h"
#include "Engine/UnlimitedStream.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

using namespace Orvane3D;

namespace
{
// Copies exactly GetLength bytes from the stream's buffer, so the result never depends on a
// terminating zero.
std::string Contents(CUnlimitedStream* pStream)
{
    return std::string(reinterpret_cast<const char*>(pStream->GetData()), static_cast<size_t>(pStream->GetLength()));
}

// Every file log is expected to open with these bytes, before the start banner.
const std::string BOM = "\xEF\xBB\xBF";
} // namespace

TEST(FileLogTest, LinesCarryTagAndCrLfAndBannersFrameTheLog)
{
    Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    {
        CFileLog log;
        // An empty format leaves out the timestamp, so each line starts with its tag and the finds
        // below can match whole lines.
        log.SetTimestampFormat("");
        log.StartLogging(pStream);
        log.WriteToLog(LOG_WARN, "careful");
        log.Print("plain %d", 7);
        log.Close();
    }
    std::string text = Contents(pStream);
    ASSERT_EQ(text.compare(0, BOM.size(), BOM), 0);
    EXPECT_NE(text.find("--------------------- Logging Started ----------------------\r\n"), std::string::npos);
    // Tags are padded to a ten-character column: "[WARN]" is six characters, followed by four
    // spaces.
    EXPECT_NE(text.find("\r\n[WARN]    careful\r\n"), std::string::npos);
    // Print writes the formatted text with no tag at all.
    EXPECT_NE(text.find("\r\nplain 7\r\n"), std::string::npos);
    EXPECT_NE(text.find("---------------------- Logging Ended -----------------------\r\n"), std::string::npos);
}

TEST(FileLogTest, TimestampPrecedesEveryLine)
{
    Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    CFileLog log;
    log.SetTimestampFormat("STAMP");
    log.StartLogging(pStream);
    log.WriteToLog(LOG_CRITICAL, "x");
    // The stamp is wrapped in angle brackets and followed by a space; "[CRITICAL]" already fills
    // the ten-character column, so no padding follows it.
    EXPECT_NE(Contents(pStream).find("<STAMP> [CRITICAL]x\r\n"), std::string::npos);
}

TEST(ContextTest, OneTrailingLineFeedIsDroppedAndTheConsoleLineIsColoured)
{
    Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    SetConsoleLogFormat(eConsoleLogFormat::COLOUR);
    Context context;
    context.GetFileLog().SetTimestampFormat("");
    context.GetFileLog().StartLogging(pStream);
    testing::internal::CaptureStdout();
    // The log strips one trailing line feed from each message, so "two\n\n" keeps its second one.
    context.LogError("one\n");
    LogMessage(LOG_INFO, "two\n\n");
    std::string console = testing::internal::GetCapturedStdout();
    // The colour escape wraps the text and the reset comes before the newline the console adds, so
    // the kept line feed of "two\n" sits inside the colour.
    EXPECT_EQ(console, "\033[31;1mone\033[0;0m\n\033[32;1mtwo\n\033[0;0m\n");
    std::string text = Contents(pStream);
    // In the file, the kept line feed of "two" stays and CRLF follows it, giving "two\n\r\n".
    EXPECT_NE(text.find("[ERROR]   one\r\n[INFO]    two\n\r\n"), std::string::npos);
    // Constructing a Context makes it the current one, which is how the free LogMessage call
    // reached this file log.
    EXPECT_EQ(Context::GetCurrent(), &context);
}

TEST(ContextTest, ConsoleLinesFollowTheChosenFormat)
{
    Context context;
    SetConsoleLogFormat(eConsoleLogFormat::PLAIN);
    testing::internal::CaptureStdout();
    LogWarn("plain");
    SetConsoleLogFormat(eConsoleLogFormat::JSON);
    {
        CLogClientScope outer(3);
        // The innermost scope wins, so the JSON line carries client 5, not 3.
        CLogClientScope inner(5);
        LogError("about five");
    }
    Log("about nobody");
    std::string console = testing::internal::GetCapturedStdout();
    // Puts the console back to the text format so later tests see plain or coloured lines again.
    SetConsoleLogFormat(GetTextConsoleLogFormat());
    std::istringstream lines(console);
    std::string strLine;
    ASSERT_TRUE(std::getline(lines, strLine));
    EXPECT_EQ(strLine, "plain");
    ASSERT_TRUE(std::getline(lines, strLine));
    EXPECT_NE(strLine.find(R"("level":"error","text":"about five","client":5})"), std::string::npos) << strLine;
    ASSERT_TRUE(std::getline(lines, strLine));
    // With both scopes gone there is no client field, and GetCurrent below reports -1.
    EXPECT_NE(strLine.find(R"("level":"info","text":"about nobody"})"), std::string::npos) << strLine;
    EXPECT_EQ(CLogClientScope::GetCurrent(), -1);
}

TEST(ConsoleLogTest, JsonLinesEscapeWhatJsonMustAndReplaceBrokenUtf8)
{
    // 123456789 nanoseconds appear as ".123" in the prefix: the fraction is cut to milliseconds,
    // not rounded.
    const timespec time{1700000000, 123456789};
    const std::string prefix = R"({"time":"2023-11-14T22:13:20.123Z","level":)";
    struct Case
    {
        eLogType type;
        std::string text;
        int iClient;
        std::string expected;
    };
    const Case cases[] = {
        {LOG_INFO, "plain", -1, prefix + R"("info","text":"plain"})"},
        {LOG_WARN, "say \"hi\" \\ back", 7, prefix + R"("warn","text":"say \"hi\" \\ back","client":7})"},
        {LOG_NONE,
         "tab\tline\nbell\x07"
         "del\x7f",
         -1, prefix + R"("none","text":"tab\u0009line\u000abell\u0007del\u007f"})"},
        {LOG_CRITICAL, "caf\xC3\xA9 \xFF\xC3", 0,
         prefix + "\"critical\",\"text\":\"caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD\",\"client\":0}"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(FormatJsonLogLine(test.type, test.text.c_str(), time, test.iClient), test.expected + "\n");
}

TEST(FileLogTest, WarningsReachTheFileAtOnceAndTheRestOnFlush)
{
    // Naming the file after the process id keeps parallel test processes from sharing it.
    std::filesystem::path path = std::filesystem::temp_directory_path() / ("filelog-" + std::to_string(getpid()));
    auto contents = [&]
    {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    };
    {
        Strong<CStandardStream> pStream = CStandardStream::Open(path.c_str(), "wb");
        ASSERT_TRUE(pStream);
        CFileLog log;
        log.SetTimestampFormat("");
        log.StartLogging(pStream);
        log.WriteToLog(LOG_INFO, "buffered");
        // Info lines stay buffered, so nothing has reached the file yet.
        EXPECT_EQ(contents().find("buffered"), std::string::npos);
        log.WriteToLog(LOG_WARN, "through");
        // A warning forces out everything buffered before it, in order, together with itself.
        EXPECT_NE(contents().find("buffered\r\n[WARN]    through"), std::string::npos);
        log.WriteToLog(LOG_INFO, "later");
        log.Flush();
        EXPECT_NE(contents().find("later"), std::string::npos);
    }
    // The stream was closed with its scope, so the file can be removed here.
    std::filesystem::remove(path);
}

// The main thread reopens the log (after a rotation) while another thread keeps logging: the log holds the only
// reference to each stream, so a line written to a stream already let go of is a use after free.
TEST(FileLogTest, ReopeningWhileAnotherThreadLogsKeepsEveryLineWhole)
{
    CFileLog log;
    log.SetTimestampFormat("");
    Strong<CUnlimitedStream> pLast;
    std::atomic<bool> bDone{false};
    std::atomic<int> iWritten{0};
    log.StartLogging(Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream()));
    std::thread writer(
        [&]
        {
            while (!bDone)
            {
                log.WriteToLog(LOG_INFO, "from the web thread");
                ++iWritten;
            }
        });
    // Waits until the writer has logged once, so that the reopen loop really races with it.
    while (iWritten == 0)
        std::this_thread::yield();
    for (int i = 0; i < 20000; ++i)
    {
        // Close writes the end banner and drops the stream, and StartLogging hands in a fresh one;
        // this repeats twenty thousand times while the writer runs.
        log.Close();
        log.StartLogging(Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream()));
    }
    // The test keeps its own reference to this stream, so its contents can still be read after the
    // log's Close lets it go.
    pLast = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    while (iWritten < 100)
        std::this_thread::yield();
    log.StartLogging(pLast);
    // Gives the writer time to land some lines in the final stream before it stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bDone = true;
    writer.join();
    log.Close();
    std::string text = Contents(pLast);
    EXPECT_NE(text.find("---------------------- Logging Ended -----------------------\r\n"), std::string::npos);
    // Whole lines only: every line written between the banners is the writer's.
    size_t uiStart = text.find("Logging Started");
    ASSERT_NE(uiStart, std::string::npos);
    std::istringstream lines(text.substr(uiStart));
    std::string line;
    while (std::getline(lines, line))
    {
        // Skips the banners and the header lines the log writes after the start banner, which
        // begin with these words.
        if (line.rfind("-", 0) == 0 || line.find("Logging") != std::string::npos || line.rfind("Orvane", 0) == 0 ||
            line.rfind("Platform", 0) == 0 || line.rfind("Linux", 0) == 0)
            continue;
        // getline splits on the line feed only, so each line keeps its carriage return.
        EXPECT_EQ(line, "[INFO]    from the web thread\r");
    }
}

TEST(ErrorTest, SetErrorKeepsTheFirst1023Characters)
{
    std::string longText(2000, 'e');
    // SetError returns false so that a failing function can return its result directly.
    EXPECT_FALSE(SetError("%s", longText.c_str()));
    // Longer text is cut to 1023 characters, which leaves room for the terminator.
    EXPECT_EQ(std::string(g_szError), longText.substr(0, 1023));
}

TEST(ContextTest, AMutedThreadWritesNothingAndCountsWhatItDropped)
{
    Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    Context context;
    context.GetFileLog().SetTimestampFormat("");
    context.GetFileLog().StartLogging(pStream);
    testing::internal::CaptureStdout();
    {
        CLogMute outer;
        // Dropped and counted by the outer mute.
        LogWarn("dropped");
        {
            CLogMute inner;
            context.LogError("also dropped");
            // While the inner mute lives, only it counts drops.
            EXPECT_EQ(inner.GetDroppedCount(), 1u);
        }
        LogWarn("dropped again");
        // Two drops: "dropped" and "dropped again"; the message sent under the inner mute was
        // counted there instead.
        EXPECT_EQ(outer.GetDroppedCount(), 2u);
    }
    // With both mutes gone, messages reach the console again.
    LogWarn("kept");
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console.find("dropped"), std::string::npos);
    EXPECT_NE(console.find("kept"), std::string::npos);
    // Muted messages are kept out of the file log as well as the console.
    EXPECT_EQ(Contents(pStream).find("dropped"), std::string::npos);
}
