#pragma once

#include "Engine/FileMgr.h"
#include "Engine/OrvaneReference.h"
#include "Scripting/CommandHandlers.h"
#include "Scripting/EventHandlers.h"
#include "Scripting/KeyBinds.h"
#include "Scripting/Resource.h"
#include "Scripting/TimerHandlers.h"
#include "Scripting/XmlInterface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Orvane3D
{

class CElementChunk;
class CScripting;
class CVirtualFileMgr;
class ReflectedClass;

// The root of the script services: the registries of events and commands, the table of known resources (keyed by
// the lower-cased name's CRC-32, so names compare without regard to case) and the resource natives.
class CResourceMgr
{
public:
    // The scripting registry and the file system stay the caller's; both must outlive the manager.
    CResourceMgr(CScripting* pScripting, CVirtualFileMgr* pFileSystem);
    virtual ~CResourceMgr();
    CResourceMgr(const CResourceMgr&) = delete;
    CResourceMgr& operator=(const CResourceMgr&) = delete;

    virtual CResource* NewResource(const char* szName);
    virtual void RefreshResourceState(CResource* pResource) {}
    virtual void RemoveThingsAssociatedWithResource(CResource* pResource) {}
    virtual bool LoadMap(CElementChunk* pTree, CResource* pResource) { return true; }

    void RefreshResources(bool bLog);
    CResource* FindResourceByName(const char* szName) const;
    void EnsureLoadedResource(const char* szName, std::string_view directoryPath, std::string_view archivePath,
                              bool bLog);

    // What the console commands do around the resource operations.
    bool StartResource(CResource* pResource);
    bool StopResource(CResource* pResource);
    bool RestartResource(CResource* pResource);
    int StopAllResources();

    void CollectGarbage();
    bool WriteClientInfo(Stream* pStream) const;
    void Process(double dFrameTime);
    void ClearAllResources();
    // Registers the resource commands ("start", "stop", "restart", "stopall", "refresh").
    void RegisterCommands();

    // Every resource in table order.
    std::vector<CResource*> GetResources() const;
    size_t GetResourceCount() const { return m_Resources.size(); }

    CScripting* GetScripting() const { return m_pScripting; }
    CVirtualFileMgr* GetFileSystem() const { return m_pFileSystem; }
    // The built-in files every resource may read through paths that begin with "/".
    CVirtualFileMgr* GetSharedFiles() const { return m_pSharedFiles.get(); }
    CEventHandlers& GetEvents() { return m_Events; }
    CCommandHandlers& GetCommands() { return m_Commands; }
    CTimerHandlers& GetTimers() { return m_Timers; }
    CKeyBinds& GetKeyBinds() { return m_KeyBinds; }
    CXmlInterface& GetXml() { return m_Xml; }
    CEventType* GetOnResourceStart() const { return m_pOnResourceStart; }
    CEventType* GetOnResourceStop() const { return m_pOnResourceStop; }
    ReflectedClass* GetResourceClass() const { return m_pResourceClass; }
    bool IsServerMode() const { return m_bServerMode; }
    void SetServerMode(bool bServerMode) { m_bServerMode = bServerMode; }
    bool IsDying() const { return m_bDying; }
    // Every resource object made for this manager registers here for its life, in or out of the table.
    void AddLiving(CResource* pResource);
    void RemoveLiving(CResource* pResource);

private:
    static bool CBEnumerate(const CFileMgr::tDirectoryEntry& entry, void* pUser);
    void Defines();
    void RegisterFunctions();
    void RemoveResource(uint32_t uiKey);
    // Runs a start or restart with meta.xml read again first.
    bool RunWithReloadedMeta(CResource* pResource, bool (CResource::*pfnAction)());
    void LoadAllMeta();
    // Removes the published client files of every resource that is not in the table.
    void UnpublishMissing();
    // Stops each resource whose scripts were aborted too often lately.
    void StopAbortedResources();

    CScripting* m_pScripting;
    CVirtualFileMgr* m_pFileSystem;
    std::unique_ptr<CVirtualFileMgr> m_pSharedFiles;
    CEventHandlers m_Events;
    CCommandHandlers m_Commands;
    CTimerHandlers m_Timers;
    CKeyBinds m_KeyBinds;
    CXmlInterface m_Xml;
    ReflectedClass* m_pResourceClass = nullptr;
    CEventType* m_pOnResourceStart = nullptr;
    CEventType* m_pOnResourceStop = nullptr;
    std::unordered_map<uint32_t, Strong<CResource>> m_Resources;
    bool m_bServerMode = true;
    bool m_bDying = false;
    std::unordered_set<CResource*> m_Living;
};

} // namespace Orvane3D
