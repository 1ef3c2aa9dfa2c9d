#pragma once

#include "Engine/Logger.h"
#include "Scripting/CommandHandler.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace Orvane3D
{
class CResourceMgr;
class Stream;

// The registry of every named command: the server's own console commands and those that scripts add. Names compare
// without regard to case.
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

private:
    void CallFallback(const char* szCommand, const char* szParameters, CNetMachine* pClient, bool bPrivileged);

    CResourceMgr* m_pResourceMgr;
    std::unordered_map<uint32_t, std::unique_ptr<CCommandHandler>> m_Handlers;
    std::unique_ptr<CCommandHandler> m_pUnhandledHandler;
    bool m_bPassClient = false;
    Logger m_DefaultLogger;
    Logger* m_pLogger = &m_DefaultLogger;
    std::vector<Logger*> m_SavedLoggers;
};
} // namespace Orvane3D
