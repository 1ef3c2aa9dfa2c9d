/*
 * Restarts resources when the files they read change on disk. Every SYNC_INTERVAL, or sooner when
 * a started resource is not yet watched, Poll has Sync rebuild the map from native file paths to
 * resource and file name, and points the directory watch at their folders. A change from the watch
 * marks its owning resource. Once that resource's files have been quiet for QUIET_TIME and
 * MIN_INTERVAL has passed since its last restart, it is restarted. A resource that fails to start
 * stays watched and is retried on its next change.
 */
#include "Scripting/ResourceAutoRestart.h"

#include "Engine/Context.h"
#include "Engine/FileSystem.h"
#include "Scripting/Resource.h"
#include "Scripting/ResourceMgr.h"

#include <filesystem>
#include <set>

namespace Orvane3D
{

namespace
{
// Resource lists and the file system may change between polls without telling: look again this often.
constexpr std::chrono::milliseconds SYNC_INTERVAL{250};

std::string NativePath(const std::string& strVirtual)
{
    Context* pContext = Context::GetCurrent();
    std::string strNative;
    if (pContext == nullptr || pContext->GetFileSystem() == nullptr ||
        !pContext->GetFileSystem()->ResolvePath(strVirtual, strNative))
        return {};
    // Normalised so that different spellings of one file, such as a/./b.lua and a/b.lua, give one
    // map key; an unresolved path gives the empty string.
    return std::filesystem::path(strNative).lexically_normal().string();
}

// The files a resource reads, as it names them (relative to its directory) and as virtual paths.
std::vector<std::pair<std::string, std::string>> UsedFiles(const CResource& resource)
{
    std::vector<std::pair<std::string, std::string>> files;
    if (resource.IsFromArchive())
    {
        // For an archived resource only the archive file itself is watched, labelled by its file
        // name.
        const std::string& strArchive = resource.GetArchivePath();
        files.emplace_back(std::filesystem::path(strArchive).filename().string(), strArchive);
        return files;
    }
    const std::string strDirectory = resource.GetDirectoryPath() + "/";
    files.emplace_back("meta.xml", strDirectory + "meta.xml");
    auto addScript = [&](const tScript& script)
    {
        const std::string& strPath = script.m_strPath;
        // A script path inside the directory is shown relative to it. For example,
        // "/resources/foo/client/a.lua" becomes "client/a.lua", while other paths keep their full
        // form.
        bool bInside = strPath.compare(0, strDirectory.size(), strDirectory) == 0;
        files.emplace_back(bInside ? strPath.substr(strDirectory.size()) : strPath, strPath);
    };
    for (const tScript& script : resource.GetServerScripts())
        addScript(script);
    for (const tScript& script : resource.GetClientScripts())
        addScript(script);
    for (const tClientFile& file : resource.GetClientFiles())
        files.emplace_back(file.m_strSource, strDirectory + file.m_strSource);
    return files;
}
} // namespace

CResourceAutoRestart::CResourceAutoRestart(CResourceMgr* pResourceMgr) : m_pResourceMgr(pResourceMgr)
{
    // When the watch could not be opened, Poll returns at once and nothing is ever restarted.
    if (m_Watch.IsOpen())
        LogMessage(LOG_INFO, "Restarting resources when their files change");
}

void CResourceAutoRestart::Sync()
{
    m_Files.clear();
    std::set<std::string> directories;
    std::unordered_map<std::string, SState> states;
    for (CResource* pResource : m_pResourceMgr->GetResources())
    {
        auto it = m_States.find(pResource->GetName());
        // Resources whose last restart failed stay watched even though they are stopped, so their
        // next change can retry them.
        bool bFailed = it != m_States.end() && it->second.m_bFailed;
        if (!pResource->IsStarted() && !bFailed)
            continue;
        // Existing state is carried over, so a pending change, its time and the last restart
        // survive each sync.
        states[pResource->GetName()] = it != m_States.end() ? it->second : SState{};
        for (const auto& [strName, strVirtual] : UsedFiles(*pResource))
        {
            std::string strNative = NativePath(strVirtual);
            if (strNative.empty())
                continue;
            // A set collapses the folders, so each directory is watched once however many files it
            // holds.
            directories.insert(std::filesystem::path(strNative).parent_path().string());
            // If two resources read the same native file, the resource later in the list owns it.
            m_Files[strNative] = {pResource->GetName(), strName};
        }
    }
    // Resources that stopped or went away with a refresh are no longer watched.
    m_States = std::move(states);
    m_Watch.SetDirectories(directories);
}

bool CResourceAutoRestart::HasUnwatchedResource() const
{
    for (CResource* pResource : m_pResourceMgr->GetResources())
    {
        // A started resource with no state is one started since the last sync, and it makes Poll
        // sync at once instead of waiting.
        if (pResource->IsStarted() && m_States.find(pResource->GetName()) == m_States.end())
            return true;
    }
    return false;
}

void CResourceAutoRestart::Poll()
{
    if (!m_Watch.IsOpen())
        return;
    Clock::time_point now = Clock::now();
    if (now >= m_NextSync || HasUnwatchedResource())
    {
        Sync();
        m_NextSync = now + SYNC_INTERVAL;
    }
    bool bOverflow = false;
    for (const std::string& strPath : m_Watch.TakeChanges(bOverflow))
    {
        // Changes to files no watched resource reads are ignored.
        auto it = m_Files.find(strPath);
        if (it == m_Files.end())
            continue;
        // m_Files and m_States are rebuilt together in Sync, so the owning resource already has an
        // entry here.
        SState& state = m_States[it->second.first];
        state.m_bChanged = true;
        state.m_strFile = it->second.second;
        state.m_LastChange = now;
    }
    if (bOverflow)
    {
        // When the watch lost changes, every watched resource is marked changed, keeping its last
        // restart time and failure flag.
        for (auto& [strName, state] : m_States)
            state = {true, "(many files)", now, state.m_LastRestart, state.m_bFailed};
    }
    bool bRestarted = false;
    for (auto& [strName, state] : m_States)
    {
        // Each new change moves m_LastChange, so a burst of saves restarts the resource once,
        // QUIET_TIME after the last save and never within MIN_INTERVAL of its previous restart.
        if (!state.m_bChanged || now - state.m_LastChange < QUIET_TIME || now - state.m_LastRestart < MIN_INTERVAL)
            continue;
        Restart(strName, state);
        bRestarted = true;
    }
    // A restart may have changed the files a resource reads.
    if (bRestarted)
        m_NextSync = Clock::now();
}

void CResourceAutoRestart::Restart(const std::string& strName, SState& state)
{
    // The flag and time are updated before anything can fail, so a failed restart waits for a
    // fresh change and for MIN_INTERVAL.
    state.m_bChanged = false;
    state.m_LastRestart = Clock::now();
    CResource* pResource = m_pResourceMgr->FindResourceByName(strName.c_str());
    if (pResource == nullptr)
        return;
    LogMessage(LOG_INFO, "%s changed: restarting resource %s", state.m_strFile.c_str(), strName.c_str());
    bool bStarted = false;
    if (pResource->IsFromArchive())
    {
        // A start keeps an archive's loaded description, so the new archive is read here, once the stop has closed
        // the old one.
        if (pResource->IsStarted())
            m_pResourceMgr->StopResource(pResource);
        // The meta is reloaded only if the stop actually left the resource stopped; a prevented
        // stop skips both the reload and the start.
        bStarted = !pResource->IsStarted() && pResource->LoadMeta(m_pResourceMgr->IsServerMode()) &&
                   m_pResourceMgr->StartResource(pResource);
    }
    else
        bStarted = pResource->IsStarted() ? m_pResourceMgr->RestartResource(pResource)
                                          : m_pResourceMgr->StartResource(pResource);
    // A failed restart may leave the resource started (a handler can keep it from stopping); only a stopped one waits.
    bStarted = bStarted || pResource->IsStarted();
    // Failed resources stay in m_States through Sync even while stopped, which is how they get
    // retried.
    state.m_bFailed = !bStarted;
    if (!bStarted)
        LogError("Resource %s did not start; it starts again on its next change", strName.c_str());
}

} // namespace Orvane3D
