#pragma once

#include "Engine/ArgumentRecycler.h"
#include "Engine/ArgumentValue.h"
#include "Engine/Matrix4x4.h"
#include "Engine/OrvaneReference.h"
#include "Engine/ReturnValue.h"
#include "Engine/Vector2D.h"
#include "Engine/Vector3D.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Orvane3D
{

class CBaseObject;
class CFunction;
class CResource;
class CScripting;
class ReflectedClass;
class Stream;

// The state of one native call, built by a binding on its stack. Accessors number arguments from 0 and report
// them from 1: "Expected %s for argument %d".
class CNativeState
{
public:
    CNativeState(CScripting* pScripting, CResource* pResource, CArgumentArray* pArguments);
    CNativeState(const CNativeState&) = delete;
    CNativeState& operator=(const CNativeState&) = delete;

    CScripting* GetScripting() const { return m_pScripting; }
    CResource* GetResource() const { return m_pResource; }
    CArgumentArray* GetArguments() const { return m_pArguments; }
    size_t GetArgumentCount() const { return m_pArguments != nullptr ? m_pArguments->GetArrayCount() : 0; }
    void SetThis(CBaseObject* pThis) { m_pThis = pThis; }
    // Makes the state ready for another call over the same argument array (bindings keep one per call depth);
    // with a recycler the finished call's number results are kept for later calls.
    void Reset(CResource* pResource)
    {
        m_pResource = pResource;
        m_bHasError = false;
        m_pThis = nullptr;
        if (m_RVal.GetArrayCount() != 0)
            ReleaseResults();
    }
    void SetRecycler(CArgumentRecycler* pRecycler) { m_pRecycler = pRecycler; }

    // Formats into 4096 bytes, stores the text as the process error, marks the call failed and returns false.
    bool Error(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));

    bool CheckBoolean(size_t uiIndex, bool& bValue);
    bool CheckNumber(size_t uiIndex, int8_t& value) { return CheckNumberOf(uiIndex, value, "integer"); }
    bool CheckNumber(size_t uiIndex, uint8_t& value) { return CheckNumberOf(uiIndex, value, "integer"); }
    bool CheckNumber(size_t uiIndex, int16_t& value) { return CheckNumberOf(uiIndex, value, "integer"); }
    bool CheckNumber(size_t uiIndex, uint16_t& value) { return CheckNumberOf(uiIndex, value, "integer"); }
    bool CheckNumber(size_t uiIndex, int32_t& value) { return CheckNumberOf(uiIndex, value, "integer"); }
    bool CheckNumber(size_t uiIndex, uint32_t& value) { return CheckNumberOf(uiIndex, value, "integer"); }
    bool CheckNumber(size_t uiIndex, int64_t& value) { return CheckNumberOf(uiIndex, value, "integer"); }
    bool CheckNumber(size_t uiIndex, uint64_t& value) { return CheckNumberOf(uiIndex, value, "integer"); }
    bool CheckNumber(size_t uiIndex, float& value) { return CheckNumberOf(uiIndex, value, "number"); }
    bool CheckNumber(size_t uiIndex, double& value) { return CheckNumberOf(uiIndex, value, "number"); }
    const char* CheckString(size_t uiIndex, size_t* pLength = nullptr);
    const uint8_t* CheckBytes(size_t uiIndex, size_t& length);
    // A vector value, or an array of exactly two (three) numbers.
    bool CheckVector2D(size_t uiIndex, CVector2D& value);
    bool CheckVector3D(size_t uiIndex, CVector3D& value);
    bool CheckMatrix4x4(size_t uiIndex, CMatrix4x4& value);
    CFunction* CheckFunction(size_t uiIndex);
    CBaseObject* CheckReferenceable(size_t uiIndex);
    // An object of the class or a class derived from it; with bNullable, nil or undefined give null.
    bool CheckClass(ReflectedClass* pClass, size_t uiIndex, bool bNullable, CBaseObject** ppObject);
    // An open stream object; a closed one fails with "Stream closed".
    Stream* CheckStream(size_t uiIndex);

    // Unchecked: an index past the end reads as absent (null, and IsNull true).
    bool IsNull(size_t uiIndex) const;
    CArgument* GetArgument(size_t uiIndex) const
    {
        return m_pArguments != nullptr ? m_pArguments->GetAt(uiIndex) : nullptr;
    }

    // "'this' is null" without an instance; "%s expected for 'this'" when pClass is not on its class chain.
    bool GetThis(ReflectedClass* pClass, CBaseObject** ppThis);
    template <typename T> bool GetThis(ReflectedClass* pClass, T** ppThis)
    {
        CBaseObject* pObject = nullptr;
        if (!GetThis(pClass, &pObject))
            return false;
        *ppThis = static_cast<T*>(pObject);
        return true;
    }
    CBaseObject* GetThisObject() const { return m_pThis; }

    // Results: each appends to m_RVal; only the first reaches the script.
    void Return(const CArgument* pValue);
    void ReturnAndOwn(CArgument* pValue);
    void ReturnNull();
    void ReturnUndefined();
    void ReturnBoolean(bool bValue);
    // Integers up to 32 bits give kind 4, wider ones kind 15; float kind 5, double kind 16.
    template <typename T> void ReturnNumber(T value)
    {
        if constexpr (std::is_integral_v<T> && sizeof(T) <= sizeof(int32_t))
            ReturnInteger(static_cast<int32_t>(value));
        else if constexpr (std::is_integral_v<T>)
            ReturnLongInteger(static_cast<int64_t>(value));
        else if constexpr (std::is_same_v<T, float>)
            ReturnFloat(value);
        else
            ReturnDouble(static_cast<double>(value));
    }
    void ReturnInteger(int32_t iValue)
    {
        m_RVal.AddAndOwn(m_pRecycler != nullptr ? m_pRecycler->CreateInteger(iValue) : new CArgumentInteger(iValue));
    }
    void ReturnLongInteger(int64_t llValue);
    void ReturnFloat(float fValue);
    void ReturnDouble(double dValue);
    void ReturnString(const char* szText);
    void ReturnString(const char* pText, size_t length);
    void ReturnBytes(const void* pData, size_t length);
    void ReturnVector2D(const CVector2D& value);
    void ReturnVector3D(const CVector3D& value);
    void ReturnMatrix4x4(const CMatrix4x4& value);
    void ReturnObject(CBaseObject* pObject);
    // A new "Stream" script object holding the stream; nil for a null stream.
    void ReturnStream(Stream* pStream);

    CScripting* m_pScripting;
    CReturnValue m_RVal;
    bool m_bHasError = false;

private:
    bool Expected(const char* szWhat, size_t uiIndex);
    // Integers, the common case, are converted here as ToNumber would (a plain C++ conversion from 32 bits).
    template <typename T> bool CheckNumberOf(size_t uiIndex, T& value, const char* szWhat)
    {
        CArgument* pArgument = GetArgument(uiIndex);
        if (pArgument != nullptr && pArgument->GetType() == ARGUMENT_INTEGER)
        {
            value = static_cast<T>(static_cast<const CArgumentInteger*>(pArgument)->GetValue());
            return true;
        }
        return CheckOtherNumber(pArgument, uiIndex, value, szWhat);
    }
    template <typename T> bool CheckOtherNumber(CArgument* pArgument, size_t uiIndex, T& value, const char* szWhat);
    void ReleaseResults();
    template <typename TVector> bool CheckVectorOf(size_t uiIndex, TVector& value, size_t uiComponents);

    CResource* m_pResource;
    CArgumentArray* m_pArguments;
    Weak<CBaseObject> m_pThis;
    CArgumentRecycler* m_pRecycler = nullptr;
};

} // namespace Orvane3D
