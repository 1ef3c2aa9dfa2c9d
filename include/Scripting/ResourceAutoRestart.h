#pragma once

#include "Engine/DirectoryWatch.h"

#include <chrono>
#include <string>
#include <unordered_map>

namespace Orvane3D
{

class CResourceMgr;

// "autorestart": restarts a started resource once the files it uses (meta.xml, its scripts, maps and client files,
// or its archive) have been quiet for a moment after a change. A resource whose new version does not start stays
// stopped and is started again on its next change. Polled between frames on the main thread; restarts go through the
// resource manager as the console's would.
class CResourceAutoRestart
{
public:
    using Clock = std::chrono::steady_clock;
    // How long a resource's files must stay unchanged before it restarts.
    static constexpr std::chrono::milliseconds QUIET_TIME{500};
    // The shortest time between two restarts of one resource.
    static constexpr std::chrono::milliseconds MIN_INTERVAL{500};

    explicit CResourceAutoRestart(CResourceMgr* pResourceMgr);

    void Poll();

private:
    struct SState
    {
        bool m_bChanged = false;
        std::string m_strFile; // the last changed file, relative to the resource
        Clock::time_point m_LastChange;
        Clock::time_point m_LastRestart;
        bool m_bFailed = false; // stopped by a failed restart: watched until it starts
    };

    // Which resources are watched and the native paths of their files; the directories to watch follow.
    void Sync();
    // A resource started since the last sync: its files must be watched before anything else can change them.
    bool HasUnwatchedResource() const;
    void Restart(const std::string& strName, SState& state);

    CResourceMgr* m_pResourceMgr;
    CDirectoryWatch m_Watch;
    // Native file path to the resource name and the path as the resource names it.
    std::unordered_map<std::string, std::pair<std::string, std::string>> m_Files;
    std::unordered_map<std::string, SState> m_States;
    Clock::time_point m_NextSync;
};

} // namespace Orvane3D
