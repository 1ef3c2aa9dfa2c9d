#pragma once

#include "Engine/Logger.h"
#include "Scripting/CommandHandler.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace Orvane3D
{
class CFunction;
class CResourceMgr;
class CScripting;
class Stream;

// The registry of every named command: the server's own console commands and those that scripts add. Names compare
// without regard to case.
//
// A handler may remove commands (its own included) or add new ones while it runs: handlers removed during a command
// are deleted only after the outermost command has returned.
class CCommandHandlers
{
public:
    explicit CCommandHandlers(CResourceMgr* pResourceMgr = nullptr);
    ~CCommandHandlers();
    CCommandHandlers(const CCommandHandlers&) = delete;
    CCommandHandlers& operator=(const CCommandHandlers&) = delete;

    // Takes ownership. The first registration of a name wins: a handler whose name is taken is deleted and false
    // returned.
    bool AddCommandHandler(CCommandHandler* pHandler, const char* szName);
    bool HasCommandHandler(const char* szName) const;
    CCommandHandler* FindCommandHandler(const char* szName) const;
    // Deletes the named handler when it belongs to the resource (or when no resource is given).
    bool RemoveCommandHandler(const char* szName, CResource* pResource);
    void RemoveHandlers(CResource* pResource);

    // A command of the resource that calls the function. A taken name is only replaced when bReplace is set and the
    // existing command is a script command of the same resource.
    bool AddScriptCommandHandler(const char* szName, CFunction* pFunction, CResource* pResource, bool bReplace);
    // "addCommandHandler", "removeCommandHandler", "hasCommandHandler" and "consoleCommand" in the global namespace;
    // the natives keep a pointer to this registry.
    void RegisterFunctions(CScripting* pScripting);

    // Takes ownership of the fallback for commands that no handler takes.
    void AddUnhandledCmdProc(CCommandHandler* pHandler);

    bool Trigger(const char* szCommand, const char* szParameters, CNetMachine* pClient, bool bPrivileged);
    bool ConsoleCommandOnly(const char* szLine, CNetMachine* pClient, bool bPrivileged);
    bool ConsoleCommand(const char* szLine, CNetMachine* pClient, bool bPrivileged);
    // Runs every line of a text stream as a console command without a client.
    void DoCommandLine(Stream* pStream, bool bPrivileged);

    void PushLogger(Logger* pLogger);
    void PopLogger();
    Logger* GetLogger() const { return m_pLogger; }

    void SetPassClient(bool bPassClient) { m_bPassClient = bPassClient; }
    bool GetPassClient() const { return m_bPassClient; }
    CResourceMgr* GetResourceMgr() const { return m_pResourceMgr; }
    // Every named command, in the registry's order.
    const std::unordered_map<uint32_t, std::unique_ptr<CCommandHandler>>& GetHandlers() const { return m_Handlers; }

private:
    void CallFallback(const char* szCommand, const char* szParameters, CNetMachine* pClient, bool bPrivileged);
    void Run(CCommandHandler* pHandler, const char* szCommand, const char* szParameters, CNetMachine* pClient);
    // Deletes the handler now, or after the running commands when one is running.
    void Discard(std::unique_ptr<CCommandHandler> pHandler);

    CResourceMgr* m_pResourceMgr;
    std::unordered_map<uint32_t, std::unique_ptr<CCommandHandler>> m_Handlers;
    std::unique_ptr<CCommandHandler> m_pUnhandledHandler;
    bool m_bPassClient = false;
    Logger m_DefaultLogger;
    Logger* m_pLogger = &m_DefaultLogger;
    std::vector<Logger*> m_SavedLoggers;
    std::vector<std::unique_ptr<CCommandHandler>> m_Retired;
    uint32_t m_uiRunning = 0;
};
} // namespace Orvane3D
