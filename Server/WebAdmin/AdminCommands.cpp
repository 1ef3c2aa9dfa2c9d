/*
 * Wires three console commands to account management. Register binds each name in COMMAND_NAMES to
 * a CAccountCommand that calls back into this object. Add gathers a name, role and password, and
 * Store checks them and submits the password to the worker under a ticket kept in m_Pending.
 * OnWorkerResult later matches that ticket and writes the account through CAdminAccounts, while
 * Delete and List act at once. The destructor removes the handlers only if Register ran.
 */
#include "WebAdmin/AdminCommands.h"

#include "Engine/Logger.h"
#include "Multiplayer/NetMachine.h"
#include "Scripting/CommandHandler.h"
#include "Scripting/CommandHandlers.h"
#include "WebAdmin/AdminAccounts.h"

#include <fstream>
#include <sstream>

using namespace Orvane3D;

namespace
{
constexpr const char* COMMAND_NAMES[] = {"adminadd", "admindel", "admins"};

// One of the account commands, bound to the object that does the work.
class CAccountCommand : public CCommandHandler
{
public:
    using Method = void (CAdminCommands::*)(const std::string&, CNetMachine*);
    CAccountCommand(CAdminCommands& owner, Method method) : m_Owner(owner), m_Method(method) {}
    // A null client is let through, as is any client flagged as console. A missing parameter
    // string becomes empty.
    void Execute(const char*, const char* szParameters, CNetMachine* pClient) override
    {
        // A player's command line is not the console, whatever the player may do otherwise.
        if (pClient != nullptr && !pClient->m_bConsole)
            return;
        (m_Owner.*m_Method)(szParameters != nullptr ? szParameters : "", pClient);
    }

private:
    CAdminCommands& m_Owner;
    Method m_Method;
};

std::vector<std::string> Words(const std::string& strText)
{
    std::istringstream stream(strText);
    std::vector<std::string> words;
    std::string strWord;
    // Splitting on whitespace means neither a name nor a password file path can hold spaces.
    while (stream >> strWord)
        words.push_back(strWord);
    return words;
}
} // namespace

CAdminCommands::~CAdminCommands()
{
    if (!m_bRegistered)
        return;
    for (const char* szName : COMMAND_NAMES)
        m_Commands.RemoveCommandHandler(szName, nullptr);
}

void CAdminCommands::Register()
{
    CAccountCommand::Method methods[] = {&CAdminCommands::Add, &CAdminCommands::Delete, &CAdminCommands::List};
    // methods[i] pairs with COMMAND_NAMES[i], so both arrays must keep the same order.
    for (size_t i = 0; i < 3; i++)
        m_Commands.AddCommandHandler(new CAccountCommand(*this, methods[i]), COMMAND_NAMES[i]);
    m_bRegistered = true;
}

Logger& CAdminCommands::Out()
{
    return *m_Commands.GetLogger();
}

void CAdminCommands::Add(const std::string& strParameters, CNetMachine* pClient)
{
    std::vector<std::string> words = Words(strParameters);
    // Takes two or three words, and the second must be exactly "admin" or "moderator".
    if (words.size() < 2 || words.size() > 3 || !CAdminAccounts::ParseRole(words[1]))
    {
        Out().LogFormatted(LOG_ERROR, "Usage: adminadd NAME admin|moderator [PASSWORDFILE]");
        return;
    }
    if (!CAdminAccounts::IsValidName(words[0]))
    {
        Out().LogFormatted(LOG_ERROR, "An admin name is 1 to 32 letters, digits, '_', '-' or '.'");
        return;
    }
    if (words.size() == 3)
    {
        std::ifstream file(words[2]);
        std::string strPassword;
        // Only the first line of the file is the password, and an empty or unreadable file is an
        // error.
        if (!file || !std::getline(file, strPassword))
        {
            Out().LogFormatted(LOG_ERROR, "Cannot read a password from %s", words[2].c_str());
            return;
        }
        // A file saved with CRLF endings leaves a '\r' that would otherwise become part of the
        // password.
        if (!strPassword.empty() && strPassword.back() == '\r')
            strPassword.pop_back();
        Store(words[0], words[1], strPassword);
        return;
    }
    // Only the console has a next line to read; the others name a file.
    if (pClient == nullptr || !m_ReadLine)
    {
        Out().LogFormatted(LOG_ERROR, "Name a file that holds the password: adminadd NAME ROLE PASSWORDFILE");
        return;
    }
    Out().LogFormatted(LOG_INFO, "Type the password for %s on the next line", words[0].c_str());
    std::string strName = words[0];
    std::string strRole = words[1];
    // Name and role are copied into the callback, which runs when the next line arrives, after Add
    // has returned.
    m_ReadLine([this, strName, strRole](const std::string& strPassword) { Store(strName, strRole, strPassword); });
}

void CAdminCommands::Store(const std::string& strName, const std::string& strRole, const std::string& strPassword)
{
    std::string strError;
    // Checking here rather than in Add covers a password typed on the next line as well as one
    // read from a file.
    if (!CAdminAccounts::Check(strName, strPassword, strError))
    {
        Out().LogFormatted(LOG_ERROR, "Admin %s not stored: %s", strName.c_str(), strError.c_str());
        return;
    }
    // The worker answers later, and the ticket it returns is the key OnWorkerResult looks up.
    m_Pending[m_Worker.SubmitNewRecord(strPassword)] = {strName, strRole};
}

bool CAdminCommands::OnWorkerResult(const CPasswordVerifier::SResult& result)
{
    auto it = m_Pending.find(result.m_ullTicket);
    // False lets the caller pass the result on, since the ticket is not one this object issued.
    if (it == m_Pending.end())
        return false;
    SPendingAccount pending = std::move(it->second);
    m_Pending.erase(it);
    const char* szName = pending.m_strName.c_str();
    // This is looked up before Set, which would otherwise make every account appear to exist.
    bool bExisted = m_Accounts.Find(pending.m_strName) != nullptr;
    if (!result.m_bMatch ||
        !m_Accounts.Set(pending.m_strName, *CAdminAccounts::ParseRole(pending.m_strRole), result.m_Record))
    {
        Out().LogFormatted(LOG_ERROR, "Admin %s not stored: the password could not be hashed", szName);
        return true;
    }
    // m_Changed is called for replaced accounts and for deletions, not for newly added ones.
    if (bExisted && m_Changed)
        m_Changed(pending.m_strName);
    Out().LogFormatted(LOG_INFO, "Admin %s %s (%s)", szName, bExisted ? "changed" : "added", pending.m_strRole.c_str());
    return true;
}

void CAdminCommands::Delete(const std::string& strParameters, CNetMachine*)
{
    std::vector<std::string> words = Words(strParameters);
    // Exactly one word, the account name, is accepted.
    if (words.size() != 1)
    {
        Out().LogFormatted(LOG_ERROR, "Usage: admindel NAME");
        return;
    }
    if (!m_Accounts.Remove(words[0]))
    {
        Out().LogFormatted(LOG_ERROR, "No admin %s", words[0].c_str());
        return;
    }
    if (m_Changed)
        m_Changed(words[0]);
    Out().LogFormatted(LOG_INFO, "Admin %s removed", words[0].c_str());
}

void CAdminCommands::List(const std::string&, CNetMachine*)
{
    Out().LogFormatted(LOG_INFO, "%zu admins", m_Accounts.GetAll().size());
    // The map orders names by byte value, so the list comes out sorted.
    for (const auto& [strName, account] : m_Accounts.GetAll())
        Out().LogFormatted(LOG_INFO, "%s | %s", strName.c_str(), CAdminAccounts::RoleName(account.m_Role));
}
