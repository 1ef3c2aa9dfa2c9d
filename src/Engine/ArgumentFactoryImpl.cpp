/*
 * Builds argument values for the module interface. Each Create call makes an engine value holding
 * one new reference and hands it to Adopt, which wraps it in an interface object for the caller.
 * Input checks come first and return MODULE_NULL_POINTER before anything is allocated. Objects and
 * scripting registries are first unwrapped from their own interface wrappers, and creation fails
 * if that gives nothing.
 */
#include "Engine/ArgumentFactoryImpl.h"

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentFunction.h"
#include "Engine/ArgumentImpl.h"
#include "Engine/ArgumentMap.h"
#include "Engine/ArgumentString.h"
#include "Engine/ArgumentValue.h"
#include "Engine/BaseObjectImpl.h"
#include "Engine/InlineFunction.h"
#include "Engine/ModuleRegistration.h"
#include "Engine/ScriptingImpl.h"

#include <cstring>

namespace Orvane3D
{

// Takes over the creation reference in pValue. HandOutValue gives the wrapper its own reference,
// so releasing ours afterwards leaves the wrapper as the only holder. With no out pointer the
// value is released at once so it does not leak. A null pValue comes back from HandOutValue as
// MODULE_UNAVAILABLE.
int32_t CArgumentFactoryImpl::Adopt(CArgument* pValue, IArgument** ppOut)
{
    if (ppOut == nullptr)
    {
        if (pValue != nullptr)
            pValue->Release();
        return MODULE_NULL_POINTER;
    }
    int32_t iResult = CArgumentImpl::HandOutValue(pValue, ppOut);
    if (pValue != nullptr)
        pValue->Release();
    return iResult;
}

int32_t CArgumentFactoryImpl::CreateNull(IArgument** ppOut)
{
    return Adopt(CArgument::CreateNull(), ppOut);
}

int32_t CArgumentFactoryImpl::CreateBoolean(IArgument** ppOut, bool bValue)
{
    return Adopt(new CArgumentBoolean(bValue), ppOut);
}

int32_t CArgumentFactoryImpl::CreateString(IArgument** ppOut, const char* pText, size_t uiLength)
{
    // A null text is accepted only with length zero, and then stands for the empty string.
    if (pText == nullptr && uiLength != 0)
        return MODULE_NULL_POINTER;
    // The string is built in a one-slot array and detached, so the array's reference passes to
    // Adopt.
    CArgumentArray holder(1);
    holder.AddString(pText != nullptr ? pText : "", uiLength);
    return Adopt(holder.DetachLast(), ppOut);
}

int32_t CArgumentFactoryImpl::CreateStringZ(IArgument** ppOut, const char* szText)
{
    if (szText == nullptr)
        return MODULE_NULL_POINTER;
    // The length comes from strlen, so text past the first NUL is never included.
    return CreateString(ppOut, szText, std::strlen(szText));
}

int32_t CArgumentFactoryImpl::CreateObject(IArgument** ppOut, IBaseObject* pObject)
{
    CBaseObject* pEngineObject = CBaseObjectImpl::Unwrap(pObject);
    if (pEngineObject == nullptr)
        return MODULE_NULL_POINTER;
    // The object makes its own argument, and that result goes through Adopt like any other new
    // value.
    return Adopt(pEngineObject->CreateArgument(), ppOut);
}

int32_t CArgumentFactoryImpl::CreateVector2D(IArgument** ppOut, float x, float y)
{
    return Adopt(new CArgumentVector2D(CVector2D{x, y}), ppOut);
}

int32_t CArgumentFactoryImpl::CreateVector3D(IArgument** ppOut, float x, float y, float z)
{
    return Adopt(new CArgumentVector3D(CVector3D{x, y, z}), ppOut);
}

int32_t CArgumentFactoryImpl::CreateVector4D(IArgument** ppOut, float x, float y, float z, float w)
{
    if (ppOut != nullptr)
        *ppOut = nullptr;
    return MODULE_NOT_SUPPORTED;
}

int32_t CArgumentFactoryImpl::CreateMatrix4x4(IArgument** ppOut, const float* pMatrix)
{
    if (pMatrix == nullptr)
        return MODULE_NULL_POINTER;
    CMatrix4x4 value;
    // Copies as many floats as the matrix holds from pMatrix, so the caller must supply that many.
    std::memcpy(value.m, pMatrix, sizeof(value.m));
    return Adopt(new CArgumentMatrix4x4(value), ppOut);
}

int32_t CArgumentFactoryImpl::CreateInt32(IArgument** ppOut, int32_t iValue)
{
    return Adopt(new CArgumentInteger(iValue), ppOut);
}

int32_t CArgumentFactoryImpl::CreateUInt32(IArgument** ppOut, uint32_t uiValue)
{
    return Adopt(new CArgumentInteger(static_cast<int32_t>(uiValue)), ppOut);
}

int32_t CArgumentFactoryImpl::CreateInt64(IArgument** ppOut, int64_t llValue)
{
    return Adopt(new CArgumentLongInteger(llValue), ppOut);
}

int32_t CArgumentFactoryImpl::CreateUInt64(IArgument** ppOut, uint64_t ullValue)
{
    return Adopt(new CArgumentLongInteger(static_cast<int64_t>(ullValue)), ppOut);
}

int32_t CArgumentFactoryImpl::CreateSingle(IArgument** ppOut, float fValue)
{
    return Adopt(new CArgumentFloat(fValue), ppOut);
}

int32_t CArgumentFactoryImpl::CreateDouble(IArgument** ppOut, double dValue)
{
    return Adopt(new CArgumentDouble(dValue), ppOut);
}

int32_t CArgumentFactoryImpl::CreateArray(IArgument** ppOut)
{
    return Adopt(new CArgumentArray(), ppOut);
}

int32_t CArgumentFactoryImpl::CreateDictionary(IArgument** ppOut)
{
    return Adopt(new CArgumentMap(), ppOut);
}

int32_t CArgumentFactoryImpl::CreateUndefined(IArgument** ppOut)
{
    return Adopt(CArgument::CreateUndefined(), ppOut);
}

int32_t CArgumentFactoryImpl::CreateFunction(IArgument** ppOut, IScripting* pScripting, ModuleFunction pfnFunction,
                                             void* pUser)
{
    CScripting* pRegistry = CScriptingImpl::Unwrap(pScripting);
    // Both the scripting object and the callback must be present; pUser is passed on unchecked and
    // may be null.
    if (pRegistry == nullptr || pfnFunction == nullptr)
        return MODULE_NULL_POINTER;
    NoteRegistration(&CModuleRegistration::NoteCallback);
    Strong<CFunction> pFunction = Strong<CFunction>::Adopt(new CInlineFunction(pRegistry, pfnFunction, pUser));
    return Adopt(new CArgumentFunction(pFunction), ppOut);
}

} // namespace Orvane3D
