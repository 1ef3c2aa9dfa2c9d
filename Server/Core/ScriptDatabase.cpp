/*
 * Bridges the script "db" natives to the database workers. A call reads and checks its SQL text,
 * parameters and callback, packs them into a job, and Queue files it under a new ticket before
 * submitting it. When the workers answer, Complete looks the ticket up, logs a failure through a
 * rate limit, and turns the results into script values for the callback as (error, result).
 * Tickets removed by CancelOwnedBy are simply not found, so their answers are dropped.
 */
#include "Core/ScriptDatabase.h"

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentBytes.h"
#include "Engine/ArgumentMap.h"
#include "Engine/Context.h"
#include "Engine/Function.h"
#include "Engine/NativeState.h"
#include "Engine/OS.h"
#include "Engine/ReflectedNamespace.h"
#include "Scripting/Resource.h"

using namespace Orvane3D;

namespace
{
CScriptDatabase* Self(void* pUser)
{
    // pUser is the object Register passed along with each native, so this cast is valid only for
    // those natives.
    return static_cast<CScriptDatabase*>(pUser);
}

// A script value as a bound parameter; false for a kind the database cannot store.
bool ToDatabaseValue(const CArgument* pValue, DatabaseValue& value)
{
    // A missing argument and an explicit null both bind as SQL NULL.
    if (pValue == nullptr || pValue->IsNull())
    {
        value = std::monostate{};
        return true;
    }
    if (pValue->IsBoolean())
    {
        value = pValue->ToBoolean();
        return true;
    }
    // Integers are tested before the general number case, so they bind as int64_t and not as
    // double.
    if (pValue->IsInteger())
    {
        int64_t llValue = 0;
        pValue->ToNumber(llValue);
        value = llValue;
        return true;
    }
    if (pValue->IsNumber())
    {
        double dValue = 0.0;
        pValue->ToNumber(dValue);
        value = dValue;
        return true;
    }
    if (pValue->IsString())
    {
        size_t uiLength = 0;
        const char* szText = pValue->ToString(&uiLength);
        // A null text pointer binds as an empty string; the length is kept, so embedded zero bytes
        // stay in the value.
        value = std::string(szText != nullptr ? szText : "", szText != nullptr ? uiLength : 0);
        return true;
    }
    if (pValue->IsBytes())
    {
        const auto* pBytes = static_cast<const CArgumentBytes*>(pValue);
        // The bytes are copied into the value, so the bound parameter does not depend on the
        // script argument's lifetime.
        value = SDatabaseBytes{std::vector<uint8_t>(pBytes->GetBytes(), pBytes->GetBytes() + pBytes->GetLength())};
        return true;
    }
    return false;
}

// The SQL text and, at the given index, its parameters (an array, or nil/an empty table for none).
bool ReadStatement(CNativeState* pState, const CArgument* pSQL, const CArgument* pParameters, size_t uiArgument,
                   SDatabaseStatement& statement)
{
    size_t uiLength = 0;
    const char* szSQL = pSQL != nullptr && pSQL->IsString() ? pSQL->ToString(&uiLength) : nullptr;
    if (szSQL == nullptr)
        return pState->Error("Expected the SQL text as a string for argument %d", static_cast<int>(uiArgument));
    if (uiLength > CScriptDatabase::MAX_SQL_LENGTH)
        return pState->Error("The SQL text is longer than %zu bytes", CScriptDatabase::MAX_SQL_LENGTH);
    statement.m_strSQL.assign(szSQL, uiLength);
    // With no parameters the statement runs as plain SQL, and m_Parameters stays empty.
    if (pParameters == nullptr || pParameters->IsNull())
        return true;
    // An empty script table arrives as a map, so it is accepted here as "no parameters" instead of
    // failing the array check below.
    if (pParameters->IsMap() && static_cast<const CArgumentMap*>(pParameters)->GetCount() == 0)
        return true;
    if (!pParameters->IsArray())
        return pState->Error("Expected an array of parameters for argument %d", static_cast<int>(uiArgument + 1));
    const auto* pArray = static_cast<const CArgumentArray*>(pParameters);
    statement.m_Parameters.resize(pArray->GetArrayCount());
    for (size_t i = 0; i < pArray->GetArrayCount(); i++)
    {
        // A value that cannot be stored stops the whole statement. For example, [1, {}] fails at
        // the second item with "Parameter 2".
        if (!ToDatabaseValue(pArray->GetAt(i), statement.m_Parameters[i]))
            return pState->Error("Parameter %zu cannot be stored in the database: only null, booleans, numbers, "
                                 "strings and bytes can",
                                 i + 1);
    }
    return true;
}

// The callback at the index: optional, but a function when given.
bool ReadCallback(CNativeState* pState, int argc, size_t uiIndex, CFunction*& pCallback)
{
    pCallback = nullptr;
    // A callback is absent when fewer arguments were passed than the index needs, or when that
    // argument is null.
    if (argc <= static_cast<int>(uiIndex) || pState->IsNull(uiIndex))
        return true;
    pCallback = pState->CheckFunction(uiIndex);
    return pCallback != nullptr;
}

void AddValue(CArgumentArray& target, const DatabaseValue& value)
{
    // Each alternative of the variant maps to the matching script kind; any other alternative,
    // such as the monostate used for NULL, becomes a script null.
    if (const auto* pBool = std::get_if<bool>(&value))
        target.AddBoolean(*pBool);
    else if (const auto* pInteger = std::get_if<int64_t>(&value))
        target.AddNumber(static_cast<long>(*pInteger));
    else if (const auto* pDouble = std::get_if<double>(&value))
        target.AddNumber(*pDouble);
    else if (const auto* pText = std::get_if<std::string>(&value))
        target.AddString(*pText);
    else if (const auto* pBytes = std::get_if<SDatabaseBytes>(&value))
        target.AddBytes(pBytes->m_Data.data(), pBytes->m_Data.size());
    else
        target.AddNull();
}

// { rows = [ { column = value, ... }, ... ], affected = n, lastId = n }
CArgumentMap* NewResultValue(const SDatabaseResult& result)
{
    auto* pRows = new CArgumentArray(result.m_Rows.size());
    for (const std::vector<DatabaseValue>& row : result.m_Rows)
    {
        auto* pRow = new CArgumentMap();
        pRow->Resize(row.size());
        // Each value is first added to this one-slot array and then detached, so that the row map
        // can take ownership of it.
        CArgumentArray one(1);
        // Only as many cells as there are column names are kept, so a cell without a name is never
        // set.
        for (size_t i = 0; i < row.size() && i < result.m_Columns.size(); i++)
        {
            AddValue(one, row[i]);
            pRow->Set(result.m_Columns[i], one.DetachLast());
        }
        pRows->AddAndOwn(pRow);
    }
    auto* pResult = new CArgumentMap();
    pResult->Set("rows", static_cast<CArgument*>(pRows));
    CArgumentArray numbers(2);
    numbers.AddNumber(static_cast<long>(result.m_llAffected));
    numbers.AddNumber(static_cast<long>(result.m_llLastId));
    // DetachLast takes the last value added, so lastId must be detached before affected.
    pResult->Set("lastId", numbers.DetachLast());
    pResult->Set("affected", numbers.DetachLast());
    return pResult;
}
} // namespace

CScriptDatabase::~CScriptDatabase() = default;

void CScriptDatabase::Register(ReflectedNamespace* pGlobal)
{
    ReflectedNamespace* pDb = pGlobal->AddNamespace("db");
    // "query" and "exec" run the same way; the two names say whether rows are expected.
    pDb->RegisterFunction("query", "s|.c", &CScriptDatabase::FunctionStatement, this);
    // Both names share one native, so anything that changes in FunctionStatement changes both.
    pDb->RegisterFunction("exec", "s|.c", &CScriptDatabase::FunctionStatement, this);
    pDb->RegisterFunction("transaction", ".|c", &CScriptDatabase::FunctionTransaction, this);
}

bool CScriptDatabase::FunctionStatement(CNativeState* pState, int argc, void* pUser)
{
    SDatabaseStatement statement;
    CFunction* pCallback = nullptr;
    if (!ReadStatement(pState, pState->GetArgument(0), argc > 1 ? pState->GetArgument(1) : nullptr, 1, statement) ||
        !ReadCallback(pState, argc, 2, pCallback))
        return false;
    CDatabase::SJob job;
    job.m_Statements.push_back(std::move(statement));
    return Self(pUser)->Queue(pState, std::move(job), pCallback);
}

// The statements are an array whose items are SQL texts or [sql, parameters] pairs.
bool CScriptDatabase::FunctionTransaction(CNativeState* pState, int argc, void* pUser)
{
    const CArgument* pList = pState->GetArgument(0);
    if (pList == nullptr || !pList->IsArray())
        return pState->Error("Expected an array of statements for argument 1");
    const auto* pArray = static_cast<const CArgumentArray*>(pList);
    if (pArray->GetArrayCount() == 0 || pArray->GetArrayCount() > MAX_TRANSACTION_STATEMENTS)
        return pState->Error("A transaction takes 1 to %zu statements", MAX_TRANSACTION_STATEMENTS);
    CDatabase::SJob job;
    job.m_bTransaction = true;
    for (size_t i = 0; i < pArray->GetArrayCount(); i++)
    {
        const CArgument* pItem = pArray->GetAt(i);
        const CArgument* pSQL = pItem;
        const CArgument* pParameters = nullptr;
        // A bare item is taken as the SQL text itself. An array item is read as [sql, parameters],
        // and a missing second element means no parameters.
        if (pItem != nullptr && pItem->IsArray())
        {
            pSQL = static_cast<const CArgumentArray*>(pItem)->GetAt(0);
            pParameters = static_cast<const CArgumentArray*>(pItem)->GetAt(1);
        }
        SDatabaseStatement statement;
        // One bad statement fails the whole call before anything is queued.
        if (!ReadStatement(pState, pSQL, pParameters, 1, statement))
            return false;
        job.m_Statements.push_back(std::move(statement));
    }
    CFunction* pCallback = nullptr;
    // In a transaction the callback is the second argument, straight after the statement list.
    if (!ReadCallback(pState, argc, 1, pCallback))
        return false;
    return Self(pUser)->Queue(pState, std::move(job), pCallback);
}

bool CScriptDatabase::Queue(CNativeState* pState, CDatabase::SJob&& job, CFunction* pCallback)
{
    if (m_pDatabase == nullptr)
        return pState->Error("The database is not open");
    if (m_Pending.size() >= MAX_PENDING)
        return pState->Error("Too many database statements are waiting (%zu)", MAX_PENDING);
    // Tickets start at 1 and only grow, so a completion can never find a newer request that reused
    // its ticket.
    uint64_t ullTicket = m_ullNextTicket++;
    SPending& pending = m_Pending[ullTicket];
    pending.m_pCallback = Strong<CFunction>::Share(pCallback);
    pending.m_pOwner = pState->GetResource();
    pending.m_strOwnerName = pState->GetResource() != nullptr ? pState->GetResource()->GetName() : "";
    pending.m_bTransaction = job.m_bTransaction;
    // The completion holds only the ticket and not the pending entry, so CancelOwnedBy can drop
    // the entry while the job is still running.
    job.m_Completion = [this, ullTicket](std::vector<SDatabaseResult>& results) { Complete(ullTicket, results); };
    m_pDatabase->Submit(std::move(job));
    // The script receives true as soon as the job is queued; the actual outcome arrives later
    // through the callback.
    pState->ReturnBoolean(true);
    return true;
}

void CScriptDatabase::CancelOwnedBy(const CResource* pResource)
{
    // Only the callbacks are dropped; statements that were already submitted still run, and
    // Complete ignores their tickets.
    std::erase_if(m_Pending, [pResource](const auto& item) { return item.second.m_pOwner == pResource; });
}

void CScriptDatabase::Complete(uint64_t ullTicket, std::vector<SDatabaseResult>& results)
{
    auto it = m_Pending.find(ullTicket);
    // Its resource stopped: nothing is left to call.
    if (it == m_Pending.end())
        return;
    // The entry is moved out and erased before the callback runs, so a callback that queues new
    // work or cancels tickets cannot invalidate it.
    SPending pending = std::move(it->second);
    m_Pending.erase(it);
    // Only the last result decides failure, and an empty result list also counts as failure,
    // reported with the error "no answer".
    bool bFailed = results.empty() || !results.back().m_bOk;
    std::string strError = results.empty() ? "no answer" : results.back().m_strError;
    if (bFailed)
        LogFailure(pending.m_strOwnerName, strError);
    if (pending.m_pCallback == nullptr)
        return;
    CArgumentArray arguments(2);
    if (bFailed)
    {
        arguments.AddString(strError);
        arguments.AddNull();
    }
    else if (pending.m_bTransaction)
    {
        arguments.AddNull();
        auto* pList = new CArgumentArray(results.size());
        for (const SDatabaseResult& result : results)
            pList->AddAndOwn(NewResultValue(result));
        arguments.AddAndOwn(pList);
    }
    else
    {
        arguments.AddNull();
        // A single statement hands the callback its first result map directly, without a list
        // around it.
        arguments.AddAndOwn(NewResultValue(results.front()));
    }
    pending.m_pCallback->Call(arguments, nullptr);
}

void CScriptDatabase::LogFailure(const std::string& strResource, const std::string& strError)
{
    // Errors beyond what the rate limiter allows are only counted. The count is reported with the
    // next error that does get logged, and then reset.
    if (!m_ErrorLog.TryTake(OS::GetTicks()))
    {
        m_ullSuppressedErrors++;
        return;
    }
    LogError("Database error in resource %s: %s", strResource.c_str(), strError.c_str());
    if (m_ullSuppressedErrors != 0)
    {
        LogError("%llu further database errors were not logged",
                 static_cast<unsigned long long>(m_ullSuppressedErrors));
        m_ullSuppressedErrors = 0;
    }
}
