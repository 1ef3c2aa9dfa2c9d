/*
 * Defines the interpreter's tagged value: a Value pairs a type tag with an 8-byte union, holding
 * null, integers, floats, bools and user pointers inline and every type from String onward as a
 * pointer to a reference-counted CObject. Copying a counted Value adds a reference and destroying
 * or overwriting one releases it; when the count drops to zero, CObject::Release hands the object
 * to ReleaseObject. Moves transfer the reference and leave the source null without touching the
 * count. RawSame compares the tag and the whole payload, which is why the float and bool builders
 * zero the payload first.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace Sq
{

using Int = int64_t;
using Float = float;

// A float beyond the integer range has no truncated value: it gives the nearest end of the range, and NaN gives 0.
inline Int FloatToInt(Float f)
{
    // Written as a negated range test so NaN also lands here, since every comparison with NaN is
    // false; e.g. 1e19f fails the upper bound and yields INT64_MAX.
    if (!(f > -9.2233715e18f && f < 9.2233715e18f))
        return f > 0 ? INT64_MAX : (f < 0 ? INT64_MIN : 0);
    // Inside the range the cast truncates toward zero, so -2.7f gives -2.
    return static_cast<Int>(f);
}

// Types below String are held by value; the rest are reference counted heap objects.
enum class EType : uint8_t
{
    Null,
    Integer,
    Float,
    Bool,
    UserPointer,
    String,
    Table,
    Array,
    Closure,
    NativeClosure,
    Generator,
    UserData,
    Thread,
    Class,
    Instance,
    WeakRef,
    FuncProto,
    Outer,
};

// Relies on the enum order: every type from String on is counted, so any new inline type must be
// placed before String.
constexpr bool IsCounted(EType eType)
{
    return eType >= EType::String;
}

const char* TypeName(EType eType);

class CState;
class CString;
class CTable;
class CArray;
class CClosure;
class CNativeClosure;
class CGenerator;
class CUserData;
class CVM;
class CClass;
class CInstance;
class CWeakRef;
class CFuncProto;
class COuter;

class CObject;
void ReleaseObject(CObject* pObject);

class CObject
{
public:
    CObject(CState* pState, EType eType) : m_pState(pState), m_eType(eType) {}
    virtual ~CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    void AddRef() { ++m_uRef; }
    void Release()
    {
        if (--m_uRef == 0)
        {
            ReleaseObject(this);
        }
    }

    CState* m_pState;
    // Starts at zero; the first Value built from the object raises it to one.
    uint32_t m_uRef = 0;
    EType m_eType;
    bool m_bCollectable = false;
    bool m_bGcReached = false;
    int64_t m_iGcRefs = 0;
    CObject* m_pGcPrev = nullptr;
    CObject* m_pGcNext = nullptr;
    CWeakRef* m_pWeakRef = nullptr;
};

// A tagged value: numbers, bools and null live inline, everything else is a counted pointer.
struct Value
{
    EType m_eType = EType::Null;
    union
    {
        Int m_i;
        Float m_f;
        bool m_b;
        void* m_p;
        CObject* m_o;
    };

    Value() : m_i(0) {}
    Value(std::nullptr_t) : m_i(0) {}
    static Value FromInt(Int i)
    {
        Value v;
        v.m_eType = EType::Integer;
        v.m_i = i;
        return v;
    }
    static Value FromFloat(Float f)
    {
        Value v;
        v.m_eType = EType::Float;
        // Clears the upper four bytes that a float leaves untouched, so two Values holding 1.5f
        // have identical payloads for RawSame and for copies of m_i.
        v.m_i = 0;
        v.m_f = f;
        return v;
    }
    static Value FromBool(bool b)
    {
        Value v;
        v.m_eType = EType::Bool;
        v.m_i = 0;
        v.m_b = b;
        return v;
    }
    static Value FromUserPointer(void* p)
    {
        Value v;
        v.m_eType = EType::UserPointer;
        v.m_p = p;
        return v;
    }
    explicit Value(CObject* pObject) : m_eType(pObject ? pObject->m_eType : EType::Null), m_o(pObject)
    {
        if (pObject)
        {
            pObject->AddRef();
        }
    }
    // Copying m_i carries the full payload whichever union member is active.
    Value(const Value& o) : m_eType(o.m_eType), m_i(o.m_i)
    {
        if (IsCounted(m_eType))
        {
            m_o->AddRef();
        }
    }
    Value(Value&& o) noexcept : m_eType(o.m_eType), m_i(o.m_i)
    {
        o.m_eType = EType::Null;
        o.m_i = 0;
    }
    ~Value()
    {
        if (IsCounted(m_eType))
        {
            m_o->Release();
        }
    }
    // Forced inline: the interpreter loop is large enough that the compiler would otherwise call these.
    [[gnu::always_inline]] Value& operator=(const Value& o)
    {
        // Adds the new reference before releasing the old one, so assigning a value to itself
        // cannot free the object in between.
        if (IsCounted(o.m_eType))
        {
            o.m_o->AddRef();
        }
        EType eOld = m_eType;
        CObject* pOld = m_o;
        m_eType = o.m_eType;
        m_i = o.m_i;
        if (IsCounted(eOld))
        {
            pOld->Release();
        }
        return *this;
    }
    [[gnu::always_inline]] Value& operator=(Value&& o) noexcept
    {
        // Without this guard a self-move would null the value and then release the object it still
        // refers to.
        if (this == &o)
        {
            return *this;
        }
        EType eOld = m_eType;
        CObject* pOld = m_o;
        m_eType = o.m_eType;
        m_i = o.m_i;
        o.m_eType = EType::Null;
        o.m_i = 0;
        if (IsCounted(eOld))
        {
            pOld->Release();
        }
        return *this;
    }
    void SetInt(Int i)
    {
        // A counted old value must be released, so it goes through move assignment; inline values
        // are overwritten in place without reference work.
        if (IsCounted(m_eType))
        {
            *this = FromInt(i);
            return;
        }
        m_eType = EType::Integer;
        m_i = i;
    }
    void SetFloat(Float f)
    {
        if (IsCounted(m_eType))
        {
            *this = FromFloat(f);
            return;
        }
        m_eType = EType::Float;
        m_i = 0;
        m_f = f;
    }
    void SetBool(bool b)
    {
        if (IsCounted(m_eType))
        {
            *this = FromBool(b);
            return;
        }
        m_eType = EType::Bool;
        m_i = 0;
        m_b = b;
    }
    void SetNull()
    {
        if (IsCounted(m_eType))
        {
            *this = Value();
            return;
        }
        m_eType = EType::Null;
        m_i = 0;
    }

    bool IsNull() const { return m_eType == EType::Null; }
    bool IsNumber() const { return m_eType == EType::Integer || m_eType == EType::Float; }
    bool IsString() const { return m_eType == EType::String; }
    // Only null, zero numbers and false are false; strings, tables and all other objects are true
    // even when empty, and a NaN float is true because it is not equal to zero.
    bool IsFalse() const
    {
        switch (m_eType)
        {
        case EType::Null:
            return true;
        case EType::Integer:
            return m_i == 0;
        case EType::Float:
            return m_f == 0.0f;
        case EType::Bool:
            return !m_b;
        default:
            return false;
        }
    }
    Float ToFloat() const { return m_eType == EType::Integer ? static_cast<Float>(m_i) : m_f; }
    Int ToInt() const { return m_eType == EType::Float ? FloatToInt(m_f) : m_i; }

    // These casts do not check the tag; callers must test m_eType first.
    CString* Str() const { return reinterpret_cast<CString*>(m_o); }
    CTable* Tab() const { return reinterpret_cast<CTable*>(m_o); }
    CArray* Arr() const { return reinterpret_cast<CArray*>(m_o); }
    CClosure* Clo() const { return reinterpret_cast<CClosure*>(m_o); }
    CNativeClosure* NClo() const { return reinterpret_cast<CNativeClosure*>(m_o); }
    CGenerator* Gen() const { return reinterpret_cast<CGenerator*>(m_o); }
    CUserData* UD() const { return reinterpret_cast<CUserData*>(m_o); }
    CVM* Thr() const { return reinterpret_cast<CVM*>(m_o); }
    CClass* Cls() const { return reinterpret_cast<CClass*>(m_o); }
    CInstance* Inst() const { return reinterpret_cast<CInstance*>(m_o); }
    CWeakRef* Weak() const { return reinterpret_cast<CWeakRef*>(m_o); }
    CFuncProto* Proto() const { return reinterpret_cast<CFuncProto*>(m_o); }
};

// Identity comparison used for table keys: same type and same payload.
inline bool RawSame(const Value& a, const Value& b)
{
    // For objects this compares pointers, so two distinct strings with equal text differ unless
    // they are the same object; for floats it compares bits, so 0.0f and -0.0f are different keys.
    return a.m_eType == b.m_eType && a.m_i == b.m_i;
}

} // namespace Sq
