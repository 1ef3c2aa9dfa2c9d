#include "TestClient/BotThread.h"

#include <algorithm>

namespace Orvane3D
{
CBotThread::CBotThread(const SBotOptions& options, const std::atomic<ELoadPhase>& phase, size_t uiBots)
    : m_Options(options), m_Phase(phase), m_Host(uiBots, options.m_strLocalAddress)
{
}

CBotThread::~CBotThread()
{
    Join();
    // The bots' clients are peers of the host: they go first.
    m_Bots.clear();
}

void CBotThread::AddBot(uint32_t uiIndex, std::string strName, Clock::time_point startAt)
{
    m_Bots.push_back(std::make_unique<CLoadBot>(m_Host, m_Options, uiIndex, std::move(strName), startAt));
}

void CBotThread::Start()
{
    m_Thread = std::thread([this] { Main(); });
}

void CBotThread::Join()
{
    if (m_Thread.joinable())
        m_Thread.join();
}

SNetStatistics CBotThread::GetWindowTraffic() const
{
    SNetStatistics traffic;
    traffic.m_ullPacketsIn = m_WindowEnd.m_ullPacketsIn - m_WindowStart.m_ullPacketsIn;
    traffic.m_ullBytesIn = m_WindowEnd.m_ullBytesIn - m_WindowStart.m_ullBytesIn;
    traffic.m_ullPacketsOut = m_WindowEnd.m_ullPacketsOut - m_WindowStart.m_ullPacketsOut;
    traffic.m_ullBytesOut = m_WindowEnd.m_ullBytesOut - m_WindowStart.m_ullBytesOut;
    return traffic;
}

void CBotThread::Main()
{
    while (true)
    {
        ELoadPhase ePhase = m_Phase.load();
        if (ePhase == ELoadPhase::QUITTING)
            break;
        Pass(ePhase);
    }
    QuitAll();
}

void CBotThread::Pass(ELoadPhase ePhase)
{
    m_Host.Update();
    ELoadPhase eSeen = m_SeenPhase.load();
    if (ePhase != eSeen)
    {
        // The window's traffic is what the host carried between the passes that first saw it open and close.
        if (ePhase == ELoadPhase::MEASURING)
            m_WindowStart = m_WindowEnd = m_Host.GetNetwork().GetStatistics();
        else if (ePhase == ELoadPhase::FINISHED && eSeen == ELoadPhase::MEASURING)
            m_WindowEnd = m_Host.GetNetwork().GetStatistics();
        m_SeenPhase = ePhase;
    }
    const Clock::time_point now = Clock::now();
    Clock::time_point next = now + MAX_WAIT;
    size_t uiJoins = 0;
    size_t uiSpawns = 0;
    size_t uiOpen = 0;
    for (const auto& pBot : m_Bots)
    {
        pBot->Tick(now, ePhase == ELoadPhase::MEASURING);
        next = std::min(next, pBot->GetNextDue());
        uiJoins += pBot->HasSettledJoin() ? 1 : 0;
        uiSpawns += pBot->HasSettledJoin() && pBot->HasSettledSpawn(now) ? 1 : 0;
        uiOpen += pBot->IsClosed() ? 0 : 1;
    }
    m_uiSettledJoins = uiJoins;
    m_uiSettledSpawns = uiSpawns;
    m_uiOpen = uiOpen;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
    if (wait.count() > 0)
        m_Host.Wait(static_cast<uint32_t>(wait.count()));
}

void CBotThread::QuitAll()
{
    for (const auto& pBot : m_Bots)
        pBot->Quit();
    auto deadline = Clock::now() + QUIT_TIMEOUT;
    while (Clock::now() < deadline &&
           std::any_of(m_Bots.begin(), m_Bots.end(), [](const auto& pBot) { return !pBot->IsClosed(); }))
    {
        m_Host.Update();
        m_Host.Wait(static_cast<uint32_t>(MAX_WAIT.count()));
    }
    m_Host.Update();
}
} // namespace Orvane3D
