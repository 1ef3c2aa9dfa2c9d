#pragma once

#include "Database/Database.h"
#include "Engine/OrvaneReference.h"
#include "Engine/RateLimiter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Orvane3D
{
class CFunction;
class CNativeState;
class CResource;
class ReflectedNamespace;
} // namespace Orvane3D

// The scripts' database, the "db" namespace: query, exec and transaction hand their statements to the database's
// workers and return at once; the callback runs in a later frame with (error, result). A resource that stops takes
// its waiting callbacks with it: the statements still finish, their answers are dropped.
class CScriptDatabase
{
public:
    // Statements waiting at once across every resource; more are refused rather than let the queue grow unbounded.
    static constexpr size_t MAX_PENDING = 20000;
    static constexpr size_t MAX_SQL_LENGTH = 1024 * 1024;
    static constexpr size_t MAX_TRANSACTION_STATEMENTS = 1000;

    CScriptDatabase() = default;
    ~CScriptDatabase();
    CScriptDatabase(const CScriptDatabase&) = delete;
    CScriptDatabase& operator=(const CScriptDatabase&) = delete;

    // Registered once on the reflection tree, so every language sees the same functions.
    void Register(Orvane3D::ReflectedNamespace* pGlobal);
    // Null until the server has opened it; calls before that fail with an error.
    void SetDatabase(Orvane3D::CDatabase* pDatabase) { m_pDatabase = pDatabase; }
    // Drops the callbacks the resource is still waiting for.
    void CancelOwnedBy(const Orvane3D::CResource* pResource);
    size_t GetPendingCount() const { return m_Pending.size(); }

    // The natives; pUser is this object.
    static bool FunctionStatement(Orvane3D::CNativeState* pState, int argc, void* pUser);
    static bool FunctionTransaction(Orvane3D::CNativeState* pState, int argc, void* pUser);

private:
    struct SPending
    {
        Orvane3D::Strong<Orvane3D::CFunction> m_pCallback;
        const Orvane3D::CResource* m_pOwner = nullptr;
        std::string m_strOwnerName;
        bool m_bTransaction = false;
    };

    bool Queue(Orvane3D::CNativeState* pState, Orvane3D::CDatabase::SJob&& job, Orvane3D::CFunction* pCallback);
    void Complete(uint64_t ullTicket, std::vector<Orvane3D::SDatabaseResult>& results);
    void LogFailure(const std::string& strResource, const std::string& strError);

    Orvane3D::CDatabase* m_pDatabase = nullptr;
    std::unordered_map<uint64_t, SPending> m_Pending;
    uint64_t m_ullNextTicket = 1;
    Orvane3D::CRateLimiter m_ErrorLog{5.0, 20.0};
    uint64_t m_ullSuppressedErrors = 0;
};
