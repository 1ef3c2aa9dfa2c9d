/*
 * Holds the context of one native function call: its arguments, 'this', and the result list
 * m_RVal. The Check methods read an argument by index, confirm its kind and convert it. On a
 * mismatch they record an "Expected ... for argument N" error, with N counted from 1, and report
 * failure. The Return methods append to m_RVal, using the optional recycler to create numbers when
 * one is set. ReleaseResults empties m_RVal through that recycler, or directly when there is none.
 */
#include "Engine/NativeState.h"

#include "Engine/ArgumentRecycler.h"
#include "Engine/Error.h"
#include "Engine/OrvaneArguments.h"
#include "Engine/ReflectedClass.h"
#include "Engine/Reflection.h"
#include "Engine/ScriptStream.h"
#include "Engine/Scripting.h"

#include <cstdarg>
#include <cstdio>

namespace Orvane3D
{

CNativeState::CNativeState(CScripting* pScripting, CResource* pResource, CArgumentArray* pArguments)
    : m_pScripting(pScripting), m_pResource(pResource), m_pArguments(pArguments)
{
}

void CNativeState::ReleaseResults()
{
    // With a recycler the result values go back to it for reuse; without one they are simply
    // cleared.
    if (m_pRecycler != nullptr)
        m_pRecycler->Recycle(m_RVal);
    else
        m_RVal.Clear();
}

bool CNativeState::Error(const char* szFormat, ...)
{
    // vsnprintf cuts longer messages to fit the 4096-byte buffer. The text is passed on through
    // "%s", so a '%' inside it is not read as a format. m_bHasError records that a reason exists,
    // and CNativeStateImpl::Call checks it.
    char szBuffer[4096];
    va_list args;
    va_start(args, szFormat);
    vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    va_end(args);
    SetError("%s", szBuffer);
    m_bHasError = true;
    // Returning false lets each check end with return Error(...) or return Expected(...).
    return false;
}

bool CNativeState::Expected(const char* szWhat, size_t uiIndex)
{
    // Indexes are 0-based but the message counts from 1: index 0 is reported as argument 1.
    return Error("Expected %s for argument %d", szWhat, static_cast<int>(uiIndex + 1));
}

bool CNativeState::IsNull(size_t uiIndex) const
{
    // A missing argument counts as null, so an omitted trailing argument tests as null.
    CArgument* pArgument = GetArgument(uiIndex);
    return pArgument == nullptr || pArgument->IsNull();
}

bool CNativeState::CheckBoolean(size_t uiIndex, bool& bValue)
{
    CArgument* pArgument = GetArgument(uiIndex);
    if (pArgument == nullptr || !pArgument->IsBoolean())
        return Expected("boolean", uiIndex);
    bValue = pArgument->ToBoolean();
    return true;
}

template <typename T>
bool CNativeState::CheckOtherNumber(CArgument* pArgument, size_t uiIndex, T& value, const char* szWhat)
{
    // Only the argument's kind gets an Expected message. If ToNumber fails to convert into T, its
    // false is returned as is and no Expected error is added here.
    if (pArgument == nullptr || !pArgument->IsNumber())
        return Expected(szWhat, uiIndex);
    return pArgument->ToNumber(value);
}

// Explicit instantiations for the 8- to 64-bit integer types and both floating types, so code in
// other files can link against this template defined here.
template bool CNativeState::CheckOtherNumber(CArgument*, size_t, int8_t&, const char*);
template bool CNativeState::CheckOtherNumber(CArgument*, size_t, uint8_t&, const char*);
template bool CNativeState::CheckOtherNumber(CArgument*, size_t, int16_t&, const char*);
template bool CNativeState::CheckOtherNumber(CArgument*, size_t, uint16_t&, const char*);
template bool CNativeState::CheckOtherNumber(CArgument*, size_t, int32_t&, const char*);
template bool CNativeState::CheckOtherNumber(CArgument*, size_t, uint32_t&, const char*);
template bool CNativeState::CheckOtherNumber(CArgument*, size_t, int64_t&, const char*);
template bool CNativeState::CheckOtherNumber(CArgument*, size_t, uint64_t&, const char*);
template bool CNativeState::CheckOtherNumber(CArgument*, size_t, float&, const char*);
template bool CNativeState::CheckOtherNumber(CArgument*, size_t, double&, const char*);

const char* CNativeState::CheckString(size_t uiIndex, size_t* pLength)
{
    CArgument* pArgument = GetArgument(uiIndex);
    // A mismatch returns null with the error already recorded, so a caller only has to test the
    // pointer.
    if (pArgument == nullptr || !pArgument->IsString())
    {
        Expected("string", uiIndex);
        return nullptr;
    }
    return pArgument->ToString(pLength);
}

const uint8_t* CNativeState::CheckBytes(size_t uiIndex, size_t& length)
{
    // Same pattern as CheckString, for a byte argument: null on mismatch with the error recorded,
    // and length is filled only through ToBytes.
    CArgument* pArgument = GetArgument(uiIndex);
    if (pArgument == nullptr || !pArgument->IsBytes())
    {
        Expected("bytes", uiIndex);
        return nullptr;
    }
    return pArgument->ToBytes(length);
}

namespace
{
// These overloads are chosen by the vector type, so CheckVectorOf stays one template for both the
// 2D and the 3D case.
bool ToVector(const CArgument* pArgument, CVector2D& value)
{
    return pArgument->ToVector2D(value);
}

bool ToVector(const CArgument* pArgument, CVector3D& value)
{
    return pArgument->ToVector3D(value);
}

bool IsVectorKind(const CArgument* pArgument, const CVector2D&)
{
    return pArgument->IsVector2D();
}

bool IsVectorKind(const CArgument* pArgument, const CVector3D&)
{
    return pArgument->IsVector3D();
}

// The components of an array of exactly uiComponents numbers.
bool ReadComponents(const CArgument* pArgument, float* pComponents, size_t uiComponents)
{
    if (!pArgument->IsArray())
        return false;
    const auto* pArray = static_cast<const CArgumentArray*>(pArgument);
    // The length must match exactly: [1, 2, 3] is rejected for a 2D vector.
    if (pArray->GetArrayCount() != uiComponents)
        return false;
    for (size_t i = 0; i < uiComponents; ++i)
    {
        const CArgument* pComponent = pArray->GetAt(i);
        // Every element must be a number that converts to float; one failing element fails the
        // whole read.
        if (!pComponent->IsNumber() || !pComponent->ToNumber(pComponents[i]))
            return false;
    }
    return true;
}

void Assign(CVector2D& value, const float* pComponents)
{
    value = {pComponents[0], pComponents[1]};
}

void Assign(CVector3D& value, const float* pComponents)
{
    value = {pComponents[0], pComponents[1], pComponents[2]};
}

const char* VectorWord(const CVector2D&)
{
    return "Vector2D";
}

const char* VectorWord(const CVector3D&)
{
    return "Vector3D";
}
} // namespace

// An argument that already is the right vector kind is converted directly. Otherwise an array of
// exactly uiComponents numbers is accepted, so [1, 2] passes CheckVector2D and gives x = 1, y = 2.
// The three-slot buffer covers both sizes, so uiComponents can be at most 3.
template <typename TVector> bool CNativeState::CheckVectorOf(size_t uiIndex, TVector& value, size_t uiComponents)
{
    CArgument* pArgument = GetArgument(uiIndex);
    if (pArgument != nullptr && IsVectorKind(pArgument, value))
        return ToVector(pArgument, value);
    float rgComponents[3] = {};
    if (pArgument == nullptr || !ReadComponents(pArgument, rgComponents, uiComponents))
        return Expected(VectorWord(value), uiIndex);
    Assign(value, rgComponents);
    return true;
}

bool CNativeState::CheckVector2D(size_t uiIndex, CVector2D& value)
{
    return CheckVectorOf(uiIndex, value, 2);
}

bool CNativeState::CheckVector3D(size_t uiIndex, CVector3D& value)
{
    return CheckVectorOf(uiIndex, value, 3);
}

bool CNativeState::CheckMatrix4x4(size_t uiIndex, CMatrix4x4& value)
{
    CArgument* pArgument = GetArgument(uiIndex);
    if (pArgument == nullptr || !pArgument->IsMatrix4x4())
        return Expected("Matrix4x4", uiIndex);
    return pArgument->ToMatrix4x4(value);
}

CFunction* CNativeState::CheckFunction(size_t uiIndex)
{
    CArgument* pArgument = GetArgument(uiIndex);
    // A function argument whose ToFunction yields null is reported the same way as a wrong kind.
    CFunction* pFunction = pArgument != nullptr && pArgument->IsFunction() ? pArgument->ToFunction() : nullptr;
    if (pFunction == nullptr)
        Expected("Function", uiIndex);
    return pFunction;
}

CBaseObject* CNativeState::CheckReferenceable(size_t uiIndex)
{
    CArgument* pArgument = GetArgument(uiIndex);
    CBaseObject* pObject = pArgument != nullptr && pArgument->IsObject() ? pArgument->ToObject() : nullptr;
    if (pObject == nullptr)
        Expected("Instance", uiIndex);
    return pObject;
}

// With bNullable set, a missing or null argument succeeds and *ppObject is set to null. Otherwise
// the object's reflected class must pass IsA against pClass. If pClass is null, the error message
// names "Instance".
bool CNativeState::CheckClass(ReflectedClass* pClass, size_t uiIndex, bool bNullable, CBaseObject** ppObject)
{
    CArgument* pArgument = GetArgument(uiIndex);
    if (bNullable && (pArgument == nullptr || pArgument->IsNull()))
    {
        *ppObject = nullptr;
        return true;
    }
    CBaseObject* pObject = pArgument != nullptr && pArgument->IsObject() ? pArgument->ToObject() : nullptr;
    ReflectedClass* pObjectClass = pObject != nullptr ? pObject->GetReflectedClass() : nullptr;
    if (pObjectClass == nullptr || !pObjectClass->IsA(pClass))
        return Expected(pClass != nullptr ? pClass->GetName() : "Instance", uiIndex);
    *ppObject = pObject;
    return true;
}

Stream* CNativeState::CheckStream(size_t uiIndex)
{
    CArgument* pArgument = GetArgument(uiIndex);
    // Only objects that hold a Strong<Stream> in a CObjectValue count as streams; any other object
    // is reported as not a Stream.
    auto* pObject = pArgument != nullptr && pArgument->IsObject()
                        ? dynamic_cast<CObjectValue<Strong<Stream>>*>(pArgument->ToObject())
                        : nullptr;
    if (pObject == nullptr)
    {
        Expected("Stream", uiIndex);
        return nullptr;
    }
    // A stream object whose held stream has become null reports "Stream closed" rather than a type
    // mismatch.
    if (pObject->m_Value == nullptr)
    {
        Error("Stream closed");
        return nullptr;
    }
    return pObject->m_Value;
}

bool CNativeState::GetThis(ReflectedClass* pClass, CBaseObject** ppThis)
{
    CBaseObject* pThis = m_pThis;
    if (pThis == nullptr)
        return Error("'this' is null");
    // A null pClass skips the class test and accepts any non-null 'this'.
    if (pClass != nullptr)
    {
        ReflectedClass* pThisClass = pThis->GetReflectedClass();
        if (pThisClass == nullptr || !pThisClass->IsA(pClass))
            return Error("%s expected for 'this'", pClass->GetName());
    }
    *ppThis = pThis;
    return true;
}

void CNativeState::Return(const CArgument* pValue)
{
    m_RVal.Add(pValue);
}

void CNativeState::ReturnAndOwn(CArgument* pValue)
{
    m_RVal.AddAndOwn(pValue);
}

void CNativeState::ReturnNull()
{
    m_RVal.AddNull();
}

void CNativeState::ReturnUndefined()
{
    m_RVal.AddUndefined();
}

void CNativeState::ReturnBoolean(bool bValue)
{
    m_RVal.AddBoolean(bValue);
}

void CNativeState::ReturnLongInteger(int64_t llValue)
{
    // With a recycler the number is created through it and handed to m_RVal, so ReleaseResults can
    // give it back. Without one it goes to AddNumber as a long.
    if (m_pRecycler != nullptr)
        m_RVal.AddAndOwn(m_pRecycler->CreateLongInteger(llValue));
    else
        m_RVal.AddNumber(static_cast<long>(llValue));
}

void CNativeState::ReturnFloat(float fValue)
{
    // Makes the same choice between recycler and direct add as ReturnLongInteger.
    if (m_pRecycler != nullptr)
        m_RVal.AddAndOwn(m_pRecycler->CreateFloat(fValue));
    else
        m_RVal.AddNumber(fValue);
}

void CNativeState::ReturnDouble(double dValue)
{
    // Makes the same choice between recycler and direct add as ReturnLongInteger.
    if (m_pRecycler != nullptr)
        m_RVal.AddAndOwn(m_pRecycler->CreateDouble(dValue));
    else
        m_RVal.AddNumber(dValue);
}

void CNativeState::ReturnString(const char* szText)
{
    m_RVal.AddString(szText);
}

void CNativeState::ReturnString(const char* pText, size_t length)
{
    m_RVal.AddString(pText, length);
}

void CNativeState::ReturnBytes(const void* pData, size_t length)
{
    m_RVal.AddBytes(pData, length);
}

void CNativeState::ReturnVector2D(const CVector2D& value)
{
    m_RVal.AddVector2D(value);
}

void CNativeState::ReturnVector3D(const CVector3D& value)
{
    m_RVal.AddVector3D(value);
}

void CNativeState::ReturnMatrix4x4(const CMatrix4x4& value)
{
    m_RVal.AddMatrix4x4(value);
}

void CNativeState::ReturnObject(CBaseObject* pObject)
{
    m_RVal.AddObject(pObject);
}

void CNativeState::ReturnStream(Stream* pStream)
{
    // A null stream is returned as script null.
    if (pStream == nullptr)
        return ReturnNull();
    Strong<CScriptStream> pObject(new CScriptStream(pStream));
    // The wrapper takes the global stream class when scripting is set, and a null class otherwise.
    pObject->m_pClass = m_pScripting != nullptr ? m_pScripting->GetGlobal()->GetStreamClass() : nullptr;
    ReturnObject(pObject);
}

} // namespace Orvane3D
