/*
 * Drives a game server end to end to check its /metrics HTTP reply. The reply is off unless the
 * config enables it, must parse with the Prometheus text parser, and its counters must rise as
 * bots join, chat and download a file. ParseMetrics writes each reply into the server's directory
 * and pipes it through python3's prometheus_client parser, giving a map keyed like
 * name{label=value}. Bot joins a named test client. Because the server gathers its figures once a
 * second, the tests poll the endpoint until the expected values appear rather than reading it
 * once.
 */
#include "HttpFetch.h"
#include "ResourceServer.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>

using namespace Orvane3D;

namespace
{
// Every sample as "name{label=value,...}" (labels sorted) with its value, as a standard text-format parser reads
// the reply; empty when the parser refuses it.
std::map<std::string, double> ParseMetrics(ServerProcess& process, const std::string& strBody)
{
    // The command feeds the body to python through stdin from this file, so quotes or newlines in
    // the reply never pass through the shell's quoting.
    process.WriteFile("scrape.txt", strBody);
    // Python prints one "key value" line per sample, such as "gameserver_players{} 2.0". Labels
    // are sorted so their order in the reply does not change the key, and repr(float) gives a
    // value std::stod can read.
    std::string strCommand = "/usr/bin/python3 -c '"
                             "import sys\n"
                             "from prometheus_client.parser import text_string_to_metric_families\n"
                             "for family in text_string_to_metric_families(sys.stdin.read()):\n"
                             "    for s in family.samples:\n"
                             "        labels = \",\".join(k + \"=\" + v for k, v in sorted(s.labels.items()))\n"
                             "        print(s.name + \"{\" + labels + \"} \" + repr(float(s.value)))\n"
                             "' < " +
                             (process.Directory() / "scrape.txt").string();
    std::map<std::string, double> samples;
    // A pipe that cannot be opened yields an empty map, the same result callers get when the
    // parser refuses the reply.
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (pPipe == nullptr)
        return samples;
    std::string strOutput;
    char szBuffer[4096];
    // fread returns 0 only at end of output, so this collects everything python printed.
    for (size_t uRead; (uRead = fread(szBuffer, 1, sizeof(szBuffer), pPipe)) > 0;)
        strOutput.append(szBuffer, uRead);
    // A nonzero exit means python raised, for example on malformed text, so any partial output is
    // discarded rather than half-trusted.
    if (pclose(pPipe) != 0)
        return {};
    std::istringstream lines(strOutput);
    std::string strLine;
    while (std::getline(lines, strLine))
    {
        // The value is the text after the last space; splitting there keeps spaces that may sit
        // inside label values within the key.
        size_t uSpace = strLine.rfind(' ');
        if (uSpace != std::string::npos)
            samples[strLine.substr(0, uSpace)] = std::stod(strLine.substr(uSpace + 1));
    }
    return samples;
}

// Returns nullptr when the join fails, so callers must check before use.
std::unique_ptr<CTestClient> Bot(ResourceServer& server, const std::string& strName)
{
    auto pClient = std::make_unique<CTestClient>();
    CHandshake handshake;
    handshake.m_strName = strName;
    return pClient->Join("127.0.0.1", server.Port(), handshake) ? std::move(pClient) : nullptr;
}

// The handler does nothing, yet running it on each chat charges script time to the resource, which
// the test waits to see as script_seconds_total{resource=chatter} above 0.
constexpr const char* CHAT_SCRIPT = "addEventHandler('OnPlayerChat', function(event, client, text) end)";
} // namespace

// Without a <metrics>true</metrics> setting the endpoint does not exist, so the fetch must answer
// 404.
TEST(MetricsTest, OffByDefault)
{
    ResourceServer server;
    ASSERT_TRUE(server.Start(""));
    EXPECT_EQ(HttpFetch(server.HttpPort(), "/metrics").m_iStatus, 404);
}

TEST(MetricsTest, TheReplyParsesAndItsCountersMoveWhenBotsPlay)
{
    ResourceServer server;
    server.AddLuaResource("chatter", CHAT_SCRIPT);
    // The five bytes of "hello" are what gameserver_http_download_bytes_total must later equal
    // exactly.
    server.Process().WriteFile("htdocs/hello.txt", "hello");
    ASSERT_TRUE(server.Start("<resource src=\"chatter\"/>", "<metrics>true</metrics>"));

    HttpReply first = HttpFetch(server.HttpPort(), "/metrics");
    ASSERT_EQ(first.m_iStatus, 200) << first.m_strHeaders;
    // version=0.0.4 is the Prometheus text exposition format's content type.
    EXPECT_NE(first.m_strHeaders.find("text/plain; version=0.0.4"), std::string::npos) << first.m_strHeaders;
    std::map<std::string, double> before = ParseMetrics(server.Process(), first.m_strBody);
    ASSERT_FALSE(before.empty()) << first.m_strBody;
    // Samples without labels are looked up as "name{}" and the infinite bucket as "le=+Inf",
    // matching the key form ParseMetrics builds.
    for (const char* szSample :
         {"gameserver_players{}", "gameserver_frame_seconds_count{}", "gameserver_frame_seconds_bucket{le=+Inf}",
          "gameserver_frame_phase_seconds_total{phase=network}", "gameserver_frame_phase_seconds_total{phase=web}",
          "gameserver_packets_received_total{}", "gameserver_sent_bytes_total{}", "gameserver_http_downloads_total{}",
          "process_resident_memory_bytes{}"})
        EXPECT_EQ(before.count(szSample), 1u) << szSample << "\n" << first.m_strBody;
    EXPECT_GT(before["process_resident_memory_bytes{}"], 0.0);

    auto pFirst = Bot(server, "First");
    auto pSecond = Bot(server, "Second");
    ASSERT_TRUE(pFirst && pSecond);
    ASSERT_TRUE(pFirst->SendChat("hello there"));
    ASSERT_TRUE(pSecond->SendChat("hello back"));
    // This download is the one the http_downloads and download_bytes counters are expected to
    // record.
    ASSERT_EQ(HttpFetch(server.HttpPort(), "/hello.txt").m_strBody, "hello");

    // The figures are gathered once a second: wait for a reply that shows the bots.
    std::map<std::string, double> after;
    // The predicate also updates pSecond, so both bots' connections are serviced while pFirst
    // waits.
    ASSERT_TRUE(pFirst->WaitFor(
        [&]
        {
            pSecond->Update();
            after = ParseMetrics(server.Process(), HttpFetch(server.HttpPort(), "/metrics").m_strBody);
            // operator[] reads a missing sample as 0, so an absent figure simply keeps the wait
            // going.
            return after["gameserver_players{}"] == 2.0 && after["gameserver_http_downloads_total{}"] >= 1.0 &&
                   after["gameserver_script_seconds_total{resource=chatter}"] > 0.0;
        },
        std::chrono::seconds(20)));
    // Each counter must be strictly higher, because joining and chatting produced traffic and
    // frames since the first scrape.
    for (const char* szCounter :
         {"gameserver_packets_received_total{}", "gameserver_received_bytes_total{}", "gameserver_packets_sent_total{}",
          "gameserver_sent_bytes_total{}", "gameserver_frame_seconds_count{}"})
        EXPECT_GT(after[szCounter], before[szCounter]) << szCounter;
    // Exactly 5, the size of hello.txt, so the repeated /metrics scrapes add nothing to this
    // counter.
    EXPECT_EQ(after["gameserver_http_download_bytes_total{}"], 5.0);
    // Buckets are cumulative and end with every frame.
    EXPECT_LE(after["gameserver_frame_seconds_bucket{le=0.001}"], after["gameserver_frame_seconds_bucket{le=1}"]);
    // The +Inf bucket holds every observed frame, so it must equal the histogram's count.
    EXPECT_EQ(after["gameserver_frame_seconds_bucket{le=+Inf}"], after["gameserver_frame_seconds_count{}"]);
}

// Time spent for a resource goes to that resource alone: its start-up (here from the console, inside a frame) and
// its export when another resource of the same VM calls it; the caller is not charged for the export's time.
TEST(MetricsTest, ScriptTimeGoesToTheResourceThatSpendsIt)
{
    // os.clock measures processor time, so this loop burns about 0.2 s of CPU inside the script.
    constexpr const char* BUSY = "local start = os.clock() while os.clock() - start < 0.2 do end";
    ResourceServer server;
    server.AddLuaResource("slowstart", std::string(BUSY) + "\nprint('slow start done')");
    // Calling lib's export costs the same 0.2 s of busy work, which must be charged to lib.
    server.AddLuaResource("lib", std::string("exportFunction('spin', function() ") + BUSY + " end)");
    // The export is called on the fifth OnProcess event, so the call happens inside a running
    // frame after start-up.
    server.AddLuaResource("caller", R"(
        local frames = 0
        addEventHandler('OnProcess', function()
            frames = frames + 1
            if frames == 5 then
                findResourceByName('lib'):getExport('spin')()
                print('export call done')
            end
        end)
    )",
                          "<dependency src=\"lib\"/>");
    // Only caller is listed; lib comes up as its dependency, and slowstart stays stopped until the
    // console starts it.
    ASSERT_TRUE(server.Start("<resource src=\"caller\"/>", "<metrics>true</metrics>"));
    ASSERT_TRUE(server.Process().WaitForOutput("export call done")) << server.Process().Output();
    ASSERT_TRUE(server.Console("start slowstart", "slow start done")) << server.Process().Output();

    std::map<std::string, double> samples;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls until slowstart's figure reaches 0.2 s or 20 seconds pass; a missing key reads as 0
    // and keeps the loop going.
    while (samples["gameserver_script_seconds_total{resource=slowstart}"] < 0.2 &&
           std::chrono::steady_clock::now() < deadline)
        samples = ParseMetrics(server.Process(), HttpFetch(server.HttpPort(), "/metrics").m_strBody);
    EXPECT_GE(samples["gameserver_script_seconds_total{resource=slowstart}"], 0.2);
    EXPECT_GE(samples["gameserver_script_seconds_total{resource=lib}"], 0.2);
    // Counted for the caller as well, it would hold the export's 200 ms too.
    EXPECT_LT(samples["gameserver_script_seconds_total{resource=caller}"], 0.1);

    // The slow frames name the resource that took the time.
    const std::string strOutput = server.Process().Output() + server.Process().Errors();
    // Each busy resource must be named in a slow-frame log line as the one that took most of the
    // time.
    for (const char* szResource : {"slowstart", "lib"})
        EXPECT_NE(strOutput.find(std::string("most of it in resource '") + szResource + "'"), std::string::npos)
            << szResource << "\n"
            << strOutput;
}
