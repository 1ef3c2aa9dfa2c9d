/*
 * Runs the load test: parses the command line, connects and joins each bot in turn, keeps them all
 * chatting for the chosen duration, makes them quit and prints a summary. Run drives four phases
 * in order. JoinAll fills m_Bots; Talk services every bot in each 5 ms pass, counts the chat lines
 * sent and collects the first bot's chat round trips, packet count and element packets; QuitAll
 * gathers the ping and disconnects; Report reads what the bots and Talk kept. Everything runs on
 * one thread, so a client is serviced only while the runner calls its Update or one of its waits.
 */
#include "TestClient/BotRunner.h"

#include "Multiplayer/NetObjectFlags.h"
#include "Network/DisconnectReason.h"
#include "Network/PacketId.h"
#include "TestClient/PacketDecoder.h"
#include "TestClient/TestClient.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <thread>

namespace Orvane3D
{
namespace
{
// The sleep between passes of Talk; it sets how often bots are serviced and how finely chat sends
// and round trips are timed.
constexpr std::chrono::milliseconds FRAME{5};

// How many elements of the type a bot had when it stopped: created for it and not deleted since.
size_t CountPresent(const std::vector<CTestClient::SReceivedPacket>& packets, int32_t iType)
{
    // Element id to type. A create for an id already present replaces its type, and a delete of an
    // unknown id does nothing; a packet that fails to decode adds or removes nothing.
    std::map<int32_t, int32_t> present;
    for (const auto& packet : packets)
    {
        if (packet.m_uiId == PACKET_ELEMENT_CREATE)
        {
            for (const SElementRecord& record :
                 CPacketDecoder::ElementRecords(packet.m_Payload).value_or(std::vector<SElementRecord>{}))
                present[record.m_iId] = record.m_iType;
        }
        else if (packet.m_uiId == PACKET_ELEMENT_DELETE)
        {
            for (int32_t iId : CPacketDecoder::ElementDelete(packet.m_Payload).value_or(std::vector<int32_t>{}))
                present.erase(iId);
        }
    }
    // Creates of players 1 and 2 and of vehicle 3, followed by a delete of 2, leave one player and
    // one vehicle.
    return static_cast<size_t>(
        std::count_if(present.begin(), present.end(), [iType](const auto& entry) { return entry.second == iType; }));
}

// Packets that tell which elements exist and which one is the bot's own player; only these survive
// from the first bot once its packets are cleared.
bool IsElementPacket(uint32_t uiId)
{
    return uiId == PACKET_ELEMENT_CREATE || uiId == PACKET_ELEMENT_DELETE || uiId == PACKET_LOCAL_PLAYER;
}

// The whole text must be a decimal number within [uiMin, uiMax]. from_chars takes no sign into an
// unsigned value and skips no whitespace, so "-1", "+1" and " 1" fail, "12x" fails because the
// digits stop before the end, and a number too large for 64 bits fails with an out-of-range error.
bool ParseNumber(const std::string& strText, uint64_t uiMin, uint64_t uiMax, uint64_t& uiValue)
{
    const char* pEnd = strText.data() + strText.size();
    auto [pNext, error] = std::from_chars(strText.data(), pEnd, uiValue);
    return error == std::errc() && pNext == pEnd && !strText.empty() && uiValue >= uiMin && uiValue <= uiMax;
}

// The cast relies on the caller's range fitting T, e.g. UINT16_MAX for the 16-bit port.
template <typename T> bool ParseInto(const std::string& strText, uint64_t uiMin, uint64_t uiMax, T& value)
{
    uint64_t uiValue = 0;
    if (!ParseNumber(strText, uiMin, uiMax, uiValue))
        return false;
    value = static_cast<T>(uiValue);
    return true;
}

bool ParseServer(const std::string& strText, SBotOptions& options)
{
    // The last colon splits host from port, so "host:27015" gives port 27015, any earlier colons
    // stay in the host, and a leading colon (an empty host) is refused.
    size_t colon = strText.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    options.m_strHost = strText.substr(0, colon);
    return ParseInto(strText.substr(colon + 1), 1, UINT16_MAX, options.m_usPort);
}

// Exactly four numbers separated by dots: each of the first three parts must be followed by a dot
// and the last must not, so "1.0.0" and "1.0.0.0.0" both fail; an empty part such as in "1..0.0"
// fails in ParseInto.
bool ParseVersion(const std::string& strText, std::array<uint32_t, 4>& version)
{
    size_t start = 0;
    for (size_t i = 0; i < version.size(); ++i)
    {
        size_t dot = strText.find('.', start);
        bool bLast = i + 1 == version.size();
        if (bLast != (dot == std::string::npos))
            return false;
        std::string strPart = strText.substr(start, bLast ? std::string::npos : dot - start);
        if (!ParseInto(strPart, 0, UINT32_MAX, version[i]))
            return false;
        start = dot + 1;
    }
    return true;
}

// Applies one option that takes a value; false for an unknown option or a bad value.
bool ApplyOption(const std::string& strOption, const std::string& strValue, SBotOptions& options)
{
    if (strOption == "--server")
        return ParseServer(strValue, options);
    // --bind, --name, --chat and --command refuse an empty value; --password accepts one, meaning
    // no password.
    if (strOption == "--bind")
    {
        options.m_strLocalAddress = strValue;
        return !strValue.empty();
    }
    if (strOption == "--name")
    {
        options.m_strName = strValue;
        return !strValue.empty();
    }
    if (strOption == "--bots")
        return ParseInto(strValue, 1, SBotOptions::MAX_BOTS, options.m_uiBots);
    if (strOption == "--password")
    {
        options.m_strPassword = strValue;
        return true;
    }
    if (strOption == "--duration")
        return ParseInto(strValue, 1, SBotOptions::MAX_DURATION_SECONDS, options.m_uiDurationSeconds);
    if (strOption == "--chat")
    {
        options.m_strChat = strValue;
        return !strValue.empty();
    }
    // The chat interval must be between MIN_CHAT_INTERVAL_MS and one hour, in milliseconds.
    if (strOption == "--chat-interval")
        return ParseInto(strValue, SBotOptions::MIN_CHAT_INTERVAL_MS, 3600000, options.m_uiChatIntervalMs);
    if (strOption == "--command")
    {
        options.m_strCommand = strValue;
        return !strValue.empty();
    }
    if (strOption == "--game")
        return ParseInto(strValue, 0, UINT8_MAX, options.m_ucGameId);
    if (strOption == "--protocol")
        return ParseInto(strValue, 0, UINT32_MAX, options.m_uiProtocolVersion);
    if (strOption == "--version")
        return ParseVersion(strValue, options.m_Version);
    if (strOption == "--connect-timeout")
        return ParseInto(strValue, 1, 600, options.m_uiConnectTimeoutSeconds);
    return false;
}
} // namespace

const char* CBotRunner::GetUsage()
{
    return "Usage: TestClient --server HOST:PORT [options]\n"
           "\n"
           "Connects a number of protocol test clients (bots) to a game server, joins them, keeps them\n"
           "chatting for a while and then makes them quit. Use it to load-test a game mode on your own\n"
           "server; it only ever connects to the address given with --server.\n"
           "\n"
           "Options:\n"
           "  --server HOST:PORT      server to connect to (required)\n"
           "  --bind ADDRESS          local address the bots send from (default any)\n"
           "  --name NAME             nickname; with several bots each gets a number appended (default Bot)\n"
           "  --bots N                number of bots, 1 to 254 (default 1)\n"
           "  --password TEXT         server password (default none)\n"
           "  --duration SECONDS      how long the bots stay after joining, 1 to 3600 (default 10)\n"
           "  --chat TEXT             chat line each bot sends repeatedly while connected\n"
           "  --chat-interval MS      time between two chat lines of one bot, at least 50 (default 1000)\n"
           "  --command \"NAME ARGS\"   command each bot sends once after joining\n"
           "  --game ID               game id sent in the handshake (default 1)\n"
           "  --protocol N            protocol version sent in the handshake (default 29)\n"
           "  --version A.B.C.D       client version sent in the handshake (default 1.0.0.0)\n"
           "  --connect-timeout SEC   how long each bot waits to be admitted (default 10)\n"
           "  --quiet                 print only the summary\n"
           "  --help                  show this text\n"
           "\n"
           "Exit status: 0 when every bot joined, 1 when some did not, 2 for bad arguments.\n";
}

// Options come in pairs, except --help, -h and --quiet, which stand alone. --help returns at once,
// so anything after it, even a bad argument, is ignored. A value is taken as it stands even when
// it starts with --, and a repeated option keeps its last value. --server is checked only after
// the loop, so it may appear anywhere.
std::optional<SBotOptions> CBotRunner::ParseArguments(const std::vector<std::string>& arguments, std::string& strError)
{
    SBotOptions options;
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& strOption = arguments[i];
        if (strOption == "--help" || strOption == "-h")
        {
            options.m_bHelp = true;
            return options;
        }
        if (strOption == "--quiet")
        {
            options.m_bQuiet = true;
            continue;
        }
        if (i + 1 >= arguments.size())
        {
            strError = "Missing value for " + strOption;
            return std::nullopt;
        }
        if (!ApplyOption(strOption, arguments[i + 1], options))
        {
            strError = "Invalid option or value: " + strOption + " " + arguments[i + 1];
            return std::nullopt;
        }
        // Steps over the value just applied.
        ++i;
    }
    if (options.m_strHost.empty())
    {
        strError = "--server HOST:PORT is required";
        return std::nullopt;
    }
    return options;
}

CBotRunner::CBotRunner(SBotOptions options) : m_Options(std::move(options)) {}

CBotRunner::~CBotRunner() = default;

// A single bot keeps the name as given; several get 1-based numbers, e.g. Bot1, Bot2, Bot3.
std::string CBotRunner::GetBotName(uint32_t i) const
{
    if (m_Options.m_uiBots == 1)
        return m_Options.m_strName;
    return m_Options.m_strName + std::to_string(i + 1);
}

// The exit status is 1 as soon as one bot reports not joined after the run, and 0 otherwise.
int CBotRunner::Run(std::ostream& out)
{
    JoinAll(out);
    Talk(out);
    QuitAll();
    Report(out);
    for (const auto& pBot : m_Bots)
    {
        if (!pBot->IsJoined())
            return 1;
    }
    return 0;
}

void CBotRunner::JoinAll(std::ostream& out)
{
    // This limit is passed to each bot's Join.
    std::chrono::milliseconds timeout(std::chrono::seconds(m_Options.m_uiConnectTimeoutSeconds));
    // Bots join one after another, each Join blocking until it succeeds, is refused or runs out of
    // time, so slow admission adds up across bots.
    for (uint32_t i = 0; i < m_Options.m_uiBots; ++i)
    {
        auto pBot = std::make_unique<CTestClient>();
        pBot->SetLocalAddress(m_Options.m_strLocalAddress);
        CHandshake handshake;
        handshake.m_uiProtocolVersion = m_Options.m_uiProtocolVersion;
        handshake.m_Version = m_Options.m_Version;
        handshake.m_strPassword = m_Options.m_strPassword;
        handshake.m_strName = GetBotName(i);
        handshake.m_ucGameId = m_Options.m_ucGameId;
        bool bJoined = pBot->Join(m_Options.m_strHost, m_Options.m_usPort, handshake, timeout);
        if (!m_Options.m_bQuiet)
        {
            out << handshake.m_strName << ": ";
            if (bJoined)
                out << "joined as client " << pBot->GetAccepted()->m_uiClientIndex << "\n";
            else if (pBot->IsDisconnected())
                out << "refused, reason " << pBot->GetDisconnectReason() << "\n";
            else
                out << "no answer\n";
            // Read as it happens by whoever drives the runner through a pipe.
            out.flush();
        }
        // The command's first word is its name and everything after the first space its arguments:
        // "give 5 gold" sends give with "5 gold"; with no space the arguments are empty. The
        // command goes out once, right after this bot joins.
        if (bJoined && m_Options.m_strCommand)
        {
            const std::string& strCommand = *m_Options.m_strCommand;
            size_t space = strCommand.find(' ');
            pBot->SendCommand(strCommand.substr(0, space),
                              space == std::string::npos ? std::string() : strCommand.substr(space + 1));
        }
        // Every bot is kept, joined or not, so the report can count refused and silent ones.
        m_Bots.push_back(std::move(pBot));
    }
}

void CBotRunner::Talk(std::ostream& out)
{
    using Clock = std::chrono::steady_clock;
    auto end = Clock::now() + std::chrono::seconds(m_Options.m_uiDurationSeconds);
    auto interval = std::chrono::milliseconds(m_Options.m_uiChatIntervalMs);
    auto nextChat = Clock::now();
    // The first bot times its own lines from sending them to seeing them relayed back, in order.
    std::deque<Clock::time_point> sentByFirst;
    // The first bot's own lines are recognised in relayed chat by this name prefix.
    const std::string strFirstPrefix = m_Bots.empty() ? std::string() : GetBotName(0) + ": ";
    // Marks bots already seen disconnected, so each disconnection is printed only once.
    std::vector<bool> dropped(m_Bots.size(), false);
    while (Clock::now() < end)
    {
        size_t uiDropped = 0;
        for (size_t i = 0; i < m_Bots.size(); ++i)
        {
            if (!m_Bots[i]->IsDisconnected())
                continue;
            ++uiDropped;
            // Only bots that had been accepted are printed here; a refusal was already reported
            // when the bot tried to join.
            if (!dropped[i] && !m_Options.m_bQuiet && m_Bots[i]->IsAccepted())
                out << GetBotName(static_cast<uint32_t>(i)) << ": disconnected, reason "
                    << m_Bots[i]->GetDisconnectReason() << std::endl;
            dropped[i] = true;
        }
        // The loop ends early once every bot is disconnected.
        if (!m_Bots.empty() && uiDropped == m_Bots.size())
            break;
        // A due chat time is shared: every joined, connected bot sends its line in the same pass.
        bool bChat = m_Options.m_strChat && Clock::now() >= nextChat;
        for (const auto& pBot : m_Bots)
        {
            if (bChat && pBot->IsJoined() && pBot->IsConnected() && pBot->SendChat(*m_Options.m_strChat))
            {
                ++m_uiChatSent;
                // The first bot's send times queue up in order, to be paired with its lines as
                // they come back.
                if (pBot == m_Bots.front())
                    sentByFirst.push_back(Clock::now());
            }
            // Every bot is serviced in each pass, joined or not, so the transport keeps running.
            pBot->Update();
        }
        if (!m_Bots.empty())
        {
            CTestClient& first = *m_Bots.front();
            // GetChat sees only this pass's packets, since they are cleared below. Each relayed
            // line beginning with the first bot's prefix is paired with the oldest unmatched send
            // time, and lines arriving while nothing is queued are ignored.
            for (const SChatMessage& message : first.GetChat())
            {
                if (message.m_strText.rfind(strFirstPrefix, 0) != 0 || sentByFirst.empty())
                    continue;
                m_RoundTripsMs.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - sentByFirst.front()).count());
                sentByFirst.pop_front();
            }
            // Read once: only their number is kept.
            m_uiFirstBotPackets += first.GetPackets().size();
            for (const auto& packet : first.GetPackets())
            {
                if (IsElementPacket(packet.m_uiId))
                    m_FirstBotElementPackets.push_back(packet);
            }
            // Clearing keeps the first bot's memory bounded and makes the next pass see only new
            // packets; the count and the element packets taken above are all that remain of them.
            first.ClearPackets();
        }
        // The due time advances by whole intervals from the start, so after a late pass the next
        // lines come due sooner until the schedule is met again.
        if (bChat)
            nextChat += interval;
        std::this_thread::sleep_for(FRAME);
    }
}

// Ping is read for each joined bot before quitting, while it is still connected.
void CBotRunner::QuitAll()
{
    for (const auto& pBot : m_Bots)
    {
        if (pBot->IsJoined())
            m_uiTotalPing += pBot->GetPing();
        if (pBot->IsConnected())
            pBot->SendQuit(DISCONNECT_GRACEFUL);
    }
    // Quit packets go to every bot first, then each Disconnect waits in turn for its
    // acknowledgement.
    for (const auto& pBot : m_Bots)
        pBot->Disconnect(DISCONNECT_GRACEFUL);
}

void CBotRunner::Report(std::ostream& out) const
{
    size_t joined = 0;
    size_t refused = 0;
    size_t packets = 0;
    std::map<uint32_t, size_t> reasons;
    for (const auto& pBot : m_Bots)
    {
        // For the first bot, the packets counted during Talk are added to those it received since
        // its last clear.
        packets += pBot->GetPackets().size() + (pBot == m_Bots.front() ? m_uiFirstBotPackets : 0);
        if (pBot->IsJoined())
            ++joined;
        else if (pBot->IsDisconnected() && !pBot->IsAccepted())
        {
            ++refused;
            ++reasons[pBot->GetDisconnectReason()];
        }
    }
    out << "Bots: " << m_Bots.size() << ", joined: " << joined << ", refused: " << refused
        << ", no answer: " << (m_Bots.size() - joined - refused) << "\n";
    for (const auto& [uiReason, count] : reasons)
        out << "  refused with reason " << uiReason << ": " << count << "\n";
    out << "Packets received: " << packets << ", chat lines sent: " << m_uiChatSent << "\n";
    ReportElements(out);
    // Integer division truncates the average ping to whole milliseconds.
    if (joined != 0)
        out << "Average ping: " << m_uiTotalPing / joined << " ms\n";
    if (!m_RoundTripsMs.empty())
    {
        // Percentiles by index into a sorted copy: with 10 lines the median is sorted[5] and the
        // 90th percentile sorted[9]; with 1 line both are sorted[0].
        std::vector<double> sorted = m_RoundTripsMs;
        std::sort(sorted.begin(), sorted.end());
        char szLine[160];
        snprintf(szLine, sizeof(szLine),
                 "Chat round trip of the first bot: median %.1f ms, 90th percentile %.1f ms, %zu lines\n",
                 sorted[sorted.size() / 2], sorted[sorted.size() * 9 / 10], sorted.size());
        out << szLine;
    }
}

void CBotRunner::ReportElements(std::ostream& out) const
{
    size_t spawned = 0;
    std::map<int32_t, std::pair<size_t, size_t>> ranges;
    for (const auto& pBot : m_Bots)
    {
        if (!pBot->IsJoined())
            continue;
        // The first bot drops its packets once read, keeping those that say what it has.
        std::vector<CTestClient::SReceivedPacket> packets;
        // The kept element packets come first and then those received since the last clear, so the
        // list stays in arrival order.
        if (pBot == m_Bots.front())
            packets = m_FirstBotElementPackets;
        packets.insert(packets.end(), pBot->GetPackets().begin(), pBot->GetPackets().end());
        // The latest local-player packet decides: a bot counts as spawned when it names an id
        // other than INVALID_NETWORK_ID, and a packet that fails to decode counts as not spawned.
        auto localPlayer = std::find_if(packets.rbegin(), packets.rend(),
                                        [](const auto& packet) { return packet.m_uiId == PACKET_LOCAL_PLAYER; });
        if (localPlayer != packets.rend() &&
            CPacketDecoder::LocalPlayer(localPlayer->m_Payload).value_or(INVALID_NETWORK_ID) != INVALID_NETWORK_ID)
            ++spawned;
        // For each type the range holds the fewest and most elements any joined bot had, seeded by
        // the first such bot.
        for (int32_t iType : {ELEMENT_PLAYER, ELEMENT_VEHICLE})
        {
            size_t count = CountPresent(packets, iType);
            auto [it, bNew] = ranges.try_emplace(iType, count, count);
            it->second.first = std::min(it->second.first, count);
            it->second.second = std::max(it->second.second, count);
        }
    }
    out << "Bots spawned (own player named by the server): " << spawned << "\n";
    for (const auto& [iType, range] : ranges)
    {
        // Only players and vehicles are counted, so any type other than players is labelled
        // vehicles.
        out << "  " << (iType == ELEMENT_PLAYER ? "players" : "vehicles")
            << " created for each bot at the end: " << range.first << " to " << range.second << "\n";
    }
}
} // namespace Orvane3D
