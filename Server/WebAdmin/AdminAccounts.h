#pragma once

#include "Engine/PasswordHash.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Orvane3D
{
class CDatabase;
}

enum class EAdminRole
{
    ADMIN,
    MODERATOR,
};

// The panel's accounts, kept in the database's admin_accounts table and in memory: the table is read once at start,
// and every change is made here at once and written behind on the database's worker. Only bcrypt records are kept.
class CAdminAccounts
{
public:
    static constexpr size_t MAX_NAME_LENGTH = 32;
    static constexpr size_t MAX_PASSWORD_LENGTH = 72;

    struct SAccount
    {
        std::string m_strName;
        EAdminRole m_Role = EAdminRole::MODERATOR;
        Orvane3D::CPasswordHash m_Password;
        uint64_t m_ullCreated = 0;
    };

    void SetDatabase(Orvane3D::CDatabase* pDatabase) { m_pDatabase = pDatabase; }
    // Reads the table, waiting for the answer: at start-up only. False with the reason.
    bool Load(std::string& strError);

    // Whether the name and the password may make an account; false with the reason (a bad name, an empty password).
    static bool Check(const std::string& strName, const std::string& strPassword, std::string& strError);
    // Adds the account or replaces its role and password with a record already made (hashing is slow: the caller
    // makes it off the main thread); false for a bad name or an empty record.
    bool Set(const std::string& strName, EAdminRole role, const Orvane3D::CPasswordHash& password);
    bool Remove(const std::string& strName);
    const SAccount* Find(const std::string& strName) const;
    const std::map<std::string, SAccount>& GetAll() const { return m_Accounts; }

    static std::optional<EAdminRole> ParseRole(const std::string& strRole);
    static const char* RoleName(EAdminRole role);
    // Letters, digits, "_", "-" and ".", 1 to MAX_NAME_LENGTH of them.
    static bool IsValidName(const std::string& strName);

private:
    Orvane3D::CDatabase* m_pDatabase = nullptr;
    std::map<std::string, SAccount> m_Accounts;
};
