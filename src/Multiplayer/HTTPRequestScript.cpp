/*
 * Forwards a CHTTPRequest's events to two script functions: each received chunk goes to the data
 * function as bytes, and the final result and HTTP status go to the completed function. Cancelling
 * drops both references, so neither function runs after a cancel.
 */
#include "Multiplayer/HTTPRequestScript.h"

#include "Engine/Argument.h"
#include "Engine/ArgumentArray.h"
#include "Engine/ReturnValue.h"

namespace Orvane3D
{
CHTTPRequestScript::CHTTPRequestScript(CFunction* pDataFunction, CFunction* pCompletedFunction)
    : m_pDataFunction(Strong<CFunction>::Share(pDataFunction)),
      m_pCompletedFunction(Strong<CFunction>::Share(pCompletedFunction))
{
}

size_t CHTTPRequestScript::Write(const void* pData, size_t uiLength)
{
    // The function may stop its resource, which lets go of these references while it runs.
    Strong<CFunction> pFunction = m_pDataFunction;
    // With no data function, 0 is returned, which makes CHTTPMgr end the transfer.
    if (pFunction == nullptr)
        return 0;
    CArgumentArray arguments(1);
    arguments.AddBytes(pData, uiLength);
    CReturnValue result;
    pFunction->Call(arguments, &result);
    const CArgument* pValue = result.GetAt(0);
    uint64_t ullTaken = 0;
    // No number taken means the whole chunk was taken. A number that does not convert gives 0, and
    // any other number is the count taken. Any count other than the chunk length ends the
    // transfer: for a 4096-byte chunk, returning 100 stops it.
    if (pValue == nullptr || !pValue->IsNumber())
        return uiLength;
    if (!pValue->ToNumber(ullTaken))
        return 0;
    return static_cast<size_t>(ullTaken);
}

void CHTTPRequestScript::OnCompleted(int iResult, long lStatus)
{
    Strong<CFunction> pFunction = m_pCompletedFunction;
    if (pFunction == nullptr)
        return;
    CArgumentArray arguments(2);
    arguments.AddNumber(iResult);
    arguments.AddNumber(lStatus);
    pFunction->Call(arguments, nullptr);
}

// Called by CHTTPMgr::CancelOwnedBy before the request is released.
void CHTTPRequestScript::OnCancelled()
{
    m_pDataFunction = nullptr;
    m_pCompletedFunction = nullptr;
}
} // namespace Orvane3D
