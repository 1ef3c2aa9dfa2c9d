#pragma once

#include "Core/ServerLimits.h"
#include "Database/DatabaseLimits.h"
#include "Engine/PasswordHash.h"
#include "Multiplayer/SyncSchedule.h"

#include <array>
#include <cstdint>
#include <string>

enum eSyncMethod
{
    SYNC_METHOD_NONE = 0,
    SYNC_METHOD_INTERVAL = 1,
    SYNC_METHOD_REPLAY = 2,
};

// The server's configured values: the built-in defaults until server.xml and then the command line are read
// (CServerConfiguration::ReadSettings, CBaseServer::ApplyCommandLine).
class CServerSettings
{
public:
    std::string m_strBindIP;
    std::string m_strLogPath = "logs/ServerLog.log";
    std::string m_strServerName;
    std::string m_strGameMode;
    std::string m_strServerListingURL;
    bool m_bServerBrowser = false;
    int32_t m_iMaxPlayers = 32;
    bool m_bServerQuery = true;
    uint16_t m_usPort = 22000;
    uint16_t m_usHTTPPort = 22000;
    std::string m_strHTTPURL;
    uint16_t m_usRConPort = 23000;
    bool m_bHTTPServer = true;
    // Connections the file server holds open at once, in all and per address; 0: no bound.
    int32_t m_iHTTPMaxConnections = 256;
    int32_t m_iHTTPMaxConnectionsPerAddress = 16;
    bool m_bRCon = false;
    Orvane3D::CPasswordHash m_RConPassword;
    uint16_t m_usSyncInterval = 30;
    int32_t m_iWaitEventTimeout = 5;
    eSyncMethod m_SyncMethod = SYNC_METHOD_INTERVAL;
    int32_t m_iSyncPacketPriority = 3;
    uint32_t m_uiSyncPacketFlags = 0;
    // Milliseconds between two sends of an unchanged record to a client (0: never), and the distance tiers of the
    // interval sync (its refresh is set from the milliseconds and the sync interval at start-up).
    uint32_t m_uiSyncRefreshMs = 1000;
    Orvane3D::SSyncTuning m_SyncTuning;
    bool m_bDuplicateNames = false;
    bool m_bMultithreaded = true;
    // Network hosts sharing the game port, each on a thread of its own, with multithreading on (0: one per core).
    static constexpr int32_t DEFAULT_NETWORK_THREADS = 1;
    static constexpr int32_t MAX_NETWORK_THREADS = 8;
    int32_t m_iNetworkThreads = DEFAULT_NETWORK_THREADS;
    // A frame longer than this many milliseconds logs a warning; 0 turns it off.
    uint32_t m_uiHitchWarningMs = 100;
    // The HTTP server answers "/metrics".
    bool m_bMetrics = false;
    // The HTTP server serves the web admin panel under "/admin/".
    bool m_bWebAdmin = false;
    // Started resources restart when their files change (for development).
    bool m_bAutoRestart = false;
    std::array<int32_t, 4> m_MinClientVersion = {1, 0, 0, 0};
    Orvane3D::CPasswordHash m_Password;
    uint32_t m_uiProtocolVersion = 29;
    int32_t m_GameId = 1;
    std::string m_strGameName = "gta:iii";
    float m_fStreamInDistance = 100.0f;
    float m_fStreamOutDistance = 200.0f;
    uint16_t m_usStreamInterval = 1000;
    CServerLimits m_Limits;
    // Where the database lives (see CDatabaseLocation); a relative SQLite path is taken from the base directory.
    static constexpr const char* DEFAULT_DATABASE = "sqlite:server.db";
    std::string m_strDatabase = DEFAULT_DATABASE;
    // Bans are kept in the database; false keeps them in memory only.
    bool m_bPersistentBans = true;
    Orvane3D::SDatabaseLimits m_DatabaseLimits;

    // Whether a client of that version may join: at least the configured minimum.
    bool IsVersionAllowed(uint32_t uiMajor, uint32_t uiMinor, uint32_t uiPatch, uint32_t uiBuild) const;
    // Logs why and returns false for a count the machine table cannot hold; the command line is held to it too.
    static bool IsMaxPlayersValid(int32_t iMaxPlayers);
};
