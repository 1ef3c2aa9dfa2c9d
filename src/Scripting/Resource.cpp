/*
 * Implements a script resource's life cycle. A resource owns one script environment per language,
 * its server and client script lists, its exports, and a file system that is either a directory
 * path or a TAR archive. Start reloads the meta description when flagged, starts dependencies
 * first, opens the file system, runs the scripts in order and fires the start event. Stop fires
 * the stop event, removes everything the resource registered with the manager, destroys its
 * environments and closes the archive. OpenFile, CreateFile and FileExists send paths beginning
 * with '/' to shared files and all other paths to the archive or the directory.
 */
#include "Scripting/Resource.h"

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentValue.h"
#include "Engine/BinaryWriter.h"
#include "Engine/Context.h"
#include "Engine/ElementChunk.h"
#include "Engine/MemoryStream.h"
#include "Engine/ScriptEnvironment.h"
#include "Engine/Scripting.h"
#include "Engine/ScriptingVM.h"
#include "Engine/TARArchive.h"
#include "Engine/VirtualFileMgr.h"
#include "Scripting/MetaLoader.h"
#include "Scripting/ResourceMgr.h"
#include "Scripting/ResourceTimeScope.h"

namespace Orvane3D
{

namespace
{
bool ContainsParent(std::string_view path)
{
    // Any ".." substring refuses the path, including harmless names such as "a..b", so no relative
    // path can climb out of the resource.
    return path.find("..") != std::string_view::npos;
}

const char* LanguageVMName(eClientScriptLanguage language)
{
    // These are the names under which scripting registers its VMs; JavaScript runs on the one
    // named SpiderMonkey, and maps and unknown types have no VM.
    switch (language)
    {
    case CLIENT_SCRIPT_LUA:
        return "Lua";
    case CLIENT_SCRIPT_SQUIRREL:
        return "Squirrel";
    case CLIENT_SCRIPT_JAVASCRIPT:
        return "SpiderMonkey";
    default:
        return nullptr;
    }
}
} // namespace

// A null name becomes an empty string, and the resource announces itself to the manager as living
// until its destructor runs.
CResource::CResource(CResourceMgr* pMgr, const char* szName) : m_pMgr(pMgr), m_sName(szName != nullptr ? szName : "")
{
    if (m_pMgr != nullptr)
        m_pMgr->AddLiving(this);
}

CResource::~CResource()
{
    // Teardown clears the scripts and client files, then RemoveEverything drops manager
    // registrations and environments. After that the event handlers sourced from this resource are
    // removed and the manager is unlinked, so nothing later in the destructor can reach it.
    ClearScripts();
    m_ClientFiles.clear();
    if (m_pMgr != nullptr && m_pMgr->IsDying())
        LogCritical("Resource %s deleted while scripting is dying!", m_sName.c_str());
    RemoveEverything();
    if (m_pMgr != nullptr)
    {
        m_pMgr->GetEvents().RemoveHandlersWithSource(this, nullptr);
        m_pMgr->RemoveLiving(this);
    }
    m_pMgr = nullptr;
}

ReflectedClass* CResource::GetReflectedClass()
{
    // Without a manager, the base class's reflection is used instead of the Resource class
    // registered by the manager.
    return m_pMgr != nullptr ? m_pMgr->GetResourceClass() : CBaseObject::GetReflectedClass();
}

void CResource::SetPaths(std::string_view directoryPath, std::string_view archivePath)
{
    m_sDirectoryPath = directoryPath;
    m_sArchivePath = archivePath;
}

std::string CResource::JoinPath(std::string_view path) const
{
    std::string strPath = m_sDirectoryPath;
    // A separator is added only when one is missing. "/resources/foo" plus "a.lua" gives
    // "/resources/foo/a.lua", "/resources/foo/" is not doubled, and an empty directory leaves the
    // path unchanged.
    if (!strPath.empty() && strPath.back() != '/' && strPath.back() != '\\')
        strPath += '/';
    strPath += path;
    return strPath;
}

bool CResource::LoadMeta(bool bServerMode)
{
    CMetaLoader loader(this, bServerMode);
    return loader.Load();
}

CScriptEnvironment** CResource::EnvironmentSlot(eClientScriptLanguage language)
{
    // Returns the address of the member so that EnsureEnvironment can fill it in place; maps and
    // unknown languages have no slot.
    switch (language)
    {
    case CLIENT_SCRIPT_LUA:
        return &m_pLuaEnvironment;
    case CLIENT_SCRIPT_SQUIRREL:
        return &m_pSquirrelEnvironment;
    case CLIENT_SCRIPT_JAVASCRIPT:
        return &m_pJSEnvironment;
    default:
        return nullptr;
    }
}

CScriptEnvironment* CResource::GetEnvironment(eClientScriptLanguage language) const
{
    // The slot lookup only reads; the environment itself is handed out as it is stored.
    CScriptEnvironment* const* ppSlot = const_cast<CResource*>(this)->EnvironmentSlot(language);
    return ppSlot != nullptr ? *ppSlot : nullptr;
}

CScriptEnvironment* CResource::EnsureEnvironment(eClientScriptLanguage language)
{
    CScriptEnvironment** ppSlot = EnvironmentSlot(language);
    if (ppSlot == nullptr)
        return nullptr;
    // Each language's environment is created at most once and then reused until
    // DestroyEnvironments empties the slots.
    if (*ppSlot != nullptr)
        return *ppSlot;
    if (m_pMgr == nullptr || m_pMgr->GetScripting() == nullptr)
        return nullptr;
    CScriptingVM* pVM = m_pMgr->GetScripting()->GetVM(LanguageVMName(language));
    if (pVM == nullptr)
    {
        // Reached when the scripting system has no VM under that name, so the resource's scripts
        // in that language cannot run.
        LogError("No %s virtual machine to run the scripts of resource %s", LanguageVMName(language), m_sName.c_str());
        return nullptr;
    }
    *ppSlot = pVM->CreateEnvironment(this, m_sName.c_str());
    return *ppSlot;
}

void CResource::DestroyEnvironments()
{
    // Each slot is emptied before Destroy runs, so the slot never points at an environment being
    // torn down and a later EnsureEnvironment builds a new one.
    for (CScriptEnvironment** ppSlot : {&m_pLuaEnvironment, &m_pJSEnvironment, &m_pSquirrelEnvironment})
    {
        CScriptEnvironment* pEnvironment = *ppSlot;
        *ppSlot = nullptr;
        if (pEnvironment != nullptr)
            pEnvironment->Destroy();
    }
}

bool CResource::DoFile(Stream* pStream, const char* szPath, eClientScriptLanguage language)
{
    CScriptEnvironment* pEnvironment = EnsureEnvironment(language);
    // The result is false both when no environment can be made for the language and when the
    // script itself fails.
    return pEnvironment != nullptr && pEnvironment->DoFile(pStream, szPath);
}

bool CResource::DoMapFile(Stream* pStream, const char* szPath)
{
    std::string strError;
    std::unique_ptr<CElementChunk> pTree = CElementChunk::Load(pStream, &strError);
    if (!pTree)
    {
        LogError("unable to load map %s in resource %s! %s", szPath, m_sName.c_str(), strError.c_str());
        return false;
    }
    // Without a manager, the map is only parsed, and parsing alone counts as success.
    return m_pMgr == nullptr || m_pMgr->LoadMap(pTree.get(), this);
}

bool CResource::RunScript(const tScript& script)
{
    // m_pData is dereferenced unchecked, so every script in the lists must carry its data.
    const std::vector<uint8_t>& data = *script.m_pData;
    Strong<Stream> pStream = Strong<Stream>::Adopt(new CMemoryStream(data.data(), data.size()));
    switch (script.m_Type)
    {
    case CLIENT_SCRIPT_LUA:
    case CLIENT_SCRIPT_SQUIRREL:
    case CLIENT_SCRIPT_JAVASCRIPT:
        return DoFile(pStream, script.m_strPath.c_str(), script.m_Type);
    case CLIENT_SCRIPT_MAP:
        return DoMapFile(pStream, script.m_strPath.c_str());
    default:
        LogError("Script %s of resource %s has no known language", script.m_strPath.c_str(), m_sName.c_str());
        return false;
    }
}

bool CResource::RunScripts(bool bServerMode)
{
    // A script may stop or reload this resource while it runs: walk a copy of the list (the contents are shared).
    std::vector<tScript> scripts = bServerMode ? m_ServerScripts : m_ClientScripts;
    for (const tScript& script : scripts)
    {
        // m_bStarted is re-checked before each script because an earlier script may have stopped
        // this resource; the first failure or stop ends the run, and the remaining scripts are
        // skipped.
        if (!m_bStarted || !RunScript(script))
            return false;
    }
    return true;
}

bool CResource::TriggerResourceEvent(bool bStart, bool bRestarting, bool& bPrevented)
{
    // Reset first, so callers see false whenever no event could be fired.
    bPrevented = false;
    if (m_pMgr == nullptr)
        return false;
    CEventType* pType = bStart ? m_pMgr->GetOnResourceStart() : m_pMgr->GetOnResourceStop();
    if (pType == nullptr)
        return false;
    CArgumentArray arguments;
    // Handlers receive the resource and, for the stop event only, whether it is restarting.
    arguments.AddObject(this);
    if (!bStart)
        arguments.AddBoolean(bRestarting);
    return pType->Trigger(arguments, bPrevented);
}

bool CResource::Start()
{
    Log("START: Starting resource %s...", m_sName.c_str());
    // A Start reached again while this one is still under way, for example from a script or a
    // dependency chain, is refused.
    if (m_bStarting)
    {
        LogWarn("START: Resource %s already starting!", m_sName.c_str());
        return false;
    }
    if (m_bStarted)
    {
        LogWarn("START: Resource %s already running!", m_sName.c_str());
        return false;
    }
    // Loading and running the scripts and the start event are this resource's time; dependencies started on
    // the way, and other resources' handlers of the event, charge their own.
    CResourceTimeScope time(this);
    bool bServerMode = m_pMgr == nullptr || m_pMgr->IsServerMode();
    // The meta description is re-read only when flagged, and a failure returns before any state
    // changes.
    if (m_bReloadMeta && !LoadMeta(bServerMode))
    {
        LogWarn("START: Failed to load resource %s!", m_sName.c_str());
        return false;
    }
    // Holds a reference to the resource for the whole start, so it outlives a script or handler
    // that drops the other references.
    Strong<CResource> pKeepAlive = Strong<CResource>::Share(this);
    m_bStarting = true;
    // Walks a copy, so the loop is unaffected if the dependency list changes during a dependency's
    // start.
    std::vector<CResource*> dependencies = m_Dependencies;
    for (CResource* pDependency : dependencies)
    {
        // Skipping dependencies that are already starting ends cycles. If A needs B and B needs A,
        // B's start sees A starting and goes on.
        if (pDependency->IsStarting() || pDependency->IsStarted())
            continue;
        if (!pDependency->Start())
        {
            LogError("START: Failed to start dependant resources for %s!", m_sName.c_str());
            // m_bStarted is still false here, so no Stop runs, and dependencies started so far
            // stay running.
            m_bStarting = false;
            return false;
        }
    }
    // Set before the scripts run, so scripts see the resource as started; a script that stops it
    // clears the flag and ends RunScripts.
    m_bStarted = true;
    if (!LoadFileSystem() || !RunScripts(bServerMode))
        return FailStart();
    bool bPrevented = false;
    TriggerResourceEvent(true, false, bPrevented);
    // A handler that prevents the start, or stops the resource, makes the whole start fail and
    // rolls it back through FailStart.
    if (bPrevented || !m_bStarted)
        return FailStart();
    Log("START: Resource %s started.", m_sName.c_str());
    m_bStarting = false;
    return true;
}

bool CResource::FailStart()
{
    LogError("START: Resource %s failed to load!", m_sName.c_str());
    // Stop runs only if the start got as far as marking the resource started, and it undoes what
    // the scripts registered and closes the file system.
    if (m_bStarted)
        Stop(false, false);
    m_bStarting = false;
    return false;
}

void CResource::RemoveEverything()
{
    if (m_pMgr != nullptr)
    {
        m_pMgr->RemoveThingsAssociatedWithResource(this);
        m_pMgr->GetEvents().RemoveHandlers(this);
        m_pMgr->GetCommands().RemoveHandlers(this);
        m_pMgr->GetTimers().RemoveTimers(this);
        m_pMgr->GetKeyBinds().RemoveHandlers(this);
    }
    m_Exports.Clear();
    DestroyEnvironments();
}

bool CResource::Stop(bool bRestarting, bool bForce)
{
    Log("STOP: Stopping resource %s...", m_sName.c_str());
    // Only a started resource can be stopped, so stopping twice warns and returns false.
    if (!m_bStarted)
    {
        LogWarn("STOP: Resource %s already stopped!", m_sName.c_str());
        return false;
    }
    Strong<CResource> pKeepAlive = Strong<CResource>::Share(this);
    CResourceTimeScope time(this);
    bool bPrevented = false;
    TriggerResourceEvent(false, bRestarting, bPrevented);
    // bForce overrides a handler's prevention. Without it, a prevented stop leaves everything
    // registered and the resource still started.
    if (bPrevented && !bForce)
    {
        LogError("STOP: Resource %s failed to stop!", m_sName.c_str());
        return false;
    }
    // Registrations and environments are removed while the archive is still open; only after that
    // is the resource marked stopped and its file system closed.
    RemoveEverything();
    m_bStarted = false;
    UnloadFileSystem();
    Log("STOP: Resource %s stopped.", m_sName.c_str());
    return true;
}

bool CResource::Restart()
{
    Log("RESTART: Restarting resource %s...", m_sName.c_str());
    // Only a running resource restarts, and stop handlers see bRestarting as true. If the stop is
    // prevented, Start is not attempted.
    if (!m_bStarted || !Stop(true, false))
        return false;
    return Start();
}

bool CResource::LoadFileSystem()
{
    // An opened archive is kept until UnloadFileSystem, so later calls return at once.
    if (m_pArchive)
        return true;
    // The archive is used only when no directory path is set; with both paths set, the directory
    // wins and nothing is opened.
    if (!m_sArchivePath.empty() && m_sDirectoryPath.empty())
    {
        if (m_pMgr == nullptr || m_pMgr->GetFileSystem() == nullptr)
            return false;
        Strong<Stream> pStream = m_pMgr->GetFileSystem()->Open(m_sArchivePath, false);
        if (!pStream)
            return false;
        auto pArchive = std::make_unique<CTARArchive>();
        pArchive->SetCaseSensitive(true);
        // On a failed read the new archive is discarded and m_pArchive stays empty, so the next
        // call tries again.
        if (!pArchive->Read(pStream))
            return false;
        m_pArchive = std::move(pArchive);
        return true;
    }
    // A directory resource needs nothing opened and succeeds whenever its directory path is
    // non-empty.
    return !m_sDirectoryPath.empty();
}

void CResource::UnloadFileSystem()
{
    m_pArchive.reset();
}

bool CResource::FileExists(const char* szPath, bool bFile, bool bDirectory)
{
    std::string_view path = szPath != nullptr ? szPath : "";
    // LoadFileSystem runs first, so an archived resource opens its archive on demand even when it
    // is not started.
    if (!LoadFileSystem() || ContainsParent(path) || m_pMgr == nullptr)
        return false;
    if (!path.empty() && path.front() == '/')
        return m_pMgr->GetSharedFiles() != nullptr && m_pMgr->GetSharedFiles()->Exists(path, bFile, bDirectory);
    // An archived resource looks only inside its archive; a directory resource checks the path
    // joined to its directory.
    if (m_pArchive)
        return m_pArchive->Exists(path, bFile, bDirectory);
    return m_pMgr->GetFileSystem() != nullptr && m_pMgr->GetFileSystem()->Exists(JoinPath(path), bFile, bDirectory);
}

Strong<Stream> CResource::OpenFile(const char* szPath, bool bWritable)
{
    std::string_view path = szPath != nullptr ? szPath : "";
    if (!LoadFileSystem() || ContainsParent(path) || m_pMgr == nullptr)
        return nullptr;
    // Shared data (vehicle colours and the like) is readable by every resource; nothing else outside it is.
    if (!path.empty() && path.front() == '/')
    {
        // Shared files are never opened for writing.
        if (bWritable || m_pMgr->GetSharedFiles() == nullptr)
            return nullptr;
        return m_pMgr->GetSharedFiles()->Open(path, false);
    }
    // An archived resource is read-only and has no files beyond its archive.
    if (m_pArchive)
        return bWritable ? nullptr : m_pArchive->Open(path, false);
    if (m_pMgr->GetFileSystem() == nullptr)
        return nullptr;
    return m_pMgr->GetFileSystem()->Open(JoinPath(path), bWritable);
}

Strong<Stream> CResource::CreateFile(const char* szPath)
{
    std::string_view path = szPath != nullptr ? szPath : "";
    // Only a directory resource can create files, and only at a non-empty relative path without
    // "..". For example, "data/x.txt" becomes "<directory>/data/x.txt".
    if (m_pMgr == nullptr || m_pMgr->GetFileSystem() == nullptr || m_pArchive || IsFromArchive() ||
        m_sDirectoryPath.empty() || path.empty() || path.front() == '/' || ContainsParent(path))
        return nullptr;
    return m_pMgr->GetFileSystem()->Create(JoinPath(path));
}

void CResource::ClearScripts()
{
    m_ServerScripts.clear();
    m_ClientScripts.clear();
    m_Exports.Clear();
}

void CResource::RemoveDependency(CResource* pResource)
{
    // Every occurrence of the pointer is removed, not just the first.
    std::erase(m_Dependencies, pResource);
}

void CResource::UpdateHtDocs()
{
    CMetaLoader::Publish(this);
}

bool CResource::WriteClientInfo(Stream* pStream) const
{
    CBinaryWriter writer(pStream);
    // The layout is name, then script count, then for each script its type byte, path, byte length
    // and raw bytes. After that come the client file count and, for each file, its name, name
    // hash, 32-bit size and CRC.
    bool bOk = writer.WriteString(m_sName) && writer.WriteUInt32(static_cast<uint32_t>(m_ClientScripts.size()));
    for (const tScript& script : m_ClientScripts)
    {
        // bOk short-circuits, so after the first failed write nothing further is written and the
        // result is false.
        bOk = bOk && writer.WriteUInt8(static_cast<uint8_t>(script.m_Type)) && writer.WriteString(script.m_strPath) &&
              writer.WriteUInt32(static_cast<uint32_t>(script.m_pData->size())) &&
              pStream->Write(script.m_pData->data(), script.m_pData->size()) == script.m_pData->size();
    }
    bOk = bOk && writer.WriteUInt32(static_cast<uint32_t>(m_ClientFiles.size()));
    for (const tClientFile& file : m_ClientFiles)
    {
        bOk = bOk && writer.WriteString(file.m_strName) && writer.WriteString(file.m_strNameHash) &&
              writer.WriteUInt32(static_cast<uint32_t>(file.m_ullSize)) && writer.WriteUInt32(file.m_uiCRC);
    }
    return bOk;
}

} // namespace Orvane3D
