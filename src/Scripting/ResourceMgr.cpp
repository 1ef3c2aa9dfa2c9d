/*
 * Keeps the table of script resources, keyed by a case-insensitive hash of the name, and runs
 * their lifecycle. RefreshResources scans /resources through the virtual file system. Folders and
 * .tar archives become resources, and bracketed folders are groups that are scanned recursively.
 * It then drops resources that vanished, reloads every description and, in server mode,
 * unpublishes stale entries. Start, stop and restart collect script garbage afterwards and refresh
 * resource state after a success, or after any restart. Process runs each frame: latent events,
 * then timers, then stopping resources whose scripts keep being aborted.
 */
#include "Scripting/ResourceMgr.h"

#include "Engine/BinaryWriter.h"
#include "Engine/BuiltinArchive.h"
#include "Engine/CRC32.h"
#include "Engine/Context.h"
#include "Engine/ScriptGuard.h"
#include "Engine/Scripting.h"
#include "Engine/TARArchive.h"
#include "Scripting/DumpDocumentationCommandHandler.h"
#include "Scripting/KeyDefines.h"
#include "Scripting/MetaLoader.h"
#include "Scripting/NewResourceCommandHandler.h"
#include "Scripting/RefreshResourcesCommandHandler.h"
#include "Scripting/RestartResourceCommandHandler.h"
#include "Scripting/StartResourceCommandHandler.h"
#include "Scripting/StopAllResourcesCommandHandler.h"
#include "Scripting/StopResourceCommandHandler.h"

#include <chrono>
#include <strings.h>

#include <unordered_set>

namespace Orvane3D
{

namespace
{
// What one scan of /resources collects.
struct tScan
{
    CResourceMgr* m_pMgr;
    // Names seen during the scan, as spelled on disk; after a complete scan every table entry
    // whose name is not in here, compared exactly, is removed.
    std::unordered_set<std::string> m_Found;
    bool m_bLog;
};

// Joins the entry's folder and name with exactly one slash: path "/resources" and name "[maps]"
// give "/resources/[maps]", and a path already ending in '/' gets none added.
std::string EntryPath(const CFileMgr::tDirectoryEntry& entry)
{
    std::string strPath = entry.m_strPath;
    if (strPath.empty() || strPath.back() != '/')
        strPath += '/';
    return strPath + entry.m_strName;
}

// Bracketed folder names mark groups, which hold resources rather than being one; "[]" counts too,
// since only the two ends are checked.
bool IsGroupName(const std::string& strName)
{
    return strName.size() >= 2 && strName.front() == '[' && strName.back() == ']';
}

// "name.tar" in any case gives "name"; anything else gives nothing.
bool ArchiveResourceName(const std::string& strFile, std::string& strName)
{
    // Only the last dot counts, so "maps.TAR" gives "maps" while "maps.tar.gz" and a name with no
    // dot give nothing.
    size_t uiDot = strFile.rfind('.');
    if (uiDot == std::string::npos || strcasecmp(strFile.c_str() + uiDot + 1, "tar") != 0)
        return false;
    strName = strFile.substr(0, uiDot);
    return true;
}

uint32_t ResourceKey(const char* szName)
{
    // Lower-cased before hashing, so "Race" and "race" find the same entry; a null name hashes
    // like an empty one.
    return CRC32HashLowerCase(szName != nullptr ? szName : "");
}
} // namespace

CResourceMgr::CResourceMgr(CScripting* pScripting, CVirtualFileMgr* pFileSystem)
    : m_pScripting(pScripting), m_pFileSystem(pFileSystem), m_Events(this, pScripting), m_Commands(this),
      m_Timers(pScripting), m_KeyBinds(pScripting), m_Xml(pScripting)
{
    m_pSharedFiles = CTARArchive::FromMemory(g_BuiltinArchive, g_BuiltinArchiveSize, true);
    m_Commands.RegisterFunctions(pScripting);
    Defines();
    RegisterFunctions();
    m_pOnResourceStart = m_Events.CreateEventType("OnResourceStart", "Called when a resource starts", 1, true);
    m_pOnResourceStop = m_Events.CreateEventType("OnResourceStop", "Called when a resource stops", 2, true);
    // Either type may come back null; only existing ones get argument 0 marked as the event
    // source.
    for (CEventType* pType : {m_pOnResourceStart, m_pOnResourceStop})
    {
        if (pType != nullptr)
            pType->SetSourceArgument(0);
    }
}

CResourceMgr::~CResourceMgr()
{
    ClearAllResources();
    m_bDying = true;
    // Scripts may still hold resources after the table let them go; they must not reach back here.
    for (CResource* pResource : m_Living)
        pResource->Detach();
    m_Living.clear();
    m_Timers.RemoveTimers(nullptr);
    m_KeyBinds.Clear();
    m_Events.Clear();
    CollectGarbage();
}

// m_Living holds resources whether or not the table still does, so the destructor can detach each
// one.
void CResourceMgr::AddLiving(CResource* pResource)
{
    m_Living.insert(pResource);
}

void CResourceMgr::RemoveLiving(CResource* pResource)
{
    m_Living.erase(pResource);
}

void CResourceMgr::RegisterCommands()
{
    m_Commands.AddCommandHandler(new CStartResourceCommandHandler(this), "start");
    m_Commands.AddCommandHandler(new CStopResourceCommandHandler(this), "stop");
    m_Commands.AddCommandHandler(new CStopAllResourcesCommandHandler(this), "stopall");
    m_Commands.AddCommandHandler(new CRestartResourceCommandHandler(this), "restart");
    m_Commands.AddCommandHandler(new CRefreshResourcesCommandHandler(this), "refresh");
    m_Commands.AddCommandHandler(new CDumpDocumentationCommandHandler(this), "dumpdoc");
    m_Commands.AddCommandHandler(new CNewResourceCommandHandler(this), "newresource");
}

void CResourceMgr::Defines()
{
    if (m_pScripting == nullptr)
        return;
    struct tDefine
    {
        const char* m_szName;
        unsigned m_uiValue;
    };
    // Registered as unsigned numbers under these names; the combined modifiers are the sums of
    // their left and right halves, e.g. KMOD_CTRL 192 = 64 + 128 and KMOD_SHIFT 3 = 1 + 2.
    static constexpr tDefine defines[] = {
        {"KEYSTATE_UP", 0},
        {"KEYSTATE_DOWN", 1},
        {"KEYSTATE_BOTH", 2},
        {"KMOD_NONE", 0},
        {"KMOD_LSHIFT", 1},
        {"KMOD_RSHIFT", 2},
        {"KMOD_LCTRL", 64},
        {"KMOD_RCTRL", 128},
        {"KMOD_LALT", 256},
        {"KMOD_RALT", 512},
        {"KMOD_LGUI", 1024},
        {"KMOD_RGUI", 2048},
        {"KMOD_NUM", 4096},
        {"KMOD_CAPS", 8192},
        {"KMOD_MODE", 16384},
        {"KMOD_RESERVED", 32768},
        {"KMOD_CTRL", 192},
        {"KMOD_SHIFT", 3},
        {"KMOD_ALT", 768},
        {"KMOD_GUI", 3072},
        {"SEEK_SET", 0},
        {"SEEK_CUR", 1},
        {"SEEK_END", 2},
        {"LOGTYPE_NONE", 0},
        {"LOGTYPE_VERBOSE", 1},
        {"LOGTYPE_DEBUG", 2},
        {"LOGTYPE_INFO", 3},
        {"LOGTYPE_WARN", 4},
        {"LOGTYPE_ERROR", 5},
        {"LOGTYPE_CRITICAL", 6},
        {"COLOUR_TRANSPARENT", 0x00000000u},
        {"COLOUR_WHITE", 0xFFFFFFFFu},
        {"COLOUR_BLACK", 0xFF000000u},
        {"COLOUR_RED", 0xFFFF0000u},
        {"COLOUR_LIME", 0xFF00FF00u},
        {"COLOUR_BLUE", 0xFF0000FFu},
        {"COLOUR_YELLOW", 0xFFFFFF00u},
        {"COLOUR_AQUA", 0xFF00FFFFu},
        {"COLOUR_FUCHSIA", 0xFFFF00FFu},
        {"COLOUR_SKYBLUE", 0xFF66CCFFu},
        {"COLOUR_SILVER", 0xFFC3C3C3u},
        {"COLOUR_GREEN", 0xFF007F00u},
        {"COLOUR_ORANGE", 0xFFFF7F00u},
    };
    CDefineHandlers& handlers = m_pScripting->GetDefineHandlers();
    for (const tDefine& define : defines)
        handlers.Define(define.m_szName, define.m_uiValue);
    DefineKeys(handlers);
}

CResource* CResourceMgr::NewResource(const char* szName)
{
    return new CResource(this, szName);
}

CResource* CResourceMgr::FindResourceByName(const char* szName) const
{
    auto it = m_Resources.find(ResourceKey(szName));
    return it != m_Resources.end() ? it->second.Get() : nullptr;
}

std::vector<CResource*> CResourceMgr::GetResources() const
{
    std::vector<CResource*> resources;
    resources.reserve(m_Resources.size());
    for (const auto& entry : m_Resources)
        resources.push_back(entry.second.Get());
    return resources;
}

void CResourceMgr::EnsureLoadedResource(const char* szName, std::string_view directoryPath,
                                        std::string_view archivePath, bool bLog)
{
    uint32_t uiKey = ResourceKey(szName);
    auto it = m_Resources.find(uiKey);
    // A resource already known under any spelling of the name keeps its object and state and only
    // takes the new paths, so when a folder and an archive share a name, whichever the scan visits
    // last sets both paths.
    if (it != m_Resources.end())
    {
        it->second->SetPaths(directoryPath, archivePath);
        return;
    }
    // Adopt takes over the reference NewResource created instead of adding one.
    Strong<CResource> pResource = Strong<CResource>::Adopt(NewResource(szName));
    pResource->SetPaths(directoryPath, archivePath);
    m_Resources.emplace(uiKey, std::move(pResource));
    if (bLog)
        Log("Found new resource %s", szName);
}

bool CResourceMgr::CBEnumerate(const CFileMgr::tDirectoryEntry& entry, void* pUser)
{
    tScan& scan = *static_cast<tScan*>(pUser);
    // Hidden entries and empty names are skipped; returning true keeps the enumeration going.
    if (entry.m_strName.empty() || entry.m_strName.front() == '.')
        return true;
    std::string strPath = EntryPath(entry);
    if (entry.m_bDirectory)
    {
        // A group is walked with the same callback and scan state, and that walk's result becomes
        // this callback's own, so a failed inner walk reaches the outer one.
        if (IsGroupName(entry.m_strName))
            return scan.m_pMgr->m_pFileSystem->Enumerate(strPath, CBEnumerate, pUser);
        scan.m_Found.insert(entry.m_strName);
        scan.m_pMgr->EnsureLoadedResource(entry.m_strName.c_str(), strPath, "", scan.m_bLog);
        return true;
    }
    std::string strName;
    // A file like "race.tar" becomes the archive resource "race", with no directory path.
    if (entry.m_bFile && ArchiveResourceName(entry.m_strName, strName))
    {
        scan.m_Found.insert(strName);
        scan.m_pMgr->EnsureLoadedResource(strName.c_str(), "", strPath, scan.m_bLog);
    }
    return true;
}

void CResourceMgr::RemoveResource(uint32_t uiKey)
{
    auto it = m_Resources.find(uiKey);
    if (it == m_Resources.end())
        return;
    // The copy keeps the resource alive after erase drops the table's reference, while the
    // remaining resources remove it from their dependencies.
    Strong<CResource> pResource = it->second;
    m_Resources.erase(it);
    for (auto& entry : m_Resources)
        entry.second->RemoveDependency(pResource);
}

void CResourceMgr::RefreshResources(bool bLog)
{
    Log("Scanning resources...");
    // Every resource loses its paths and file system first, so one the scan does not find again
    // keeps nothing stale; found ones get fresh paths from EnsureLoadedResource.
    for (auto& entry : m_Resources)
    {
        entry.second->SetPaths("", "");
        entry.second->UnloadFileSystem();
    }
    tScan scan{this, {}, bLog};
    // Without a file system the scan counts as complete and finds nothing, so every resource is
    // removed below.
    bool bComplete = m_pFileSystem == nullptr || m_pFileSystem->Enumerate("/resources", CBEnumerate, &scan);
    // Removals and unpublishing follow only a complete scan; after an incomplete one, resources it
    // may not have reached stay in the table.
    if (bComplete)
    {
        for (CResource* pResource : GetResources())
        {
            if (scan.m_Found.count(pResource->GetName()) != 0)
                continue;
            if (bLog)
                Log("Removing resource %s", pResource->GetName().c_str());
            if (pResource->IsStarted())
                pResource->Stop(false, true);
            RemoveResource(ResourceKey(pResource->GetName().c_str()));
        }
    }
    LoadAllMeta();
    if (bComplete)
        UnpublishMissing();
    Log("%d resources in the resource cache", static_cast<int>(m_Resources.size()));
    CollectGarbage();
}

void CResourceMgr::UnpublishMissing()
{
    if (!m_bServerMode || m_pFileSystem == nullptr)
        return;
    for (const std::string& strName : CMetaLoader::ListEntries(m_pFileSystem, CMetaLoader::PUBLISH_ROOT, true))
    {
        // Names compare exactly here: a resource whose name changed case publishes under its new name.
        CResource* pResource = FindResourceByName(strName.c_str());
        if (pResource == nullptr || pResource->GetName() != strName)
            CMetaLoader::Unpublish(m_pFileSystem, strName);
    }
}

void CResourceMgr::LoadAllMeta()
{
    Log("Loading resources...");
    for (CResource* pResource : GetResources())
    {
        // An earlier failure may already have taken this one out of the table.
        if (FindResourceByName(pResource->GetName().c_str()) != pResource)
            continue;
        // Keeps the object alive through RemoveResource below, which drops the table's reference.
        Strong<CResource> pKeep = Strong<CResource>::Share(pResource);
        if (pResource->LoadMeta(m_bServerMode))
            continue;
        LogWarn("Failed to load resource %s!", pResource->GetName().c_str());
        if (pResource->IsStarted())
            pResource->Stop(false, true);
        RemoveResource(ResourceKey(pResource->GetName().c_str()));
    }
}

// The reload flag is on only for the duration of pfnAction and is cleared whatever it returns; a
// resource from an archive with no directory path runs with it off, one with a directory path runs
// with it on.
bool CResourceMgr::RunWithReloadedMeta(CResource* pResource, bool (CResource::*pfnAction)())
{
    // A plain archive keeps the description it was loaded with; directories are read again.
    pResource->SetReloadMeta(!pResource->IsFromArchive() || !pResource->GetDirectoryPath().empty());
    bool bResult = (pResource->*pfnAction)();
    pResource->SetReloadMeta(false);
    return bResult;
}

bool CResourceMgr::StartResource(CResource* pResource)
{
    Strong<CResource> pKeep = Strong<CResource>::Share(pResource);
    bool bStarted = RunWithReloadedMeta(pResource, &CResource::Start);
    // State is refreshed only after a successful start, but garbage is collected either way.
    if (bStarted)
        RefreshResourceState(pResource);
    CollectGarbage();
    return bStarted;
}

bool CResourceMgr::StopResource(CResource* pResource)
{
    Strong<CResource> pKeep = Strong<CResource>::Share(pResource);
    bool bStopped = pResource->Stop(false, false);
    if (bStopped)
        RefreshResourceState(pResource);
    CollectGarbage();
    return bStopped;
}

bool CResourceMgr::RestartResource(CResource* pResource)
{
    Strong<CResource> pKeep = Strong<CResource>::Share(pResource);
    bool bRestarted = RunWithReloadedMeta(pResource, &CResource::Restart);
    // Unlike start and stop, state is refreshed whether or not the restart succeeded.
    RefreshResourceState(pResource);
    CollectGarbage();
    return bRestarted;
}

int CResourceMgr::StopAllResources()
{
    int iStopped = 0;
    for (CResource* pResource : GetResources())
    {
        Strong<CResource> pKeep = Strong<CResource>::Share(pResource);
        if (pResource->IsStarted() && pResource->Stop(false, true))
            ++iStopped;
    }
    CollectGarbage();
    return iStopped;
}

void CResourceMgr::CollectGarbage()
{
    if (m_pScripting != nullptr)
        m_pScripting->CollectGarbage();
}

bool CResourceMgr::WriteClientInfo(Stream* pStream) const
{
    std::vector<CResource*> needed;
    for (const auto& entry : m_Resources)
    {
        if (entry.second->IsStarted() && entry.second->IsNeededClientside())
            needed.push_back(entry.second.Get());
    }
    CBinaryWriter writer(pStream);
    // The count goes first, then each needed resource's info; after the first failed write the
    // rest are skipped by the short-circuit, though the count already covers them all.
    bool bOk = writer.WriteUInt32(static_cast<uint32_t>(needed.size()));
    for (CResource* pResource : needed)
        bOk = bOk && pResource->WriteClientInfo(pStream);
    return bOk;
}

void CResourceMgr::Process(double dFrameTime)
{
    m_Events.ProcessLatentEvents();
    m_Timers.Update(dFrameTime);
    StopAbortedResources();
}

void CResourceMgr::StopAbortedResources()
{
    // Monotonic milliseconds, so wall clock changes do not shift the abort window.
    auto ullNowMs = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    for (const Strong<CBaseObject>& pOwner : m_pScripting->GetGuard().TakeAbortedOwners())
    {
        auto* pResource = dynamic_cast<CResource*>(pOwner.Get());
        // Only started resources are stopped, and only when Note on their abort history returns
        // true, which the log reports as ABORTS_BEFORE_STOP aborts within WINDOW_MS; other owners
        // are skipped.
        if (pResource == nullptr || !pResource->IsStarted() || !pResource->GetAbortHistory().Note(ullNowMs))
            continue;
        LogError("Resource '%s' stopped: its scripts were aborted for running too long %u times within %u seconds",
                 pResource->GetName().c_str(), CAbortHistory::ABORTS_BEFORE_STOP,
                 static_cast<unsigned int>(CAbortHistory::WINDOW_MS / 1000));
        StopResource(pResource);
    }
}

void CResourceMgr::ClearAllResources()
{
    for (CResource* pResource : GetResources())
    {
        Strong<CResource> pKeep = Strong<CResource>::Share(pResource);
        if (pResource->IsStarted())
            pResource->Stop(false, true);
    }
    // Dependencies are cleared before the table lets go, so no resource still lists another when
    // they are dropped.
    for (auto& entry : m_Resources)
        entry.second->ClearDependencies();
    m_Resources.clear();
    CollectGarbage();
}

} // namespace Orvane3D
