/*
 * Adapts CNativeState to the interface that modules call. Its methods unwrap interface pointers,
 * delegate to the state, and turn engine objects back into interface objects through the HandOut
 * helpers. Call runs a module function on an adapter built for that call alone, and turns
 * exceptions or unexplained failures into errors on the state. Each call returns one result: once
 * m_RVal holds a value, further returns give MODULE_UNAVAILABLE and add nothing.
 */
#include "Engine/NativeStateImpl.h"

#include "Engine/ArgumentImpl.h"
#include "Engine/BaseObjectImpl.h"
#include "Engine/FunctionImpl.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedClassImpl.h"
#include "Engine/StreamImpl.h"

#include <cstdio>
#include <cstring>

namespace Orvane3D
{

bool CNativeStateImpl::Call(ModuleFunction pfnFunction, CNativeState* pState, int argc, void* pUser)
{
    // The adapter is a local, so a module must not keep the state pointer after its function
    // returns.
    CNativeStateImpl state(pState);
    bool bResult = false;
    try
    {
        bResult = pfnFunction(&state, argc, pUser);
    }
    catch (...)
    {
        // An exception never reaches the engine; it becomes a failure with a fixed message.
        return pState->Error("A module function raised an exception");
    }
    // A false return with no recorded error gets a generic reason, so every failed call carries a
    // message.
    if (!bResult && !pState->m_bHasError)
        return pState->Error("A module function failed without a reason");
    return bResult;
}

bool CNativeStateImpl::SetError(const char* szFormat, ...)
{
    char szText[4096];
    va_list args;
    va_start(args, szFormat);
    // A null format is treated as empty. The text then goes to Error through "%s", so a '%' inside
    // it is not read as a format.
    vsnprintf(szText, sizeof(szText), szFormat != nullptr ? szFormat : "", args);
    va_end(args);
    return m_pState->Error("%s", szText);
}

int32_t CNativeStateImpl::GetArgument(size_t uiIndex, IArgument** ppOut)
{
    if (ppOut == nullptr)
        return MODULE_NULL_POINTER;
    *ppOut = nullptr;
    // An index out of range gives a status code, and unlike the Check methods it records no script
    // error.
    if (uiIndex >= m_pState->GetArgumentCount())
        return MODULE_OUT_OF_RANGE;
    return CArgumentImpl::HandOutValue(m_pState->GetArgument(uiIndex), ppOut);
}

bool CNativeStateImpl::CheckBoolean(size_t uiIndex, bool& bValue)
{
    return m_pState->CheckBoolean(uiIndex, bValue);
}

template <typename T> bool CNativeStateImpl::CheckNumber(size_t uiIndex, T& value)
{
    // Every typed check below goes through this one forwarder to the state's CheckNumber.
    return m_pState->CheckNumber(uiIndex, value);
}

bool CNativeStateImpl::CheckInt32(size_t uiIndex, int32_t& iValue)
{
    return CheckNumber(uiIndex, iValue);
}

bool CNativeStateImpl::CheckUInt32(size_t uiIndex, uint32_t& uiValue)
{
    return CheckNumber(uiIndex, uiValue);
}

bool CNativeStateImpl::CheckInt64(size_t uiIndex, int64_t& llValue)
{
    return CheckNumber(uiIndex, llValue);
}

bool CNativeStateImpl::CheckUInt64(size_t uiIndex, uint64_t& ullValue)
{
    return CheckNumber(uiIndex, ullValue);
}

bool CNativeStateImpl::CheckSingle(size_t uiIndex, float& fValue)
{
    return CheckNumber(uiIndex, fValue);
}

bool CNativeStateImpl::CheckDouble(size_t uiIndex, double& dValue)
{
    return CheckNumber(uiIndex, dValue);
}

const char* CNativeStateImpl::CheckString(size_t uiIndex, size_t* pLength)
{
    return m_pState->CheckString(uiIndex, pLength);
}

bool CNativeStateImpl::CheckVector2D(size_t uiIndex, float* pVector)
{
    CVector2D value;
    // A null output buffer fails without recording an error. Otherwise pVector must hold two
    // floats, which receive x and y in that order.
    if (pVector == nullptr || !m_pState->CheckVector2D(uiIndex, value))
        return false;
    pVector[0] = value.x;
    pVector[1] = value.y;
    return true;
}

bool CNativeStateImpl::CheckVector3D(size_t uiIndex, float* pVector)
{
    CVector3D value;
    // Same as the 2D case, except that pVector must hold three floats and receives x, y, z.
    if (pVector == nullptr || !m_pState->CheckVector3D(uiIndex, value))
        return false;
    pVector[0] = value.x;
    pVector[1] = value.y;
    pVector[2] = value.z;
    return true;
}

bool CNativeStateImpl::CheckVector4D(size_t uiIndex, float* pVector)
{
    // Always records an error and fails; the arguments are not read.
    return m_pState->Error("4D vectors are not supported");
}

bool CNativeStateImpl::CheckMatrix4x4(size_t uiIndex, float* pMatrix)
{
    CMatrix4x4 value;
    if (pMatrix == nullptr || !m_pState->CheckMatrix4x4(uiIndex, value))
        return false;
    // Copies the 16 floats of m row by row, so pMatrix must hold 16 floats in that same row-major
    // order.
    std::memcpy(pMatrix, value.m, sizeof(value.m));
    return true;
}

bool CNativeStateImpl::CheckClass(IReflectedClass* pClass, size_t uiIndex, bool bNullable, IBaseObject** ppOut)
{
    ReflectedClass* pWanted = CReflectedClassImpl::Unwrap(pClass);
    // A null output or a class that cannot be unwrapped fails without recording an error.
    if (ppOut == nullptr || pWanted == nullptr)
        return false;
    *ppOut = nullptr;
    CBaseObject* pObject = nullptr;
    if (!m_pState->CheckClass(pWanted, uiIndex, bNullable, &pObject))
        return false;
    // When a nullable argument is null, *ppOut stays null and the call still succeeds.
    return pObject == nullptr || CBaseObjectImpl::HandOutObject(pObject, ppOut) == MODULE_OK;
}

bool CNativeStateImpl::CheckObject(size_t uiIndex, IBaseObject** ppOut)
{
    if (ppOut == nullptr)
        return false;
    *ppOut = nullptr;
    CBaseObject* pObject = m_pState->CheckReferenceable(uiIndex);
    return pObject != nullptr && CBaseObjectImpl::HandOutObject(pObject, ppOut) == MODULE_OK;
}

bool CNativeStateImpl::CheckFunction(size_t uiIndex, IFunction** ppOut)
{
    if (ppOut == nullptr)
        return false;
    *ppOut = nullptr;
    CFunction* pFunction = m_pState->CheckFunction(uiIndex);
    return pFunction != nullptr && CFunctionImpl::HandOutFunction(pFunction, ppOut) == MODULE_OK;
}

bool CNativeStateImpl::CheckStream(size_t uiIndex, IStream** ppOut)
{
    if (ppOut == nullptr)
        return false;
    *ppOut = nullptr;
    Stream* pStream = m_pState->CheckStream(uiIndex);
    return pStream != nullptr && CStreamImpl::HandOutStream(pStream, ppOut) == MODULE_OK;
}

bool CNativeStateImpl::CheckThis(IBaseObject** ppOut, IReflectedClass* pClass)
{
    if (ppOut == nullptr)
        return false;
    *ppOut = nullptr;
    CBaseObject* pThis = nullptr;
    if (!m_pState->GetThis(CReflectedClassImpl::Unwrap(pClass), &pThis))
        return false;
    return CBaseObjectImpl::HandOutObject(pThis, ppOut) == MODULE_OK;
}

// Unlike CheckThis, a missing 'this' gives MODULE_NOT_FOUND and records no error. A class mismatch
// does record one.
int32_t CNativeStateImpl::GetThis(IBaseObject** ppOut, IReflectedClass* pClass)
{
    if (ppOut == nullptr)
        return MODULE_NULL_POINTER;
    *ppOut = nullptr;
    CBaseObject* pThis = m_pState->GetThisObject();
    if (pThis == nullptr)
        return MODULE_NOT_FOUND;
    // A null class, or one that cannot be unwrapped, skips the class test.
    if (ReflectedClass* pWanted = CReflectedClassImpl::Unwrap(pClass))
    {
        ReflectedClass* pOwn = pThis->GetReflectedClass();
        if (pOwn == nullptr || !pOwn->IsA(pWanted))
        {
            m_pState->Error("%s expected for 'this'", pWanted->GetName());
            return MODULE_FAILED;
        }
    }
    return CBaseObjectImpl::HandOutObject(pThis, ppOut);
}

// The setter runs only while m_RVal is empty, so the first return wins. ReturnInt32(1) followed by
// ReturnInt32(2) leaves 1, and the second call gets MODULE_UNAVAILABLE.
template <typename TSet> int32_t CNativeStateImpl::ReturnOnce(TSet set)
{
    if (m_pState->m_RVal.GetArrayCount() != 0)
        return MODULE_UNAVAILABLE;
    set();
    return MODULE_OK;
}

int32_t CNativeStateImpl::Return(IArgument* pValue)
{
    CArgument* pArgument = CArgumentImpl::Unwrap(pValue);
    if (pArgument == nullptr)
        return MODULE_NULL_POINTER;
    return ReturnOnce([&] { m_pState->Return(pArgument); });
}

int32_t CNativeStateImpl::ReturnNull()
{
    return ReturnOnce([&] { m_pState->ReturnNull(); });
}

int32_t CNativeStateImpl::ReturnUndefined()
{
    return ReturnOnce([&] { m_pState->ReturnUndefined(); });
}

int32_t CNativeStateImpl::ReturnBoolean(bool bValue)
{
    return ReturnOnce([&] { m_pState->ReturnBoolean(bValue); });
}

int32_t CNativeStateImpl::ReturnString(const char* pText, size_t uiLength)
{
    // A null pointer is accepted only with length 0, and it becomes an empty string.
    if (pText == nullptr && uiLength != 0)
        return MODULE_NULL_POINTER;
    return ReturnOnce([&] { m_pState->ReturnString(pText != nullptr ? pText : "", uiLength); });
}

int32_t CNativeStateImpl::ReturnStringZ(const char* szText)
{
    if (szText == nullptr)
        return MODULE_NULL_POINTER;
    return ReturnOnce([&] { m_pState->ReturnString(szText); });
}

int32_t CNativeStateImpl::ReturnInt32(int32_t iValue)
{
    return ReturnOnce([&] { m_pState->ReturnNumber(iValue); });
}

int32_t CNativeStateImpl::ReturnUInt32(uint32_t uiValue)
{
    return ReturnOnce([&] { m_pState->ReturnNumber(uiValue); });
}

int32_t CNativeStateImpl::ReturnInt64(int64_t llValue)
{
    return ReturnOnce([&] { m_pState->ReturnNumber(llValue); });
}

int32_t CNativeStateImpl::ReturnUInt64(uint64_t ullValue)
{
    return ReturnOnce([&] { m_pState->ReturnNumber(ullValue); });
}

int32_t CNativeStateImpl::ReturnSingle(float fValue)
{
    return ReturnOnce([&] { m_pState->ReturnNumber(fValue); });
}

int32_t CNativeStateImpl::ReturnDouble(double dValue)
{
    return ReturnOnce([&] { m_pState->ReturnNumber(dValue); });
}

int32_t CNativeStateImpl::ReturnVector2D(float x, float y)
{
    return ReturnOnce([&] { m_pState->ReturnVector2D(CVector2D{x, y}); });
}

int32_t CNativeStateImpl::ReturnVector3D(float x, float y, float z)
{
    return ReturnOnce([&] { m_pState->ReturnVector3D(CVector3D{x, y, z}); });
}

int32_t CNativeStateImpl::ReturnVector4D(float x, float y, float z, float w)
{
    // A result that already exists is reported first, as in ReturnOnce. Otherwise the call gives
    // MODULE_NOT_SUPPORTED, adds nothing and records no error.
    if (m_pState->m_RVal.GetArrayCount() != 0)
        return MODULE_UNAVAILABLE;
    return MODULE_NOT_SUPPORTED;
}

int32_t CNativeStateImpl::ReturnMatrix4x4(const float* pMatrix)
{
    if (pMatrix == nullptr)
        return MODULE_NULL_POINTER;
    CMatrix4x4 value;
    // Reads 16 floats from pMatrix in the same row-major order that CheckMatrix4x4 writes.
    std::memcpy(value.m, pMatrix, sizeof(value.m));
    return ReturnOnce([&] { m_pState->ReturnMatrix4x4(value); });
}

int32_t CNativeStateImpl::ReturnObject(IBaseObject* pObject)
{
    return ReturnOnce([&] { m_pState->ReturnObject(CBaseObjectImpl::Unwrap(pObject)); });
}

int32_t CNativeStateImpl::ReturnStream(IStream* pStream)
{
    // If Unwrap yields null, the state's ReturnStream returns script null.
    return ReturnOnce([&] { m_pState->ReturnStream(CStreamImpl::Unwrap(pStream)); });
}

} // namespace Orvane3D
