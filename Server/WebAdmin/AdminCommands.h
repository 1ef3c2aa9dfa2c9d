#pragma once

#include "Engine/PasswordVerifier.h"

#include <functional>
#include <map>
#include <string>

class CAdminAccounts;

namespace Orvane3D
{
class CCommandHandlers;
class CNetMachine;
class Logger;
} // namespace Orvane3D

// The console commands that manage the panel's accounts: "adminadd NAME ROLE [PASSWORDFILE]" (the password is the
// next line typed on the console, or the first line of the file), "admindel NAME" and "admins". Players cannot run
// them, whatever their rights: only the console, the remote console and the panel's own console. The password is hashed
// on the password worker; the account is stored, and the console told, when the record comes back.
class CAdminCommands
{
public:
    // Called with the name of an account that was removed or changed, so that its sessions end.
    using OnChanged = std::function<void(const std::string& strName)>;
    using ReadLine = std::function<void(std::function<void(const std::string&)>)>;

    CAdminCommands(CAdminAccounts& accounts, Orvane3D::CCommandHandlers& commands, Orvane3D::CPasswordVerifier& worker,
                   ReadLine readLine, OnChanged changed)
        : m_Accounts(accounts), m_Commands(commands), m_Worker(worker), m_ReadLine(std::move(readLine)),
          m_Changed(std::move(changed))
    {
    }
    ~CAdminCommands();
    CAdminCommands(const CAdminCommands&) = delete;
    CAdminCommands& operator=(const CAdminCommands&) = delete;

    void Register();

    void Add(const std::string& strParameters, Orvane3D::CNetMachine* pClient);
    void Delete(const std::string& strParameters, Orvane3D::CNetMachine* pClient);
    void List(const std::string& strParameters, Orvane3D::CNetMachine* pClient);
    // A result from the password worker: true when it was a record this object asked for (it is stored then).
    bool OnWorkerResult(const Orvane3D::CPasswordVerifier::SResult& result);

private:
    struct SPendingAccount
    {
        std::string m_strName;
        std::string m_strRole;
    };
    void Store(const std::string& strName, const std::string& strRole, const std::string& strPassword);
    Orvane3D::Logger& Out();

    CAdminAccounts& m_Accounts;
    Orvane3D::CCommandHandlers& m_Commands;
    Orvane3D::CPasswordVerifier& m_Worker;
    std::map<uint64_t, SPendingAccount> m_Pending;
    ReadLine m_ReadLine;
    OnChanged m_Changed;
    bool m_bRegistered = false;
};
