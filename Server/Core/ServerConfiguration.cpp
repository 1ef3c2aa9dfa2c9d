/*
 * Turns the server's parsed configuration tree into CServerSettings. Small getters look up the
 * element of a given name under the root and convert its text to a bool, an integer, a float or
 * length-limited text, falling back to a default when the element is missing. ReadSettings fills
 * the settings section by section and stops at the first setting that cannot be accepted,
 * returning false. Other bad values are logged and replaced by their defaults. ReadLogFormat is a
 * separate entry point that only picks the console log format.
 */
#include "Core/ServerConfiguration.h"

#include "Core/ServerSettings.h"
#include "Database/DatabaseLocation.h"
#include "Engine/ConsoleLog.h"
#include "Engine/Context.h"
#include "Engine/StringManager.h"
#include "Multiplayer/NetGamesList.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

using namespace Orvane3D;

namespace
{
// Used when "serverlistingurl" is empty; server owners who announce their server set their list's address.
constexpr const char* DEFAULT_SERVER_LISTING_URL = "localhost:22010";

// Looks a keyword up without regard to case; -1 when it is none of them.
template <size_t N> int FindKeyword(const char* szValue, const std::array<const char*, N>& keywords)
{
    // This is a linear search, and the index found is the keyword's position in the array. Callers
    // rely on that position matching their enum or priority numbering.
    for (size_t i = 0; i < N; i++)
    {
        if (strcasecmp(szValue, keywords[i]) == 0)
            return static_cast<int>(i);
    }
    return -1;
}
} // namespace

CServerConfiguration::CServerConfiguration(std::unique_ptr<CElementChunk> pRoot) : m_pRoot(std::move(pRoot)) {}

const CElementChunk* CServerConfiguration::GetElement(const char* szName) const
{
    // Without a root every lookup yields null, so every value falls back to its default.
    return m_pRoot ? m_pRoot->FindChunk(0, szName) : nullptr;
}

const char* CServerConfiguration::GetValue(const char* szName) const
{
    const CElementChunk* pElement = GetElement(szName);
    // The pointer refers to text held by the element, so it stays valid only as long as this
    // configuration object.
    return pElement != nullptr ? pElement->GetText().c_str() : nullptr;
}

bool CServerConfiguration::GetBoolValue(const char* szName, bool bDefault) const
{
    const char* szValue = GetValue(szName);
    return szValue != nullptr ? StringManager::ToBoolean(szValue, bDefault) : bDefault;
}

int32_t CServerConfiguration::GetIntValue(const char* szName, int32_t iDefault) const
{
    const char* szValue = GetValue(szName);
    if (szValue == nullptr || szValue[0] == '\0')
        return iDefault;
    // Out-of-range numbers saturate instead of wrapping, so 4294967297 cannot pass a range check as 1.
    long lValue = strtol(szValue, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(lValue, INT32_MIN, INT32_MAX));
}

float CServerConfiguration::GetFloatValue(const char* szName, float fDefault) const
{
    const char* szValue = GetValue(szName);
    if (szValue == nullptr || szValue[0] == '\0')
        return fDefault;
    // Text that is not a number gives 0.0f rather than the default; only a missing or empty value
    // uses fDefault.
    return strtof(szValue, nullptr);
}

std::string CServerConfiguration::GetTextValue(const char* szName, const char* szDefault, size_t uiMaxLength) const
{
    const char* szValue = GetValue(szName);
    // The default applies only when the element is missing. An element that exists but is empty
    // yields an empty string.
    std::string strValue = szValue != nullptr ? szValue : szDefault;
    if (strValue.size() > uiMaxLength)
        strValue.resize(uiMaxLength);
    return strValue;
}

bool CServerConfiguration::ReadLogFormat() const
{
    std::string strFormat = GetTextValue("logformat", "text");
    // The comparison ignores case, so "JSON" and "Text" are accepted too.
    if (strcasecmp(strFormat.c_str(), "json") == 0)
        SetConsoleLogFormat(eConsoleLogFormat::JSON);
    else if (strcasecmp(strFormat.c_str(), "text") == 0)
        SetConsoleLogFormat(GetTextConsoleLogFormat());
    else
    {
        LogError("The logformat must be text or json!");
        return false;
    }
    return true;
}

bool CServerConfiguration::ReadSettings(CServerSettings& settings) const
{
    settings.m_strLogPath = GetTextValue("logpath", "logs/ServerLog.log");
    settings.m_strBindIP = GetTextValue("bindip", "");
    settings.m_strServerName = GetTextValue("servername", "");
    settings.m_strGameMode = GetTextValue("gamemode", "");
    settings.m_strServerListingURL = GetTextValue("serverlistingurl", "");
    // An empty "serverlistingurl" element is replaced as well, since GetTextValue returns the
    // empty text rather than the default.
    if (settings.m_strServerListingURL.empty())
        settings.m_strServerListingURL = DEFAULT_SERVER_LISTING_URL;
    settings.m_bServerBrowser = GetBoolValue("serverbrowser", false);
    // A bad "maxplayers" value ends reading here, before any later setting is read.
    if (!ReadMaxPlayers(settings))
        return false;

    settings.m_bServerQuery = GetBoolValue("serverquery", true);
    settings.m_usPort = static_cast<uint16_t>(GetIntValue("port", 22000));
    settings.m_usHTTPPort = static_cast<uint16_t>(GetIntValue("httpport", 22000));
    settings.m_strHTTPURL = GetTextValue("httpurl", "", std::string::npos);
    settings.m_usRConPort = static_cast<uint16_t>(GetIntValue("rconport", 23000));
    settings.m_bHTTPServer = GetBoolValue("httpserver", true);
    // The default is the value the settings already hold, so leaving the element out keeps that
    // initial value.
    settings.m_iHTTPMaxConnections = GetLimitValue("httpmaxconnections", settings.m_iHTTPMaxConnections);
    settings.m_iHTTPMaxConnectionsPerAddress =
        GetLimitValue("httpmaxconnectionsperaddress", settings.m_iHTTPMaxConnectionsPerAddress);
    settings.m_bRCon = GetBoolValue("rcon", false);
    // This must come after the two port lines above, because the clash check compares their
    // values.
    if (!ReadRemoteConsole(settings))
        return false;

    ReadSync(settings);
    ReadLimits(settings.m_Limits);
    const char* szPassword = GetValue("password");
    // Only a non-empty password is applied. Failing to set it stops reading, while an empty or
    // missing password leaves the setting untouched.
    if (szPassword != nullptr && szPassword[0] != '\0' && !settings.m_Password.Set(szPassword))
        return false;

    settings.m_strGameName = GetTextValue("game", "gta:iii");
    settings.m_GameId = CNetGamesList::FindId(settings.m_strGameName);
    // ReadStreaming runs only if ReadDatabase succeeded.
    return ReadDatabase(settings) && ReadStreaming(settings);
}

bool CServerConfiguration::ReadDatabase(CServerSettings& settings) const
{
    settings.m_strDatabase = GetTextValue("database", CServerSettings::DEFAULT_DATABASE, std::string::npos);
    if (!CDatabaseLocation::Parse(settings.m_strDatabase))
    {
        LogError("The database must be sqlite:PATH or a postgresql:// connection URI!");
        return false;
    }
    settings.m_bPersistentBans = GetBoolValue("persistentbans", true);
    // The defaults come from a default-built SDatabaseLimits, and negative values are raised to 0.
    settings.m_DatabaseLimits.m_uiTimeoutMs =
        static_cast<uint32_t>(GetLimitValue("dbtimeout", static_cast<int32_t>(SDatabaseLimits{}.m_uiTimeoutMs)));
    settings.m_DatabaseLimits.m_ullMaxRows =
        static_cast<uint64_t>(GetLimitValue("dbmaxrows", static_cast<int32_t>(SDatabaseLimits{}.m_ullMaxRows)));
    return true;
}

bool CServerConfiguration::ReadMaxPlayers(CServerSettings& settings) const
{
    const char* szValue = GetValue("maxplayers");
    if (szValue == nullptr || szValue[0] == '\0')
    {
        settings.m_iMaxPlayers = 32;
        return true;
    }
    settings.m_iMaxPlayers = GetIntValue("maxplayers", 32);
    // Only a value that is given is validated; the fallback of 32 is not checked.
    return CServerSettings::IsMaxPlayersValid(settings.m_iMaxPlayers);
}

bool CServerConfiguration::ReadRemoteConsole(CServerSettings& settings) const
{
    if (!settings.m_bRCon)
        return true;
    // Both ports are compared only when the remote console is enabled; with it off the two may
    // match.
    if (settings.m_usRConPort == settings.m_usHTTPPort)
    {
        LogError("The rconport and httpport cannot match!");
        return false;
    }
    const char* szPassword = GetValue("rconpassword");
    if (szPassword != nullptr && szPassword[0] != '\0')
        return settings.m_RConPassword.Set(szPassword);
    return true;
}

void CServerConfiguration::ReadSync(CServerSettings& settings) const
{
    settings.m_usSyncInterval = static_cast<uint16_t>(GetIntValue("syncinterval", 30));
    settings.m_iWaitEventTimeout = GetIntValue("waiteventtimeout", 5);

    static constexpr std::array<const char*, 3> methods = {"none", "interval", "replay"};
    // Interval is set first, so it remains the method when the value is missing, empty or not a
    // keyword.
    settings.m_SyncMethod = SYNC_METHOD_INTERVAL;
    const char* szMethod = GetValue("syncmethod");
    if (szMethod != nullptr && szMethod[0] != '\0')
    {
        int iMethod = FindKeyword(szMethod, methods);
        if (iMethod < 0)
            LogError("Invalid syncmethod specified, using interval!");
        else
            settings.m_SyncMethod = static_cast<eSyncMethod>(iMethod);
    }

    static constexpr std::array<const char*, 4> priorities = {"immediate", "high", "medium", "low"};
    // 3 is the index of "low", which is why an unknown priority reports "using low".
    settings.m_iSyncPacketPriority = 3;
    const char* szPriority = GetValue("syncpacketpriority");
    if (szPriority != nullptr && szPriority[0] != '\0')
    {
        int iPriority = FindKeyword(szPriority, priorities);
        if (iPriority < 0)
            LogError("Invalid syncpriority specified, using low!");
        else
            settings.m_iSyncPacketPriority = iPriority;
    }

    settings.m_uiSyncPacketFlags = 0;
    if (GetBoolValue("syncpacketreliable", false))
        settings.m_uiSyncPacketFlags |= 1;
    if (GetBoolValue("syncpacketunsequenced", false))
        settings.m_uiSyncPacketFlags |= 2;
    ReadSyncTiers(settings);
    settings.m_bDuplicateNames = GetBoolValue("duplicatenames", false);
    settings.m_bMultithreaded = GetBoolValue("multithreaded", true);
    settings.m_iNetworkThreads = GetIntValue("netthreads", CServerSettings::DEFAULT_NETWORK_THREADS);
    // Both ends of the range are allowed, so 0 and MAX_NETWORK_THREADS are each accepted.
    if (settings.m_iNetworkThreads < 0 || settings.m_iNetworkThreads > CServerSettings::MAX_NETWORK_THREADS)
    {
        LogError("Invalid netthreads specified (0 to %d), using %d!", CServerSettings::MAX_NETWORK_THREADS,
                 CServerSettings::DEFAULT_NETWORK_THREADS);
        settings.m_iNetworkThreads = CServerSettings::DEFAULT_NETWORK_THREADS;
    }
    // A negative warning time becomes 0 before the unsigned cast.
    settings.m_uiHitchWarningMs = static_cast<uint32_t>(std::max(0, GetIntValue("hitchwarning", 100)));
    settings.m_bMetrics = GetBoolValue("metrics", false);
    settings.m_bWebAdmin = GetBoolValue("webadmin", false);
    settings.m_bAutoRestart = GetBoolValue("autorestart", false);
    settings.m_MinClientVersion = {1, 0, 0, 0};
    if (const char* szVersion = GetValue("minclientversion"))
        sscanf(szVersion, "%d.%d.%d.%d", &settings.m_MinClientVersion[0], &settings.m_MinClientVersion[1],
               &settings.m_MinClientVersion[2], &settings.m_MinClientVersion[3]);
}

void CServerConfiguration::ReadSyncTiers(CServerSettings& settings) const
{
    // A default-built SSyncTuning supplies the fallback for each tier setting.
    Orvane3D::SSyncTuning defaults;
    Orvane3D::SSyncTuning& tuning = settings.m_SyncTuning;
    settings.m_uiSyncRefreshMs = static_cast<uint32_t>(GetLimitValue("syncrefresh", 1000));
    tuning.m_fNearDistance = std::max(GetFloatValue("syncneardistance", defaults.m_fNearDistance), 0.0f);
    tuning.m_uiNearCount =
        static_cast<uint32_t>(GetLimitValue("syncnearcount", static_cast<int32_t>(defaults.m_uiNearCount)));
    // The divisor is raised to at least 1, so 0 or -5 both become 1 and the divisor is never zero.
    tuning.m_uiFarDivisor = static_cast<uint32_t>(
        std::max(GetIntValue("syncfardivisor", static_cast<int32_t>(defaults.m_uiFarDivisor)), 1));
    tuning.m_uQueueLimit =
        static_cast<size_t>(GetLimitValue("syncqueuelimit", static_cast<int32_t>(defaults.m_uQueueLimit)));
}

int32_t CServerConfiguration::GetLimitValue(const char* szName, int32_t iDefault) const
{
    // Negative values are raised to 0, so -5 becomes 0 while 0 itself stays 0.
    return std::max(GetIntValue(szName, iDefault), 0);
}

void CServerConfiguration::ReadLimits(CServerLimits& limits) const
{
    // Every limit passes through GetLimitValue, so none of them can be negative.
    limits.m_iChatPerSecond = GetLimitValue("chatlimit", CServerLimits::DEFAULT_CHAT_PER_SECOND);
    limits.m_iCommandsPerSecond = GetLimitValue("commandlimit", CServerLimits::DEFAULT_COMMANDS_PER_SECOND);
    limits.m_iEventsPerSecond = GetLimitValue("eventlimit", CServerLimits::DEFAULT_EVENTS_PER_SECOND);
    limits.m_iMaxPeersPerAddress = GetLimitValue("maxpeersperaddress", CServerLimits::DEFAULT_PEERS_PER_ADDRESS);
    limits.m_iPasswordChecksPerAddress =
        GetLimitValue("passwordchecksperaddress", CServerLimits::DEFAULT_PASSWORD_CHECKS_PER_ADDRESS);
    limits.m_iMaxHandshakingPeers = GetLimitValue("maxhandshakingpeers", CServerLimits::DEFAULT_MAX_HANDSHAKING_PEERS);
    limits.m_iMaxLocalEntities = GetLimitValue("maxlocalentities", CServerLimits::DEFAULT_MAX_LOCAL_ENTITIES);
    limits.m_iClientSendBudgetKB = GetLimitValue("clientsendbudget", CServerLimits::DEFAULT_CLIENT_SEND_BUDGET_KB);
    limits.m_iScriptTimeoutMs = GetLimitValue("scripttimeout", CScriptGuard::DEFAULT_TIMEOUT_MS);
    limits.m_iScriptMemoryMB = GetLimitValue("scriptmemory", CScriptGuard::DEFAULT_MEMORY_MB);
}

bool CServerConfiguration::ReadStreaming(CServerSettings& settings) const
{
    // The two distances are taken as written; only the interval below is range-checked.
    settings.m_fStreamInDistance = GetFloatValue("streamindistance", 100.0f);
    settings.m_fStreamOutDistance = GetFloatValue("streamoutdistance", 200.0f);
    settings.m_usStreamInterval = static_cast<uint16_t>(GetIntValue("streaminterval", 1000));
    // The check runs on the value after it is cast to 16 bits, and both 500 and 5000 are accepted.
    if (settings.m_usStreamInterval < 500 || settings.m_usStreamInterval > 5000)
    {
        LogError("The streaminterval must be greater than or equal to 500 and less than or equal to 5000!");
        return false;
    }
    return true;
}
