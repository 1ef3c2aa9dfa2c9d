/*
 * Keeps the panel's accounts in a name-ordered map and mirrors each change to the admin_accounts
 * table. Load fills the map once, blocking on RunNow. Set and Remove change the map at once and
 * submit an ordered write whose failure is only logged, so the map and the table can differ
 * afterwards. The static helpers check names, passwords and role strings for callers.
 */
#include "WebAdmin/AdminAccounts.h"

#include "Database/Database.h"
#include "Engine/Context.h"
#include "WebAdmin/WallClock.h"

using namespace Orvane3D;

namespace
{
void LogFailedWrite(std::vector<SDatabaseResult>& results)
{
    // Only the last result is checked, since each job here holds a single statement.
    if (!results.empty() && !results.back().m_bOk)
        LogError("Failed to store an admin account change: %s", results.back().m_strError.c_str());
}
} // namespace

std::optional<EAdminRole> CAdminAccounts::ParseRole(const std::string& strRole)
{
    // Matching is exact and case-sensitive, so "Admin" gives no role.
    if (strRole == "admin")
        return EAdminRole::ADMIN;
    if (strRole == "moderator")
        return EAdminRole::MODERATOR;
    return std::nullopt;
}

const char* CAdminAccounts::RoleName(EAdminRole role)
{
    // Any role other than ADMIN is named "moderator".
    return role == EAdminRole::ADMIN ? "admin" : "moderator";
}

bool CAdminAccounts::IsValidName(const std::string& strName)
{
    return !strName.empty() && strName.size() <= MAX_NAME_LENGTH &&
           strName.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.") ==
               std::string::npos;
}

bool CAdminAccounts::Load(std::string& strError)
{
    if (m_pDatabase == nullptr)
        return true;
    std::vector<SDatabaseResult> results =
        m_pDatabase->RunNow({{"SELECT name, role, password, created_at FROM admin_accounts", {}}});
    if (results.empty() || !results[0].m_bOk)
    {
        strError = results.empty() ? "no answer" : results[0].m_strError;
        return false;
    }
    for (const auto& row : results[0].m_Rows)
    {
        // Rows of the wrong shape are skipped without a warning.
        if (row.size() != 4 || !std::holds_alternative<std::string>(row[0]) ||
            !std::holds_alternative<std::string>(row[1]) || !std::holds_alternative<std::string>(row[2]))
            continue;
        SAccount account;
        account.m_strName = std::get<std::string>(row[0]);
        std::optional<EAdminRole> role = ParseRole(std::get<std::string>(row[1]));
        if (!role || !IsValidName(account.m_strName) ||
            !account.m_Password.SetRecord(std::get<std::string>(row[2]).c_str()))
        {
            LogWarn("Admin account '%s' in the database is not usable and is skipped",
                    IsValidName(account.m_strName) ? account.m_strName.c_str() : "?");
            continue;
        }
        account.m_Role = *role;
        // A created_at that is not an integer leaves the time at 0.
        if (std::holds_alternative<int64_t>(row[3]))
            account.m_ullCreated = static_cast<uint64_t>(std::get<int64_t>(row[3]));
        // A name that repeats keeps the last row read.
        m_Accounts[account.m_strName] = std::move(account);
    }
    return true;
}

bool CAdminAccounts::Check(const std::string& strName, const std::string& strPassword, std::string& strError)
{
    if (!IsValidName(strName))
    {
        strError = "a name is 1 to 32 letters, digits, '_', '-' or '.'";
        return false;
    }
    // A password is rejected when it is empty, longer than MAX_PASSWORD_LENGTH bytes, or holds a
    // NUL byte.
    if (strPassword.empty() || strPassword.size() > MAX_PASSWORD_LENGTH || strPassword.find('\0') != std::string::npos)
    {
        strError = "a password is 1 to 72 bytes";
        return false;
    }
    return true;
}

bool CAdminAccounts::Set(const std::string& strName, EAdminRole role, const CPasswordHash& password)
{
    if (!IsValidName(strName) || !password.IsSet())
        return false;
    SAccount account;
    account.m_strName = strName;
    account.m_Role = role;
    account.m_ullCreated = WallClockMs();
    account.m_Password = password;
    if (m_pDatabase != nullptr)
    {
        CDatabase::SJob job;
        // For a name already in the table, the upsert changes role and password but keeps the
        // stored created_at.
        job.m_Statements.push_back({"INSERT INTO admin_accounts (name, role, password, created_at) VALUES (?, ?, ?, ?) "
                                    "ON CONFLICT (name) DO UPDATE SET role = excluded.role, password = "
                                    "excluded.password",
                                    {strName, std::string(RoleName(role)), std::string(account.m_Password.GetRecord()),
                                     static_cast<int64_t>(account.m_ullCreated)}});
        job.m_bOrdered = true;
        job.m_Completion = LogFailedWrite;
        m_pDatabase->Submit(std::move(job));
    }
    // The map is updated whether or not the write later succeeds.
    m_Accounts[strName] = std::move(account);
    return true;
}

bool CAdminAccounts::Remove(const std::string& strName)
{
    // An unknown name changes nothing and submits no delete.
    if (m_Accounts.erase(strName) == 0)
        return false;
    if (m_pDatabase != nullptr)
    {
        CDatabase::SJob job;
        job.m_Statements.push_back({"DELETE FROM admin_accounts WHERE name = ?", {strName}});
        job.m_bOrdered = true;
        job.m_Completion = LogFailedWrite;
        m_pDatabase->Submit(std::move(job));
    }
    return true;
}

const CAdminAccounts::SAccount* CAdminAccounts::Find(const std::string& strName) const
{
    auto it = m_Accounts.find(strName);
    // The pointer stays valid until that name is removed.
    return it != m_Accounts.end() ? &it->second : nullptr;
}
