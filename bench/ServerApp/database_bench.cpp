// Script database calls against a playing server: a Lua resource issues simple SQLite queries at 10,000 per second
// while bots join and chat, and the frames of the main loop are timed. The same run without queries is the baseline;
// the figures are the frame p99 of both, their ratio (target: at most 1.2) and the median query round trip, from the
// script's call to its callback.
#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedNamespace.h"
#include "Game/GTAServer.h"
#include "Scripting/Resource.h"
#include "TestClient/TestClient.h"
#include "support/FreePort.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane3D;
namespace fs = std::filesystem;

namespace
{
using Clock = std::chrono::steady_clock;

// Each bot joins from its own thread before the measured window opens; a bot that fails to join is
// left out rather than retried.
constexpr int BOTS = 16;
constexpr auto RUN_TIME = std::chrono::seconds(10);
// The main loop's pacing with players in.
constexpr auto FRAME_PACING = std::chrono::milliseconds(5);
constexpr int QUERIES_PER_SECOND = 10000;

// Filled by benchRecord from the script's query callbacks and cleared at the start of each Run, so
// every run reports only its own round trips.
std::vector<double> g_RoundTrips;

// Returns steady-clock milliseconds since that clock's epoch; only differences between two calls
// mean anything, which is how the script uses them.
bool FunctionBenchNow(CNativeState* pState, int, void*)
{
    pState->ReturnDouble(std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count());
    return true;
}

// Takes one number, the round trip in milliseconds; a non-number argument fails the call and
// records nothing.
bool FunctionBenchRecord(CNativeState* pState, int, void*)
{
    double dMs = 0.0;
    if (!pState->CheckNumber(0, dMs))
        return false;
    g_RoundTrips.push_back(dMs);
    return true;
}

// Keeps the issue rate whatever the frame rate: each tick issues what the time since the last one calls for.
const char* SCRIPT = R"(
    local rate = tonumber(thisResource.name:match('%d+$')) or 0
    local last = benchNow()
    local owed = 0
    setInterval(function()
        local now = benchNow()
        owed = owed + rate * (now - last) / 1000
        last = now
        while owed >= 1 do
            owed = owed - 1
            local sent = benchNow()
            db.query('SELECT ? AS v', {7}, function(err, result)
                if not err then benchRecord(benchNow() - sent) end
            end)
        end
    end, 10)
)";

// Takes the samples by value so the caller's order is kept. The index is fraction times count,
// clamped to the last sample: 1000 frames at 0.99 give index 990, a single sample at 0.5 gives
// index 0. No samples yields -1.
double Percentile(std::vector<double> samples, double dFraction)
{
    if (samples.empty())
        return -1.0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, static_cast<size_t>(dFraction * static_cast<double>(samples.size())))];
}

// The -1 defaults and zero counts stay when a run fails before its loop; main tells failure apart
// by a frame count of 0.
struct SRun
{
    double m_dFrameP99Ms = -1.0;
    double m_dFrameMedianMs = -1.0;
    size_t m_uiFrames = 0;
    size_t m_uiQueries = 0;
    double m_dRoundTripMedianMs = -1.0;
};

SRun Run(const fs::path& directory, int iQueriesPerSecond)
{
    SRun run;
    g_RoundTrips.clear();
    // The script reads its query rate from the trailing digits of this name: "dbbench10000" gives
    // 10000, "dbbench0" gives 0, so the baseline resource never queries.
    const std::string strResource = "dbbench" + std::to_string(iQueriesPerSecond);
    fs::create_directories(directory / "resources" / strResource);
    std::ofstream(directory / "resources" / strResource / "meta.xml")
        << "<meta><script src=\"main.lua\" type=\"server\" language=\"lua\"/></meta>";
    std::ofstream(directory / "resources" / strResource / "main.lua") << SCRIPT;

    CGTAServer server;
    server.m_bHTTPServer = false;
    // Each rate gets its own database file, so the two runs never share one.
    server.m_strDatabase = "sqlite:" + (directory / (strResource + ".db")).string();
    ReflectedNamespace* pGlobal = server.GetScripting().GetGlobal();
    // Both functions are registered before the resource starts, because the script calls benchNow
    // at its top level when it loads.
    pGlobal->RegisterFunction("benchNow", "", FunctionBenchNow, nullptr);
    pGlobal->RegisterFunction("benchRecord", "f", FunctionBenchRecord, nullptr);
    server.m_usPort = FindFreeLoopbackPort();
    // Any setup failure returns a run with no frames.
    if (server.m_usPort == 0 || !server.GetScripting().DefineAllClasses() || !server.StartServer())
        return run;
    server.GetResourceMgr().RefreshResources(false);
    CResource* pResource = server.GetResourceMgr().FindResourceByName(strResource.c_str());
    if (pResource == nullptr || !pResource->Start())
        return run;

    std::atomic<bool> bStop{false};
    // Chat goes out every 20 ticks of about 5 ms, roughly every 100 ms per bot; the clients are
    // destroyed when this thread ends.
    std::thread bots(
        [&]
        {
            std::vector<std::unique_ptr<CTestClient>> clients;
            for (int i = 0; i < BOTS && !bStop; i++)
            {
                auto pClient = std::make_unique<CTestClient>();
                CHandshake handshake;
                handshake.m_strName = "Bot" + std::to_string(i);
                if (pClient->Join("127.0.0.1", server.m_usPort, handshake))
                    clients.push_back(std::move(pClient));
            }
            int iTick = 0;
            while (!bStop)
            {
                for (auto& pClient : clients)
                {
                    if (iTick % 20 == 0)
                        pClient->SendChat("hello");
                    pClient->Update();
                }
                iTick++;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });

    std::vector<double> frames;
    // The first second lets the bots join; the frames after it are measured.
    const auto measureFrom = Clock::now() + std::chrono::seconds(1);
    const auto end = measureFrom + RUN_TIME;
    while (Clock::now() < end)
    {
        const auto start = Clock::now();
        server.RunFrame();
        const auto finished = Clock::now();
        // Frames that start during the first second run but are not kept.
        if (start >= measureFrom)
            frames.push_back(std::chrono::duration<double, std::milli>(finished - start).count());
        // A frame longer than the pacing makes this return at once, so slow frames run back to
        // back.
        std::this_thread::sleep_until(start + FRAME_PACING);
    }
    // The bots stop and are joined before the results are taken and before the server is asked to
    // quit.
    bStop = true;
    bots.join();
    run.m_uiFrames = frames.size();
    run.m_dFrameP99Ms = Percentile(frames, 0.99);
    run.m_dFrameMedianMs = Percentile(frames, 0.5);
    // Counts every answered query of the run, including those issued during the first second.
    run.m_uiQueries = g_RoundTrips.size();
    run.m_dRoundTripMedianMs = Percentile(g_RoundTrips, 0.5);
    server.RequestQuit();
    return run;
}
} // namespace

int main()
{
    Context context;
    // The process id keeps concurrent runs from sharing a directory.
    fs::path directory = fs::temp_directory_path() / ("dbbench-" + std::to_string(getpid()));
    fs::create_directories(directory);
    // Run writes its resources and database files under this directory, which is mounted before
    // either server is created.
    context.GetFileSystem()->Mount(directory.string());

    // The baseline runs first; both runs use the same directory but separate resources and
    // database files.
    SRun baseline = Run(directory, 0);
    SRun loaded = Run(directory, QUERIES_PER_SECOND);
    // The directory is removed before the results are checked, so a failed run leaves nothing
    // behind.
    fs::remove_all(directory);
    if (baseline.m_uiFrames == 0 || loaded.m_uiFrames == 0)
    {
        fprintf(stderr, "the server could not be started\n");
        return 1;
    }
    printf("without queries: %zu frames, median %.3f ms, p99 %.3f ms\n", baseline.m_uiFrames, baseline.m_dFrameMedianMs,
           baseline.m_dFrameP99Ms);
    // The query rate divides by the ten-second measured window.
    printf("with %d queries/s: %zu frames, median %.3f ms, p99 %.3f ms; %zu queries answered (%.0f/s), round trip "
           "median %.3f ms\n",
           QUERIES_PER_SECOND, loaded.m_uiFrames, loaded.m_dFrameMedianMs, loaded.m_dFrameP99Ms, loaded.m_uiQueries,
           static_cast<double>(loaded.m_uiQueries) / std::chrono::duration<double>(RUN_TIME).count(),
           loaded.m_dRoundTripMedianMs);
    printf("frame p99 ratio: %.2fx (target at most 1.2x)\n", loaded.m_dFrameP99Ms / baseline.m_dFrameP99Ms);
    return 0;
}
