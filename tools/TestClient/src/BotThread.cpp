/*
 * Runs a group of load bots on one thread, and gives each bot its own client host and socket.
 * Start launches Main, which reads the shared phase at every pass until it becomes QUITTING and
 * then asks every bot to quit. Each pass waits in poll until a socket is readable, a bot is due or
 * the periodic sweep falls due. It then services the hosts and bots that need it and publishes
 * counts of settled joins, settled spawns, open bots and joined bots. Host traffic totals are
 * snapshotted when MEASURING begins and again when FINISHED follows it, and GetWindowTraffic
 * reports the difference.
 */
#include "TestClient/BotThread.h"

#include <algorithm>

namespace Orvane3D
{
CBotThread::CBotThread(const SBotOptions& options, const std::atomic<ELoadPhase>& phase)
    : m_Options(options), m_Phase(phase)
{
}

CBotThread::~CBotThread()
{
    // Joining first stops the thread from touching bots or hosts while they are destroyed.
    Join();
    // The bots' clients are peers of the hosts: they go first.
    m_Bots.clear();
}

void CBotThread::AddBot(uint32_t uiIndex, std::string strName, Clock::time_point startAt)
{
    // Bot, host and pollfd are pushed together so that index i names the same bot in all three
    // vectors, which Pass depends on; the vectors are read by the thread without a lock, so bots
    // are added before Start.
    m_Hosts.push_back(std::make_unique<CClientHost>(1, m_Options.m_strLocalAddress));
    m_Bots.push_back(std::make_unique<CLoadBot>(*m_Hosts.back(), m_Options, uiIndex, std::move(strName), startAt));
    // A host whose socket is unknown is serviced at every sweep only.
    m_PollFds.push_back(pollfd{m_Hosts.back()->GetSocket(), POLLIN, 0});
}

void CBotThread::Start()
{
    // The lambda captures this, so the object must outlive the thread, which the destructor's Join
    // ensures.
    m_Thread = std::thread([this] { Main(); });
}

void CBotThread::Join()
{
    if (m_Thread.joinable())
        m_Thread.join();
}

SNetStatistics CBotThread::GetWindowTraffic() const
{
    // The counters are unsigned differences of two snapshots; if the phase goes from MEASURING
    // straight to QUITTING, the end still equals the start and every field is 0.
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
        // The phase is read once per pass, so TakeWindowTraffic and the lateness check in Pass act
        // on the same value.
        ELoadPhase ePhase = m_Phase.load();
        if (ePhase == ELoadPhase::QUITTING)
            break;
        Pass(ePhase);
    }
    QuitAll();
}

SNetStatistics CBotThread::SumTraffic() const
{
    SNetStatistics sum;
    for (const auto& pHost : m_Hosts)
    {
        SNetStatistics host = pHost->GetNetwork().GetStatistics();
        sum.m_ullPacketsIn += host.m_ullPacketsIn;
        sum.m_ullBytesIn += host.m_ullBytesIn;
        sum.m_ullPacketsOut += host.m_ullPacketsOut;
        sum.m_ullBytesOut += host.m_ullBytesOut;
    }
    return sum;
}

void CBotThread::TakeWindowTraffic(ELoadPhase ePhase)
{
    // The work below runs only when the phase changes, so each snapshot and each SetMeasuring call
    // happens once per transition; FINISHED reached from any phase but MEASURING leaves the window
    // untouched.
    ELoadPhase eSeen = m_SeenPhase.load();
    if (ePhase == eSeen)
        return;
    // The window's traffic is what the hosts carried between the passes that first saw it open and close.
    if (ePhase == ELoadPhase::MEASURING)
        m_WindowStart = m_WindowEnd = SumTraffic();
    else if (ePhase == ELoadPhase::FINISHED && eSeen == ELoadPhase::MEASURING)
        m_WindowEnd = SumTraffic();
    for (const auto& pBot : m_Bots)
        pBot->SetMeasuring(ePhase == ELoadPhase::MEASURING);
    m_SeenPhase = ePhase;
}

void CBotThread::Pass(ELoadPhase ePhase)
{
    TakeWindowTraffic(ePhase);
    Clock::time_point now = Clock::now();
    // The wait ends at the earliest of the next sweep (never more than one SWEEP_INTERVAL ahead)
    // and every bot's next due time; ceil rounds a 3.2 ms wait up to 4 ms so poll does not wake
    // before the bot is due, and a time already past is clamped to a zero wait.
    Clock::time_point next = std::min(m_NextSweep, now + SWEEP_INTERVAL);
    for (const auto& pBot : m_Bots)
        next = std::min(next, pBot->GetNextDue());
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now);
    // When poll fails its revents cannot be relied on, so they are cleared and only due bots and
    // the sweep get service on this pass.
    if (poll(m_PollFds.data(), m_PollFds.size(), static_cast<int>(std::max<int64_t>(wait.count(), 0))) < 0)
    {
        for (pollfd& fd : m_PollFds)
            fd.revents = 0;
    }
    now = Clock::now();
    // A sweep updates every host, even an idle one, so a host whose socket poll cannot watch still
    // gets network service once per interval.
    const bool bSweep = now >= m_NextSweep;
    if (bSweep)
        m_NextSweep = now + SWEEP_INTERVAL;
    size_t uiJoins = 0;
    size_t uiSpawns = 0;
    size_t uiOpen = 0;
    size_t uiJoined = 0;
    for (size_t i = 0; i < m_Bots.size(); ++i)
    {
        CLoadBot& bot = *m_Bots[i];
        const Clock::time_point due = bot.GetNextDue();
        // Lateness is how many milliseconds past its due time a joined bot is being served, and it
        // is recorded only during MEASURING.
        if (due <= now && bot.IsJoined() && ePhase == ELoadPhase::MEASURING)
            m_Lateness.Add(std::chrono::duration<double, std::milli>(now - due).count());
        if ((m_PollFds[i].revents & POLLIN) != 0 || due <= now)
        {
            // Delivers what came (the bot times it as it arrives), lets the bot act, and sends what it queued.
            m_Hosts[i]->Update();
            bot.Tick(now);
            m_Hosts[i]->Update();
        }
        else if (bSweep)
            m_Hosts[i]->Update();
        m_PollFds[i].revents = 0;
        uiJoins += bot.HasSettledJoin() ? 1 : 0;
        // A spawn is counted only for a bot whose join has also settled.
        uiSpawns += bot.HasSettledJoin() && bot.HasSettledSpawn(now) ? 1 : 0;
        uiOpen += bot.IsClosed() ? 0 : 1;
        uiJoined += bot.IsJoined() ? 1 : 0;
    }
    // The totals are stored only after the whole loop, so readers see the counts of one complete
    // pass rather than a partial tally.
    m_uiSettledJoins = uiJoins;
    m_uiJoined = uiJoined;
    m_uiSettledSpawns = uiSpawns;
    m_uiOpen = uiOpen;
}

void CBotThread::QuitAll()
{
    for (const auto& pBot : m_Bots)
        pBot->Quit();
    // Bots get QUIT_TIMEOUT to close; each round pumps every host and waits up to one sweep
    // interval so quit traffic can go out and answers can arrive, and the final Update after the
    // loop flushes whatever is left.
    auto deadline = Clock::now() + QUIT_TIMEOUT;
    while (Clock::now() < deadline &&
           std::any_of(m_Bots.begin(), m_Bots.end(), [](const auto& pBot) { return !pBot->IsClosed(); }))
    {
        for (const auto& pHost : m_Hosts)
            pHost->Update();
        poll(m_PollFds.data(), m_PollFds.size(), static_cast<int>(SWEEP_INTERVAL.count()));
    }
    for (const auto& pHost : m_Hosts)
        pHost->Update();
}
} // namespace Orvane3D
