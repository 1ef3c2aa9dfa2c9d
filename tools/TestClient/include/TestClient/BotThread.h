#pragma once

#include "Network/NetPacketTypes.h"
#include "TestClient/BotOptions.h"
#include "TestClient/ClientHost.h"
#include "TestClient/LoadBot.h"

#include <atomic>
#include <memory>
#include <poll.h>
#include <thread>
#include <vector>

namespace Orvane3D
{
// Where a load run is; the runner moves it on and every bot thread follows.
enum class ELoadPhase
{
    JOINING,
    MEASURING,
    FINISHED,
    QUITTING,
};

// A thread that runs some of the bots, each over an ENet host (a socket) of its own. It never sleeps: it waits on all
// its bots' sockets at once until traffic comes or the next bot has something due, so a reply is taken the moment it
// arrives, and it services only the hosts that have something to do.
class CBotThread
{
public:
    using Clock = CLoadBot::Clock;
    // How often every host is serviced whether or not it has traffic, for ENet's timers (resends, pings, which
    // run in hundreds of milliseconds); traffic and the bots' own sends service a host at once.
    static constexpr std::chrono::milliseconds SWEEP_INTERVAL{20};
    static constexpr std::chrono::seconds QUIT_TIMEOUT{2};

    CBotThread(const SBotOptions& options, const std::atomic<ELoadPhase>& phase);
    ~CBotThread();
    CBotThread(const CBotThread&) = delete;
    CBotThread& operator=(const CBotThread&) = delete;

    // Before Start.
    void AddBot(uint32_t uiIndex, std::string strName, Clock::time_point startAt);
    void Start();
    void Join();

    size_t CountSettledJoins() const { return m_uiSettledJoins.load(); }
    size_t CountSettledSpawns() const { return m_uiSettledSpawns.load(); }
    size_t CountOpen() const { return m_uiOpen.load(); }
    size_t CountJoined() const { return m_uiJoined.load(); }
    // The phase the thread has seen and acted on.
    ELoadPhase GetSeenPhase() const { return m_SeenPhase.load(); }
    // After Join: the bots, and what the host carried in the measured window.
    std::vector<std::unique_ptr<CLoadBot>>& GetBots() { return m_Bots; }
    SNetStatistics GetWindowTraffic() const;
    // How late the thread came to its joined bots' due sync records and lines in the window: when it lags, the tool
    // and not the server holds the figures back.
    const CLatencyHistogram& GetLateness() const { return m_Lateness; }

private:
    void Main();
    void Pass(ELoadPhase ePhase);
    void TakeWindowTraffic(ELoadPhase ePhase);
    SNetStatistics SumTraffic() const;
    void QuitAll();

    const SBotOptions& m_Options;
    const std::atomic<ELoadPhase>& m_Phase;
    // Side by side: bot i runs over host i.
    std::vector<std::unique_ptr<CClientHost>> m_Hosts;
    std::vector<std::unique_ptr<CLoadBot>> m_Bots;
    std::vector<pollfd> m_PollFds;
    Clock::time_point m_NextSweep;
    std::thread m_Thread;
    std::atomic<ELoadPhase> m_SeenPhase{ELoadPhase::JOINING};
    SNetStatistics m_WindowStart;
    SNetStatistics m_WindowEnd;
    std::atomic<size_t> m_uiSettledJoins{0};
    std::atomic<size_t> m_uiSettledSpawns{0};
    std::atomic<size_t> m_uiOpen{0};
    std::atomic<size_t> m_uiJoined{0};
    CLatencyHistogram m_Lateness;
};
} // namespace Orvane3D
