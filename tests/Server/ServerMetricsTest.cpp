/*
 * Checks that CServerMetrics::Render turns one SFigures snapshot into exposition text: a line per
 * figure, a labelled line per element type and a cumulative frame-time histogram read from a
 * CFrameProfile. Each expected line is looked for as a substring of the whole output.
 */
#include "Admin/ServerMetrics.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane3D;
using namespace std::chrono_literals;

TEST(ServerMetricsTest, ElementsByTypeEscapedLabelsAndCumulativeBuckets)
{
    CFrameProfile profile;
    // Frames of 0.5 ms, 3 ms and 2 s give cumulative bucket counts of 1, 1, 2, 2 and 3, and a sum
    // of 0.0005 + 0.003 + 2 = 2.0035.
    for (auto length : {500us, 3000us, 2000000us})
    {
        profile.BeginFrame(CFrameProfile::Clock::time_point());
        profile.EndFrame(CFrameProfile::Clock::time_point(length));
    }
    CServerMetrics::SFigures figures;
    figures.m_ullPlayers = 3;
    figures.m_ElementsByType = {{"Player", 2}, {"We\"ird\\\nName", 1}};
    figures.m_pFrameProfile = &profile;
    figures.m_Network.m_ullPacketsIn = 7;
    figures.m_ullResidentBytes = 4096;
    figures.m_ullVirtualBytes = 8192;
    const std::string strText = CServerMetrics::Render(figures);
    for (const char* szLine : {
             "gameserver_players 3\n",
             "gameserver_elements{type=\"Player\"} 2\n",
             "gameserver_elements{type=\"We\\\"ird\\\\\\nName\"} 1\n",
             "gameserver_frame_seconds_bucket{le=\"0.001\"} 1\n",
             "gameserver_frame_seconds_bucket{le=\"0.002\"} 1\n",
             "gameserver_frame_seconds_bucket{le=\"0.005\"} 2\n",
             "gameserver_frame_seconds_bucket{le=\"1\"} 2\n",
             "gameserver_frame_seconds_bucket{le=\"+Inf\"} 3\n",
             "gameserver_frame_seconds_count 3\n",
             "gameserver_frame_seconds_sum 2.0035\n",
             "# TYPE gameserver_packets_received_total counter\ngameserver_packets_received_total 7\n",
             "process_resident_memory_bytes 4096\n",
             "process_virtual_memory_bytes 8192\n",
         })
        EXPECT_NE(strText.find(szLine), std::string::npos) << szLine << "\n" << strText;
}
