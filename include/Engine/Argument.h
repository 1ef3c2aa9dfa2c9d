#pragma once

#include "Engine/ArgumentContext.h"
#include "Engine/ArgumentType.h"
#include "Engine/BaseObject.h"
#include "Engine/Matrix4x4.h"
#include "Engine/RefCounted.h"
#include "Engine/Vector2D.h"
#include "Engine/Vector3D.h"
#include "Engine/Vector4D.h"

#include <cstddef>
#include <cstdint>

namespace Orvane3D
{

class CFunction;
class Stream;

// The engine's dynamically typed script value. Kinds 0 (nil) and 12 (undefined) are plain CArguments; every other
// kind is a subclass whose class is fixed by the kind (the conversions rely on that).
class CArgument : public CRefCounted
{
public:
    // Containers nested deeper than this are refused on reading and writing.
    static constexpr unsigned int MAX_NESTING = 32;

    // A new empty value of the kind; null for kinds that have no value of their own here (3, 6, 7, 10, 13, 14, 20
    // and every id above 21).
    static CArgument* Create(unsigned char type);
    // For outside input: like Create, but refuses kinds that only exist inside this process (objects, functions,
    // script references); element references (kind 6) are made by the context when there is one.
    static CArgument* CreateExternal(unsigned char type, IArgumentContext* pContext);
    static bool IsExternalType(unsigned char type);
    static CArgument* CreateNull() { return new CArgument(ARGUMENT_NIL); }
    static CArgument* CreateUndefined() { return new CArgument(ARGUMENT_UNDEFINED); }

    // Payload only; the kind byte is written by whoever stores the value. Each takes its own reference on the
    // stream for the call.
    virtual bool Read(Stream* pStream);
    virtual bool GetSize(size_t& size) const;
    virtual bool Write(Stream* pStream) const;
    // A new value with one reference owned by the caller; null when the kind cannot be cloned.
    virtual CArgument* Clone() const;

    unsigned char GetType() const { return m_Type; }
    const char* GetTypeName() const { return GetTypeName(m_Type); }
    // "unknown" for ids above 21.
    static const char* GetTypeName(unsigned char type);

    IArgumentContext* GetContext() const { return m_pContext; }
    void SetContext(IArgumentContext* pContext) { m_pContext = pContext; }

    // Nil or undefined.
    bool IsNull() const { return m_Type == ARGUMENT_NIL || m_Type == ARGUMENT_UNDEFINED; }
    bool IsUndefined() const { return m_Type == ARGUMENT_UNDEFINED; }
    bool IsBoolean() const { return m_Type == ARGUMENT_BOOLEAN; }
    bool IsNumber() const;
    bool IsInteger() const { return m_Type == ARGUMENT_INTEGER || m_Type == ARGUMENT_LONGINTEGER; }
    bool IsString() const { return m_Type == ARGUMENT_STRING; }
    bool IsObject() const { return m_Type == ARGUMENT_OBJECT || m_Type == ARGUMENT_NETOBJECT; }
    bool IsFunction() const { return m_Type == ARGUMENT_FUNCTION; }
    bool IsArray() const { return m_Type == ARGUMENT_ARRAY; }
    bool IsMap() const { return m_Type == ARGUMENT_MAP; }
    bool IsBytes() const { return m_Type == ARGUMENT_BYTES; }
    bool IsVector2D() const { return m_Type == ARGUMENT_VECTOR2D; }
    bool IsVector3D() const { return m_Type == ARGUMENT_VECTOR3D; }
    bool IsVector4D() const { return m_Type == ARGUMENT_VECTOR4D; }
    bool IsMatrix4x4() const { return m_Type == ARGUMENT_MATRIX4X4; }

    // Each conversion asserts its predicate; on the wrong kind it returns false / null and leaves outputs alone.
    bool ToBoolean() const;
    const char* ToString(size_t* pLength = nullptr) const;
    const uint8_t* ToBytes(size_t& length) const;
    bool ToVector2D(CVector2D& value) const;
    bool ToVector3D(CVector3D& value) const;
    bool ToVector4D(CVector4D& value) const;
    bool ToMatrix4x4(CMatrix4x4& value) const;
    CFunction* ToFunction() const;
    // The stream of a stream object (a Stream itself or an object value holding one).
    Stream* ToStream() const;
    CBaseObject* ToObject() const;
    // The object when its script class is pClass or derives from it (needs the reflection header).
    template <typename TClass> CBaseObject* ToObject(TClass* pClass) const;

    // Numbers convert as C++ does, except that floating values outside the target's range saturate (NaN gives 0).
    bool ToNumber(int8_t& value) const;
    bool ToNumber(uint8_t& value) const;
    bool ToNumber(int16_t& value) const;
    bool ToNumber(uint16_t& value) const;
    bool ToNumber(int32_t& value) const;
    bool ToNumber(uint32_t& value) const;
    bool ToNumber(int64_t& value) const;
    bool ToNumber(uint64_t& value) const;
    bool ToNumber(float& value) const;
    bool ToNumber(double& value) const;

    // Stores the number in this value's own numeric kind.
    bool SetNumber(int value);
    bool SetNumber(unsigned int value);
    bool SetNumber(long value);
    bool SetNumber(unsigned long value);
    bool SetNumber(float value);
    bool SetNumber(double value);

protected:
    explicit CArgument(unsigned char type) : m_Type(type) {}

    // Soft assertion naming the failed predicate.
    static bool Expect(bool bCondition, const char* szExpression, const char* szFile = __builtin_FILE(),
                       const char* szFunction = __builtin_FUNCTION(), int iLine = __builtin_LINE());

    // Counts nested containers on this thread while reading or writing.
    class CNestingScope
    {
    public:
        CNestingScope();
        ~CNestingScope();
        CNestingScope(const CNestingScope&) = delete;
        CNestingScope& operator=(const CNestingScope&) = delete;
        bool IsAllowed() const { return m_bAllowed; }

    private:
        bool m_bAllowed;
    };

private:
    template <typename T> bool ConvertNumber(T& value) const;
    template <typename T> bool StoreNumber(T value);

    IArgumentContext* m_pContext = nullptr;
    unsigned char m_Type;
};

template <typename TClass> CBaseObject* CArgument::ToObject(TClass* pClass) const
{
    CBaseObject* pObject = ToObject();
    if (!Expect(pObject != nullptr, "pObject"))
        return nullptr;
    auto* pInstanceClass = static_cast<TClass*>(pObject->GetReflectedClass());
    if (!Expect(pInstanceClass != nullptr, "pInstanceClass"))
        return nullptr;
    return pInstanceClass->IsA(pClass) ? pObject : nullptr;
}

} // namespace Orvane3D
