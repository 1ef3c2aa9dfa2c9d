#pragma once

#include "TestClient/BotOptions.h"
#include "TestClient/BotThread.h"

#include <atomic>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Orvane3D
{
class CBotReport;
class CMetricsSnapshot;

// Runs a load test: starts the bots on several threads, waits until they have joined (and spawned), measures a window
// of the given length, makes them quit and reports what the bots and, when its metrics are given, the server saw.
class CBotRunner
{
public:
    // Nothing when the arguments are unusable; strError then says why.
    static std::optional<SBotOptions> ParseArguments(const std::vector<std::string>& arguments, std::string& strError);
    static const char* GetUsage();

    explicit CBotRunner(SBotOptions options);
    ~CBotRunner();

    // 0 when every bot joined, 1 otherwise.
    int Run(std::ostream& out);

    // The nickname of bot number i (from 0).
    std::string GetBotName(uint32_t i) const;
    // The report of the last run; null before one.
    const CBotReport* GetReport() const { return m_pReport.get(); }
    // The threads a run uses: as asked, or one per core, never more than there are bots.
    uint32_t GetThreadCount() const;

private:
    void StartBots();
    void WaitForJoins();
    // Waits until every thread has taken the window's start or end.
    void WaitForThreads(ELoadPhase ePhase) const;
    size_t CountOpen() const;
    size_t CountJoined() const;
    bool Scrape(std::optional<CMetricsSnapshot>& snapshot, std::string& strError) const;

    SBotOptions m_Options;
    std::atomic<ELoadPhase> m_Phase{ELoadPhase::JOINING};
    std::vector<std::unique_ptr<CBotThread>> m_Threads;
    std::unique_ptr<CBotReport> m_pReport;
};
} // namespace Orvane3D
