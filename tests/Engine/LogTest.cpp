#include "Engine/Context.h"
#include "Engine/Error.h"
#include "Engine/LogMute.h"
#include "Engine/OrvaneReference.h"
#include "Engine/UnlimitedStream.h"

#include <gtest/gtest.h>
#include <string>

using namespace Orvane3D;

namespace
{
std::string Contents(CUnlimitedStream* pStream)
{
    return std::string(reinterpret_cast<const char*>(pStream->GetData()), static_cast<size_t>(pStream->GetLength()));
}

const std::string BOM = "\xEF\xBB\xBF";
} // namespace

TEST(FileLogTest, LinesCarryTagAndCrLfAndBannersFrameTheLog)
{
    Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    {
        CFileLog log;
        log.SetTimestampFormat("");
        log.StartLogging(pStream);
        log.WriteToLog(LOG_WARN, "careful");
        log.Print("plain %d", 7);
        log.Close();
    }
    std::string text = Contents(pStream);
    ASSERT_EQ(text.compare(0, BOM.size(), BOM), 0);
    EXPECT_NE(text.find("--------------------- Logging Started ----------------------\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n[WARN]    careful\r\n"), std::string::npos);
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
    EXPECT_NE(Contents(pStream).find("<STAMP> [CRITICAL]x\r\n"), std::string::npos);
}

TEST(ContextTest, OneTrailingLineFeedIsDroppedAndTheConsoleLineIsColoured)
{
    Strong<CUnlimitedStream> pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    Context context;
    context.GetFileLog().SetTimestampFormat("");
    context.GetFileLog().StartLogging(pStream);
    testing::internal::CaptureStdout();
    context.LogError("one\n");
    LogMessage(LOG_INFO, "two\n\n");
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console, "\033[31;1mone\033[0;0m\n\033[32;1mtwo\n\033[0;0m\n");
    std::string text = Contents(pStream);
    EXPECT_NE(text.find("[ERROR]   one\r\n[INFO]    two\n\r\n"), std::string::npos);
    EXPECT_EQ(Context::GetCurrent(), &context);
}

TEST(ErrorTest, SetErrorKeepsTheFirst1023Characters)
{
    std::string longText(2000, 'e');
    EXPECT_FALSE(SetError("%s", longText.c_str()));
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
        LogWarn("dropped");
        {
            CLogMute inner;
            context.LogError("also dropped");
            EXPECT_EQ(inner.GetDroppedCount(), 1u);
        }
        LogWarn("dropped again");
        EXPECT_EQ(outer.GetDroppedCount(), 2u);
    }
    LogWarn("kept");
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console.find("dropped"), std::string::npos);
    EXPECT_NE(console.find("kept"), std::string::npos);
    EXPECT_EQ(Contents(pStream).find("dropped"), std::string::npos);
}
