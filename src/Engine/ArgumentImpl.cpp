/*
 * Exposes one engine argument value through the module interface. Each wrapper holds a reference
 * to its value for its whole life and forwards type queries to it. Conversions first check the
 * value's kind and return a failure status instead of converting across kinds. Out pointers are
 * cleared before any work, so on failure the caller finds null. Array, dictionary and function
 * views come from QueryInterface or the To methods as new wrappers over the same value.
 */
#include "Engine/ArgumentImpl.h"

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentMap.h"
#include "Engine/ArgumentValue.h"
#include "Engine/ArrayImpl.h"
#include "Engine/BaseObjectImpl.h"
#include "Engine/DictionaryImpl.h"
#include "Engine/FunctionImpl.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedClassImpl.h"
#include "Engine/StreamImpl.h"

#include <cstring>

namespace Orvane3D
{

CArgumentImpl::CArgumentImpl(CArgument* pValue) : m_pValue(pValue)
{
    m_pValue->AddRef();
}

CArgumentImpl::~CArgumentImpl()
{
    m_pValue->Release();
}

CArgument* CArgumentImpl::Unwrap(IArgument* pValue)
{
    // Assumes every IArgument it is given was made by this class; null gives null.
    return pValue != nullptr ? static_cast<CArgumentImpl*>(pValue)->m_pValue : nullptr;
}

int32_t CArgumentImpl::HandOutValue(CArgument* pValue, IArgument** ppOut)
{
    if (ppOut == nullptr)
        return MODULE_NULL_POINTER;
    *ppOut = nullptr;
    // The out pointer is already null here, so a missing value leaves the caller with null and
    // MODULE_UNAVAILABLE. Otherwise the new wrapper adds its own reference, and the caller's
    // reference stays with the caller.
    if (pValue == nullptr)
        return MODULE_UNAVAILABLE;
    *ppOut = new CArgumentImpl(pValue);
    return MODULE_OK;
}

void* CArgumentImpl::QueryInterface(const tUUID& id)
{
    // Each match returns a new wrapper over this same value, so changes made through the array or
    // dictionary view are seen here. A kind that does not match gives null.
    if (id == ID_Array && m_pValue->IsArray())
        return static_cast<IArray*>(new CArrayImpl(static_cast<CArgumentArray*>(m_pValue)));
    if (id == ID_Dictionary && m_pValue->IsMap())
        return static_cast<IDictionary*>(new CDictionaryImpl(static_cast<CArgumentMap*>(m_pValue)));
    if (id == ID_Function && m_pValue->IsFunction())
    {
        IFunction* pFunction = nullptr;
        CFunctionImpl::HandOutFunction(m_pValue->ToFunction(), &pFunction);
        return pFunction;
    }
    return nullptr;
}

int32_t CArgumentImpl::Clone(IArgument** ppOut)
{
    if (ppOut == nullptr)
        return MODULE_NULL_POINTER;
    // The clone comes with its own reference, which is released once the new wrapper holds
    // another.
    CArgument* pClone = m_pValue->Clone();
    if (pClone == nullptr)
        return MODULE_NOT_SUPPORTED;
    int32_t iResult = HandOutValue(pClone, ppOut);
    pClone->Release();
    return iResult;
}

uint32_t CArgumentImpl::GetType()
{
    return m_pValue->GetType();
}

const char* CArgumentImpl::GetTypeName()
{
    return m_pValue->GetTypeName();
}

bool CArgumentImpl::IsNull()
{
    return m_pValue->IsNull();
}

bool CArgumentImpl::IsBoolean()
{
    return m_pValue->IsBoolean();
}

bool CArgumentImpl::IsString()
{
    return m_pValue->IsString();
}

bool CArgumentImpl::IsObject()
{
    return m_pValue->IsObject();
}

bool CArgumentImpl::IsVector2D()
{
    return m_pValue->IsVector2D();
}

bool CArgumentImpl::IsVector3D()
{
    return m_pValue->IsVector3D();
}

bool CArgumentImpl::IsVector4D()
{
    return m_pValue->IsVector4D();
}

bool CArgumentImpl::IsMatrix4x4()
{
    return m_pValue->IsMatrix4x4();
}

bool CArgumentImpl::IsNumber()
{
    return m_pValue->IsNumber();
}

bool CArgumentImpl::IsArray()
{
    return m_pValue->IsArray();
}

bool CArgumentImpl::IsDictionary()
{
    return m_pValue->IsMap();
}

bool CArgumentImpl::IsFunction()
{
    return m_pValue->IsFunction();
}

bool CArgumentImpl::ToBoolean()
{
    // A non-boolean value reads as false rather than failing.
    return m_pValue->IsBoolean() && m_pValue->ToBoolean();
}

int32_t CArgumentImpl::ToString(const char** ppText, size_t* pLength)
{
    if (ppText == nullptr)
        return MODULE_NULL_POINTER;
    if (!m_pValue->IsString())
        return MODULE_FAILED;
    *ppText = m_pValue->ToString(pLength);
    return MODULE_OK;
}

int32_t CArgumentImpl::ToObject(IBaseObject** ppOut, IReflectedClass* pClass)
{
    if (ppOut == nullptr)
        return MODULE_NULL_POINTER;
    *ppOut = nullptr;
    CBaseObject* pObject = m_pValue->IsObject() ? m_pValue->ToObject() : nullptr;
    if (pObject == nullptr)
        return MODULE_NOT_FOUND;
    // With no class given, any object is handed out. With one, the object's class must pass IsA
    // for it, and a mismatch is MODULE_FAILED rather than MODULE_NOT_FOUND.
    if (ReflectedClass* pWanted = CReflectedClassImpl::Unwrap(pClass))
    {
        ReflectedClass* pOwn = pObject->GetReflectedClass();
        if (pOwn == nullptr || !pOwn->IsA(pWanted))
            return MODULE_FAILED;
    }
    return CBaseObjectImpl::HandOutObject(pObject, ppOut);
}

namespace
{
// bKind is the caller's kind check, so the cast to TArgument happens only once the value is known
// to be that class. uiCount floats are then copied from the start of its stored value: 2 for a 2D
// vector, 3 for a 3D vector and 16 for a matrix.
template <typename TArgument> int32_t CopyFloats(const CArgument* pValue, bool bKind, float* pOut, size_t uiCount)
{
    if (pOut == nullptr)
        return MODULE_NULL_POINTER;
    if (!bKind)
        return MODULE_FAILED;
    std::memcpy(pOut, &static_cast<const TArgument*>(pValue)->GetValue(), uiCount * sizeof(float));
    return MODULE_OK;
}
} // namespace

int32_t CArgumentImpl::ToVector2D(float* pVector)
{
    return CopyFloats<CArgumentVector2D>(m_pValue, m_pValue->IsVector2D(), pVector, 2);
}

int32_t CArgumentImpl::ToVector3D(float* pVector)
{
    return CopyFloats<CArgumentVector3D>(m_pValue, m_pValue->IsVector3D(), pVector, 3);
}

int32_t CArgumentImpl::ToVector4D(float* pVector)
{
    return MODULE_NOT_SUPPORTED;
}

int32_t CArgumentImpl::ToMatrix4x4(float* pMatrix)
{
    return CopyFloats<CArgumentMatrix4x4>(m_pValue, m_pValue->IsMatrix4x4(), pMatrix, 16);
}

template <typename T> int32_t CArgumentImpl::ToNumber(T& value)
{
    // Non-numbers fail before conversion, and a numeric value whose ToNumber returns false also
    // ends as MODULE_FAILED.
    if (!m_pValue->IsNumber())
        return MODULE_FAILED;
    return m_pValue->ToNumber(value) ? MODULE_OK : MODULE_FAILED;
}

int32_t CArgumentImpl::ToInt32(int32_t& iValue)
{
    return ToNumber(iValue);
}

int32_t CArgumentImpl::ToUInt32(uint32_t& uiValue)
{
    return ToNumber(uiValue);
}

int32_t CArgumentImpl::ToInt64(int64_t& llValue)
{
    return ToNumber(llValue);
}

int32_t CArgumentImpl::ToUInt64(uint64_t& ullValue)
{
    return ToNumber(ullValue);
}

int32_t CArgumentImpl::ToSingle(float& fValue)
{
    return ToNumber(fValue);
}

int32_t CArgumentImpl::ToDouble(double& dValue)
{
    return ToNumber(dValue);
}

int32_t CArgumentImpl::ToFunction(IFunction** ppOut)
{
    if (ppOut == nullptr)
        return MODULE_NULL_POINTER;
    *ppOut = nullptr;
    CFunction* pFunction = m_pValue->IsFunction() ? m_pValue->ToFunction() : nullptr;
    // A function-kind value with no function behind it is MODULE_UNAVAILABLE, whereas ToStream
    // reports MODULE_FAILED when it finds no stream.
    return pFunction != nullptr ? CFunctionImpl::HandOutFunction(pFunction, ppOut) : MODULE_UNAVAILABLE;
}

int32_t CArgumentImpl::ToStream(IStream** ppOut)
{
    if (ppOut == nullptr)
        return MODULE_NULL_POINTER;
    *ppOut = nullptr;
    Stream* pStream = m_pValue->IsObject() ? m_pValue->ToStream() : nullptr;
    return pStream != nullptr ? CStreamImpl::HandOutStream(pStream, ppOut) : MODULE_FAILED;
}

} // namespace Orvane3D
