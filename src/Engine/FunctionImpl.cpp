/*
 * Wraps an engine function behind the module-facing IFunction interface. Each wrapper holds a
 * reference on its function for its whole lifetime, and HandOutFunction creates one for a caller.
 * Call unwraps the module arrays into argument arrays, runs the function, and appends its return
 * values to the results array.
 */
#include "Engine/FunctionImpl.h"

#include "Engine/ArrayImpl.h"
#include "Engine/Function.h"
#include "Engine/ReturnValue.h"

namespace Orvane3D
{

CFunctionImpl::CFunctionImpl(CFunction* pFunction) : m_pFunction(pFunction)
{
    m_pFunction->AddRef();
}

CFunctionImpl::~CFunctionImpl()
{
    m_pFunction->Release();
}

int32_t CFunctionImpl::HandOutFunction(CFunction* pFunction, IFunction** ppOut)
{
    if (ppOut == nullptr)
        return MODULE_NULL_POINTER;
    *ppOut = pFunction != nullptr ? new CFunctionImpl(pFunction) : nullptr;
    // A null function leaves the out pointer null and reports MODULE_UNAVAILABLE.
    return *ppOut != nullptr ? MODULE_OK : MODULE_UNAVAILABLE;
}

int32_t CFunctionImpl::Call(IArray* pArguments, IArray* pResults)
{
    CArgumentArray empty;
    // When the argument array is null or does not unwrap, the function is called with an empty
    // argument list.
    const CArgumentArray* pCallArguments = CArrayImpl::Unwrap(pArguments);
    // An extra reference held for the length of the call keeps the function alive while it runs.
    Strong<CFunction> pKeep = Strong<CFunction>::Share(m_pFunction);
    CReturnValue result;
    if (!m_pFunction->Call(pCallArguments != nullptr ? *pCallArguments : empty, &result))
        return MODULE_FAILED;
    // Return values are appended after whatever pResults already holds. When pResults is null or
    // does not unwrap, they are dropped.
    if (CArgumentArray* pTarget = CArrayImpl::Unwrap(pResults))
    {
        CArgumentArray moved;
        result.Move(&moved);
        for (CArgument* pValue : moved.GetArguments())
            pTarget->Add(pValue);
    }
    return MODULE_OK;
}

} // namespace Orvane3D
