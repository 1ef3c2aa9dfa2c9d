#include "TestClient/BotMovement.h"
#include "TestClient/HttpGet.h"
#include "TestClient/LatencyHistogram.h"
#include "TestClient/LoadBot.h"
#include "TestClient/MetricsSnapshot.h"
#include "TestClient/TickSchedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace Orvane3D;

namespace
{
using namespace std::chrono_literals;

struct SMovementCase
{
    const char* m_szName;
    CBotMovement::EMode m_eMode;
    float m_fSize;
};
} // namespace

// Every point of every walk stays in its region, over short frames and over steps long enough to pass several
// waypoints at once, and the walk does cover ground at its speed.
TEST(BotMovement, WalksStayInsideTheirRegion)
{
    const CVector3D spawn{1200.0f, -850.0f, 15.0f};
    const SMovementCase cases[] = {
        {"disc", CBotMovement::EMode::DISC, 20.0f},
        {"small disc", CBotMovement::EMode::DISC, 0.5f},
        {"spread", CBotMovement::EMode::SPREAD, 1500.0f},
    };
    for (const SMovementCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.m_szName);
        for (uint32_t uiSeed = 1; uiSeed <= 20; ++uiSeed)
        {
            CBotMovement movement(testCase.m_eMode, testCase.m_fSize, 5.0f, uiSeed);
            movement.Start(spawn);
            ASSERT_TRUE(movement.Contains(movement.GetPosition()));
            double dTravelled = 0.0;
            for (int i = 0; i < 2000; ++i)
            {
                CVector3D before = movement.GetPosition();
                movement.Advance(i % 100 == 99 ? 30.0 : 0.03);
                ASSERT_TRUE(movement.Contains(movement.GetPosition())) << "seed " << uiSeed << ", step " << i;
                EXPECT_EQ(movement.GetPosition().z, spawn.z);
                dTravelled += std::hypot(movement.GetPosition().x - before.x, movement.GetPosition().y - before.y);
            }
            EXPECT_GT(dTravelled, 0.0);
        }
    }
    // Spread bots start at different places, not all on the spawn point.
    std::set<std::pair<float, float>> starts;
    for (uint32_t uiSeed = 1; uiSeed <= 20; ++uiSeed)
    {
        CBotMovement movement(CBotMovement::EMode::SPREAD, 1500.0f, 5.0f, uiSeed);
        movement.Start(spawn);
        starts.emplace(movement.GetPosition().x, movement.GetPosition().y);
    }
    EXPECT_EQ(starts.size(), 20u);
    // A short step moves the bot by its speed times the time, along its heading.
    CBotMovement movement(CBotMovement::EMode::DISC, 1000.0f, 5.0f, 7);
    movement.Start(spawn);
    CVector3D before = movement.GetPosition();
    movement.Advance(0.1);
    EXPECT_NEAR(std::hypot(movement.GetPosition().x - before.x, movement.GetPosition().y - before.y), 0.5, 1e-3);
    EXPECT_NEAR(std::atan2(movement.GetVelocity().y, movement.GetVelocity().x), movement.GetHeading(), 1e-4);
}

// A bot that falls behind sends one line at once and skips the ones it missed, instead of a burst.
TEST(TickSchedule, SkipsMissedTicksInsteadOfCatchingUp)
{
    const auto start = CTickSchedule::Clock::time_point{} + 1h;
    CTickSchedule schedule(1000ms, start);
    EXPECT_FALSE(schedule.Take(start - 1ms));
    EXPECT_TRUE(schedule.Take(start));
    EXPECT_FALSE(schedule.Take(start + 999ms));
    EXPECT_TRUE(schedule.Take(start + 1000ms));
    EXPECT_EQ(schedule.GetSkipped(), 0u);

    // 3.5 periods late: one tick now, three skipped, the next on the old grid after now.
    EXPECT_TRUE(schedule.Take(start + 4500ms));
    EXPECT_EQ(schedule.GetSkipped(), 2u);
    EXPECT_FALSE(schedule.Take(start + 4600ms));
    EXPECT_EQ(schedule.GetNext(), start + 5000ms);
    EXPECT_TRUE(schedule.Take(start + 5000ms));

    CTickSchedule never;
    EXPECT_FALSE(never.Take(start + 100h));
}

TEST(LatencyHistogram, PercentilesAreWithinABucketAndMerge)
{
    CLatencyHistogram empty;
    EXPECT_EQ(empty.GetPercentile(0.99), 0.0);
    EXPECT_EQ(empty.GetMax(), 0.0);

    CLatencyHistogram odd;
    CLatencyHistogram even;
    for (int i = 1; i <= 1000; ++i)
        (i % 2 == 0 ? even : odd).Add(i * 0.1);
    CLatencyHistogram all = odd;
    all.Merge(even);
    EXPECT_EQ(all.GetCount(), 1000u);
    // The k-th smallest of 1000 values 0.1 apart, for the fractions asked.
    for (auto [dFraction, dExpected] : {std::pair{0.5, 50.0}, {0.9, 90.0}, {0.99, 99.0}, {0.001, 0.1}})
        EXPECT_NEAR(all.GetPercentile(dFraction), dExpected, dExpected * 0.0101) << dFraction;
    EXPECT_DOUBLE_EQ(all.GetPercentile(1.0), 100.0);
    EXPECT_DOUBLE_EQ(all.GetMax(), 100.0);
    EXPECT_DOUBLE_EQ(all.GetMin(), 0.1);
    EXPECT_NEAR(all.GetMean(), 50.05, 1e-9);

    // Values outside the buckets' range are still counted, at its ends; the extremes stay exact.
    CLatencyHistogram extremes;
    extremes.Add(0.0);
    extremes.Add(-3.0);
    extremes.Add(1e12);
    extremes.Add(std::nan(""));
    EXPECT_EQ(extremes.GetCount(), 3u);
    EXPECT_LE(extremes.GetPercentile(0.5), CLatencyHistogram::MIN_MS);
    EXPECT_EQ(extremes.GetPercentile(0.9), 1e12);
    EXPECT_EQ(extremes.GetPercentile(1.0), 1e12);
}

TEST(LoadBot, ParsesOnlyWellFormedProbeMarks)
{
    using Probe = std::optional<std::pair<uint32_t, uint64_t>>;
    EXPECT_EQ(CLoadBot::ParseProbe("Bot3: ping #2:17"), (Probe{{2, 17}}));
    EXPECT_EQ(CLoadBot::ParseProbe("a # in the text #0:1"), (Probe{{0, 1}}));
    for (const char* szText : {"ping", "ping #", "ping #2", "ping #2:", "ping #2:x", "ping #2:5 ", "ping #-1:5",
                               "ping #:5", "ping #99999999999:1"})
        EXPECT_EQ(CLoadBot::ParseProbe(szText), std::nullopt) << szText;
}

// A scrape as the server writes it, with the odd things the text format allows: labels holding quotes, braces and
// spaces, timestamps, comments, and a few broken lines that are skipped.
TEST(MetricsSnapshot, ReadsSeriesAndHistogramsBetweenTwoScrapes)
{
    const std::string strBefore = "# HELP x_frame_seconds Frames.\n"
                                  "# TYPE x_frame_seconds histogram\n"
                                  "x_frame_seconds_bucket{le=\"0.001\"} 100\n"
                                  "x_frame_seconds_bucket{le=\"0.005\"} 100\n"
                                  "x_frame_seconds_bucket{le=\"+Inf\"} 100\n"
                                  "x_sent_total 1000 1700000000000\n"
                                  "x_elements{type=\"a \\\"}\\\" b\"} 2\n"
                                  "x_elements{type=\"Vehicle\"} 3\r\n"
                                  "broken{le=\"1\" 5\n"
                                  "no_value\n"
                                  "x_bad 12abc\n";
    CMetricsSnapshot before = CMetricsSnapshot::Parse(strBefore);
    EXPECT_EQ(before.GetSkippedLines(), 3u);
    EXPECT_EQ(before.Get("x_sent_total"), 1000.0);
    EXPECT_EQ(before.Get("x_elements{type=\"a \\\"}\\\" b\"}"), 2.0);
    EXPECT_EQ(before.Sum("x_elements"), 5.0);
    EXPECT_EQ(before.Sum("x_element"), std::nullopt);

    // Between the scrapes: 90 frames up to 1 ms, 9 up to 5 ms, 1 beyond.
    CMetricsSnapshot after = CMetricsSnapshot::Parse("x_frame_seconds_bucket{le=\"0.001\"} 190\n"
                                                     "x_frame_seconds_bucket{le=\"0.005\"} 199\n"
                                                     "x_frame_seconds_bucket{le=\"+Inf\"} 200\n");
    auto quantile = [&](double dQuantile) { return after.HistogramQuantile("x_frame_seconds", before, dQuantile); };
    ASSERT_TRUE(quantile(0.5));
    EXPECT_EQ(quantile(0.5)->m_dBound, 0.001);
    EXPECT_FALSE(quantile(0.5)->m_bAbove);
    EXPECT_EQ(quantile(0.9)->m_dBound, 0.001);
    EXPECT_EQ(quantile(0.91)->m_dBound, 0.005);
    EXPECT_EQ(quantile(0.99)->m_dBound, 0.005);
    EXPECT_TRUE(quantile(1.0)->m_bAbove);
    EXPECT_EQ(quantile(1.0)->m_dBound, 0.005);
    // No frames in between, or no such histogram: no answer.
    EXPECT_FALSE(before.HistogramQuantile("x_frame_seconds", before, 0.5));
    EXPECT_FALSE(after.HistogramQuantile("y", before, 0.5));
}

TEST(HttpGet, TakesOnlyWholeAnswersOfPlainAddresses)
{
    auto url = CHttpGet::ParseUrl("http://127.0.0.1:22005/metrics");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->m_strHost, "127.0.0.1");
    EXPECT_EQ(url->m_usPort, 22005);
    EXPECT_EQ(url->m_strPath, "/metrics");
    EXPECT_EQ(CHttpGet::ParseUrl("http://localhost")->m_strPath, "/");
    for (const char* szUrl : {"https://127.0.0.1/metrics", "http://:80/", "http://host:0/", "http://host:70000/",
                              "http://host:8x/", "http://host/a b", "127.0.0.1:80"})
        EXPECT_FALSE(CHttpGet::ParseUrl(szUrl)) << szUrl;

    std::string strError;
    EXPECT_EQ(CHttpGet::ParseResponse("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", strError), "hello");
    EXPECT_EQ(CHttpGet::ParseResponse("HTTP/1.0 200 OK\r\n\r\nuntil closed", strError), "until closed");
    for (const char* szResponse :
         {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello",
          "HTTP/1.1 200 OK\r\ncontent-length: 5x\r\n\r\nhello",
          "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
          "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", "SSH-2.0\r\n\r\n"})
    {
        strError.clear();
        EXPECT_FALSE(CHttpGet::ParseResponse(szResponse, strError)) << szResponse;
        EXPECT_FALSE(strError.empty());
    }
}
