#pragma once

#include "Engine/ArgumentMap.h"
#include "Engine/BaseObject.h"
#include "Engine/OrvaneReference.h"
#include "Scripting/AbortHistory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane3D
{

class CResourceMgr;
class CScriptEnvironment;
class CTARArchive;
class Stream;

// The language of a script entry; the values are also what clients receive.
enum eClientScriptLanguage : int32_t
{
    CLIENT_SCRIPT_NONE = 0,
    CLIENT_SCRIPT_LUA = 1,
    CLIENT_SCRIPT_SQUIRREL = 2,
    CLIENT_SCRIPT_JAVASCRIPT = 3,
    CLIENT_SCRIPT_MAP = 4,
};

// One script or map of a resource, its content kept in memory while the resource exists.
struct tScript
{
    eClientScriptLanguage m_Type = CLIENT_SCRIPT_NONE;
    std::string m_strPath;
    uint64_t m_ullSize = 0;
    // Shared, so that a start can walk a copy of the list without copying the file contents.
    std::shared_ptr<const std::vector<uint8_t>> m_pData = std::make_shared<const std::vector<uint8_t>>();
};

// One file offered to clients.
struct tClientFile
{
    static constexpr size_t MAX_NAME_LENGTH = 255;

    // The name as sent: the src attribute cut to MAX_NAME_LENGTH characters.
    std::string m_strName;
    // Where the file is read from inside the resource: the whole src attribute.
    std::string m_strSource;
    // SHA-256 of the lower-cased name, 64 upper-case hexadecimal digits.
    std::string m_strNameHash;
    uint64_t m_ullSize = 0;
    uint32_t m_uiCRC = 0;
    bool m_bDownload = true;
};

// One installed resource: a directory or a ".tar" archive below /resources with a meta.xml. It reads and writes only
// inside its own directory or archive; paths that begin with "/" may only read the shared built-in files.
class CResource : public CBaseObject
{
public:
    // The manager may be null (a resource that is only described, as in tests).
    CResource(CResourceMgr* pMgr, const char* szName);
    ~CResource() override;

    ReflectedClass* GetReflectedClass() override;

    // (Re)reads meta.xml: dependencies, scripts, maps and client files.
    bool LoadMeta(bool bServerMode);
    virtual bool Start();
    bool Stop(bool bRestarting, bool bForce);
    bool Restart();

    bool LoadFileSystem();
    void UnloadFileSystem();
    bool IsFromArchive() const { return !m_sArchivePath.empty(); }

    bool DoFile(Stream* pStream, const char* szPath, eClientScriptLanguage language);
    bool DoMapFile(Stream* pStream, const char* szPath);
    void UpdateHtDocs();
    bool IsNeededClientside() const { return !m_ClientScripts.empty() || !m_ClientFiles.empty(); }

    bool IsStarted() const { return m_bStarted; }
    bool IsStarting() const { return m_bStarting; }

    bool FileExists(const char* szPath, bool bFile, bool bDirectory);
    Strong<Stream> OpenFile(const char* szPath, bool bWritable);
    Strong<Stream> CreateFile(const char* szPath);

    void ClearScripts();
    bool WriteClientInfo(Stream* pStream) const;
    // Forgets the dependencies on a resource that is going away.
    void RemoveDependency(CResource* pResource);
    void ClearDependencies() { m_Dependencies.clear(); }
    // Stops using the manager's services (the manager is being destroyed).
    void Detach() { m_pMgr = nullptr; }

    const std::string& GetName() const { return m_sName; }
    const std::string& GetAuthor() const { return m_sAuthor; }
    const std::string& GetVersion() const { return m_sVersion; }
    const std::string& GetDescription() const { return m_sDescription; }
    const std::string& GetDirectoryPath() const { return m_sDirectoryPath; }
    const std::string& GetArchivePath() const { return m_sArchivePath; }
    void SetPaths(std::string_view directoryPath, std::string_view archivePath);
    bool IsPrivileged() const { return m_bPrivileged; }
    void SetPrivileged(bool bPrivileged) { m_bPrivileged = bPrivileged; }
    void SetReloadMeta(bool bReloadMeta) { m_bReloadMeta = bReloadMeta; }
    int32_t GetDownloadPriorityGroup() const { return m_iDownloadPriorityGroup; }
    CResourceMgr* GetManager() const { return m_pMgr; }
    CArgumentMap& GetExports() { return m_Exports; }
    const std::vector<CResource*>& GetDependencies() const { return m_Dependencies; }
    const std::vector<tScript>& GetServerScripts() const { return m_ServerScripts; }
    const std::vector<tScript>& GetClientScripts() const { return m_ClientScripts; }
    const std::vector<tClientFile>& GetClientFiles() const { return m_ClientFiles; }
    CScriptEnvironment* GetEnvironment(eClientScriptLanguage language) const;
    CAbortHistory& GetAbortHistory() { return m_Aborts; }

private:
    friend class CMetaLoader;

    bool RunScripts(bool bServerMode);
    bool RunScript(const tScript& script);
    bool FailStart();
    CScriptEnvironment* EnsureEnvironment(eClientScriptLanguage language);
    CScriptEnvironment** EnvironmentSlot(eClientScriptLanguage language);
    void DestroyEnvironments();
    bool TriggerResourceEvent(bool bStart, bool bRestarting, bool& bPrevented);
    void RemoveEverything();
    std::string JoinPath(std::string_view path) const;

    CResourceMgr* m_pMgr;
    std::string m_sName;
    std::string m_sAuthor;
    std::string m_sVersion;
    std::string m_sDescription;
    CAbortHistory m_Aborts;
    CScriptEnvironment* m_pLuaEnvironment = nullptr;
    CScriptEnvironment* m_pJSEnvironment = nullptr;
    CScriptEnvironment* m_pSquirrelEnvironment = nullptr;
    std::vector<CResource*> m_Dependencies;
    std::vector<tScript> m_ServerScripts;
    std::vector<tScript> m_ClientScripts;
    std::vector<tClientFile> m_ClientFiles;
    bool m_bPrivileged = false;
    bool m_bStarting = false;
    bool m_bStarted = false;
    bool m_bReloadMeta = false;
    std::string m_sDirectoryPath;
    std::string m_sArchivePath;
    std::unique_ptr<CTARArchive> m_pArchive;
    CArgumentMap m_Exports;
    int32_t m_iDownloadPriorityGroup = 0;
};

} // namespace Orvane3D
