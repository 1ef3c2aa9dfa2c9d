/*
 * Keeps the command registry: handlers are owned in a map keyed by a case-blind CRC32 of the name,
 * and console lines, script calls and command files all end in Trigger or the fallback handler.
 * ConsoleCommand splits a line into name and parameters, Trigger checks restriction and trims the
 * parameters, and Run executes the handler while counting nested runs. A handler removed while any
 * run is in progress is parked in m_Retired and freed when the outermost run ends, so Execute may
 * remove its own handler. Script functions reach the registry through their user pointer.
 */
#include "Scripting/CommandHandlers.h"

#include "Engine/CRC32.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"
#include "Engine/TextReader.h"
#include "Scripting/Resource.h"
#include "Scripting/ScriptCommandHandler.h"

#include <cstring>
#include <string>

namespace Orvane3D
{
namespace
{
constexpr size_t MAX_LINE = 255;
constexpr size_t MAX_FILE_LINE = 1024;

// Case-blind, so "Kick" and "kick" reach one handler; null counts as the empty name.
uint32_t KeyOf(const char* szName)
{
    return CRC32HashLowerCase(szName != nullptr ? szName : "");
}

CCommandHandlers* Registry(void* pUser)
{
    return static_cast<CCommandHandlers*>(pUser);
}

// Mask "sc|b" is name, callback and an optional replace flag; a missing or null flag means no
// replace. False here reports a bad argument, not a refused add.
bool FunctionAddCommandHandler(CNativeState* pState, int argc, void* pUser)
{
    const char* szName = pState->CheckString(0);
    CFunction* pFunction = szName != nullptr ? pState->CheckFunction(1) : nullptr;
    bool bReplace = false;
    if (pFunction == nullptr || (!pState->IsNull(2) && !pState->CheckBoolean(2, bReplace)))
        return false;
    pState->ReturnBoolean(Registry(pUser)->AddScriptCommandHandler(szName, pFunction, pState->GetResource(), bReplace));
    return true;
}

bool FunctionRemoveCommandHandler(CNativeState* pState, int argc, void* pUser)
{
    const char* szName = pState->CheckString(0);
    if (szName == nullptr)
        return false;
    pState->ReturnBoolean(Registry(pUser)->RemoveCommandHandler(szName, pState->GetResource()));
    return true;
}

bool FunctionHasCommandHandler(CNativeState* pState, int argc, void* pUser)
{
    const char* szName = pState->CheckString(0);
    if (szName == nullptr)
        return false;
    pState->ReturnBoolean(Registry(pUser)->HasCommandHandler(szName));
    return true;
}

// Scripts reach restricted commands only when their resource is privileged; no client is passed.
bool FunctionConsoleCommand(CNativeState* pState, int argc, void* pUser)
{
    const char* szLine = pState->CheckString(0);
    if (szLine == nullptr)
        return false;
    CResource* pResource = pState->GetResource();
    bool bPrivileged = pResource != nullptr && pResource->IsPrivileged();
    pState->ReturnBoolean(Registry(pUser)->ConsoleCommand(szLine, nullptr, bPrivileged));
    return true;
}
} // namespace

CCommandHandlers::CCommandHandlers(CResourceMgr* pResourceMgr) : m_pResourceMgr(pResourceMgr) {}

CCommandHandlers::~CCommandHandlers() = default;

bool CCommandHandlers::AddCommandHandler(CCommandHandler* pHandler, const char* szName)
{
    // Ownership is taken first, so a refused handler (null name or a key already taken) is deleted
    // on return.
    std::unique_ptr<CCommandHandler> handler(pHandler);
    if (!handler || szName == nullptr)
        return false;
    uint32_t uiKey = KeyOf(szName);
    if (m_Handlers.count(uiKey) != 0)
        return false;
    handler->m_pRegistry = this;
    handler->m_uiKey = uiKey;
    handler->m_strName = szName;
    m_Handlers.emplace(uiKey, std::move(handler));
    return true;
}

bool CCommandHandlers::AddScriptCommandHandler(const char* szName, CFunction* pFunction, CResource* pResource,
                                               bool bReplace)
{
    if (szName == nullptr || pFunction == nullptr)
        return false;
    // A clash is replaced only on request and only when the existing handler is a script command
    // of the same resource; otherwise the add fails.
    auto it = m_Handlers.find(KeyOf(szName));
    if (it != m_Handlers.end())
    {
        // Built-in commands have no resource either, so only script commands count as the caller's own.
        auto* pExisting = dynamic_cast<CScriptCommandHandler*>(it->second.get());
        if (!bReplace || pExisting == nullptr || pExisting->GetResource() != pResource)
            return false;
        Discard(std::move(it->second));
        m_Handlers.erase(it);
    }
    auto* pHandler = new CScriptCommandHandler(pFunction);
    pHandler->SetResource(pResource);
    // Trigger never refuses a script command for lack of privilege.
    pHandler->SetRestricted(false);
    // The old entry is erased by now, so the key check in AddCommandHandler passes.
    return AddCommandHandler(pHandler, szName);
}

void CCommandHandlers::RegisterFunctions(CScripting* pScripting)
{
    if (pScripting == nullptr)
        return;
    ReflectedNamespace* pGlobal = pScripting->GetGlobal();
    pGlobal->RegisterFunction("addCommandHandler", "sc|b", FunctionAddCommandHandler, this);
    pGlobal->RegisterFunction("removeCommandHandler", "s", FunctionRemoveCommandHandler, this);
    pGlobal->RegisterFunction("hasCommandHandler", "s", FunctionHasCommandHandler, this);
    pGlobal->RegisterFunction("consoleCommand", "s", FunctionConsoleCommand, this);
}

CCommandHandler* CCommandHandlers::FindCommandHandler(const char* szName) const
{
    auto it = m_Handlers.find(KeyOf(szName));
    return it != m_Handlers.end() ? it->second.get() : nullptr;
}

bool CCommandHandlers::HasCommandHandler(const char* szName) const
{
    return FindCommandHandler(szName) != nullptr;
}

bool CCommandHandlers::RemoveCommandHandler(const char* szName, CResource* pResource)
{
    auto it = m_Handlers.find(KeyOf(szName));
    if (it == m_Handlers.end())
        return false;
    // A null resource removes any handler by name; otherwise only the owning resource may remove
    // it.
    if (pResource != nullptr && it->second->GetResource() != pResource)
        return false;
    Discard(std::move(it->second));
    m_Handlers.erase(it);
    return true;
}

void CCommandHandlers::RemoveHandlers(CResource* pResource)
{
    // Removes every handler owned by pResource; with null, every handler that has no resource.
    for (auto it = m_Handlers.begin(); it != m_Handlers.end();)
    {
        if (it->second->GetResource() != pResource)
        {
            ++it;
            continue;
        }
        Discard(std::move(it->second));
        it = m_Handlers.erase(it);
    }
}

void CCommandHandlers::Discard(std::unique_ptr<CCommandHandler> pHandler)
{
    // While a handler runs, removed handlers stay alive in m_Retired; otherwise the parameter
    // going out of scope deletes the handler at once.
    if (m_uiRunning > 0)
        m_Retired.push_back(std::move(pHandler));
}

void CCommandHandlers::AddUnhandledCmdProc(CCommandHandler* pHandler)
{
    // The old fallback is retired the same way as a removed command; a null pHandler leaves no
    // fallback.
    Discard(std::move(m_pUnhandledHandler));
    m_pUnhandledHandler.reset(pHandler);
    if (m_pUnhandledHandler)
        m_pUnhandledHandler->m_pRegistry = this;
}

void CCommandHandlers::Run(CCommandHandler* pHandler, const char* szCommand, const char* szParameters,
                           CNetMachine* pClient)
{
    // Nested runs (a handler calling consoleCommand) raise the count; only the outermost return
    // frees the retired handlers.
    ++m_uiRunning;
    pHandler->Execute(szCommand, szParameters, pClient);
    if (--m_uiRunning == 0)
        m_Retired.clear();
}

bool CCommandHandlers::Trigger(const char* szCommand, const char* szParameters, CNetMachine* pClient, bool bPrivileged)
{
    CCommandHandler* pHandler = FindCommandHandler(szCommand);
    if (pHandler == nullptr)
        return false;
    if (pHandler->IsRestricted() && !bPrivileged)
        return false;

    // Null parameters stay null; otherwise at most MAX_LINE (255) bytes are copied, so longer text
    // is cut, and trailing CR and LF are trimmed: "a b\r\n" becomes "a b".
    const char* szArguments = nullptr;
    char szBuffer[MAX_LINE + 1];
    if (szParameters != nullptr)
    {
        size_t uiLength = strnlen(szParameters, MAX_LINE);
        memcpy(szBuffer, szParameters, uiLength);
        while (uiLength > 0 && (szBuffer[uiLength - 1] == '\r' || szBuffer[uiLength - 1] == '\n'))
            uiLength--;
        szBuffer[uiLength] = '\0';
        szArguments = szBuffer;
    }
    Run(pHandler, szCommand, szArguments, pClient);
    return true;
}

void CCommandHandlers::CallFallback(const char* szCommand, const char* szParameters, CNetMachine* pClient,
                                    bool bPrivileged)
{
    // The fallback obeys the same restriction rule as named commands.
    if (m_pUnhandledHandler && (!m_pUnhandledHandler->IsRestricted() || bPrivileged))
        Run(m_pUnhandledHandler.get(), szCommand, szParameters, pClient);
}

bool CCommandHandlers::ConsoleCommandOnly(const char* szLine, CNetMachine* pClient, bool bPrivileged)
{
    if (szLine == nullptr)
        return false;
    std::string strLine(szLine, strnlen(szLine, MAX_LINE + 1));
    // Splits at the first space, CR or LF: "kick bob now" gives name "kick" and parameters "bob
    // now"; "kick" alone gives empty parameters, which Trigger receives as "" but the fallback as
    // null.
    size_t uiSeparator = strLine.find_first_of(" \r\n");
    std::string strName = strLine.substr(0, uiSeparator);
    bool bHasSeparator = uiSeparator != std::string::npos;
    std::string strParameters = bHasSeparator ? strLine.substr(uiSeparator + 1) : std::string();

    // False is returned whenever the fallback path is taken, even when a fallback ran.
    if (strParameters.size() <= MAX_LINE && Trigger(strName.c_str(), strParameters.c_str(), pClient, bPrivileged))
        return true;
    CallFallback(strName.c_str(), bHasSeparator ? strParameters.c_str() : nullptr, pClient, bPrivileged);
    return false;
}

bool CCommandHandlers::ConsoleCommand(const char* szLine, CNetMachine* pClient, bool bPrivileged)
{
    if (szLine == nullptr)
        return false;
    size_t uiLength = strnlen(szLine, MAX_LINE + 1);
    // Empty lines and lines over MAX_LINE are refused outright, not cut.
    if (uiLength == 0 || uiLength > MAX_LINE)
        return false;
    // A leading slash marks a command; "/" alone is refused.
    if (szLine[0] == '/')
    {
        if (uiLength == 1)
            return false;
        return ConsoleCommandOnly(szLine + 1, pClient, bPrivileged);
    }
    // Plain text goes to the "say" command with no client, whatever pClient was.
    if (Trigger("say", szLine, nullptr, bPrivileged))
        return true;
    CallFallback("say", szLine, nullptr, bPrivileged);
    return false;
}

void CCommandHandlers::DoCommandLine(Stream* pStream, bool bPrivileged)
{
    if (pStream == nullptr)
        return;
    CTextReader reader(pStream);
    std::string strLine;
    for (;;)
    {
        char32_t character = 0;
        // A failed read short of the end is passed over and reading goes on; the end of the stream
        // or a NUL character stops reading.
        if (!reader.ReadCharacter(character))
        {
            if (reader.Tell() >= reader.GetLength())
                break;
            continue;
        }
        if (character == 0)
            break;
        if (character == '\r')
            continue;
        // Only lines ended by LF run, so text after the last LF is never executed; characters
        // above 255 are stored as '?'.
        if (character == '\n')
        {
            ConsoleCommand(strLine.c_str(), nullptr, bPrivileged);
            strLine.clear();
            continue;
        }
        // Longer lines are cut; ConsoleCommand refuses them anyway.
        if (strLine.size() < MAX_FILE_LINE)
            strLine += character > 255 ? '?' : static_cast<char>(character);
    }
}

void CCommandHandlers::PushLogger(Logger* pLogger)
{
    // The previous logger is saved even if it is the default; null selects the default logger.
    m_SavedLoggers.push_back(m_pLogger);
    m_pLogger = pLogger != nullptr ? pLogger : &m_DefaultLogger;
}

void CCommandHandlers::PopLogger()
{
    // An unbalanced pop falls back to the default logger rather than failing.
    if (m_SavedLoggers.empty())
    {
        m_pLogger = &m_DefaultLogger;
        return;
    }
    m_pLogger = m_SavedLoggers.back();
    m_SavedLoggers.pop_back();
}
} // namespace Orvane3D
