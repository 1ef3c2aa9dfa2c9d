#pragma once

#include "SqValue.h"

#include <string_view>
#include <vector>

#include "SqAlloc.h"

namespace Sq
{

// Walks the counted references an object holds, for the cycle collector.
class IVisitor
{
public:
    virtual ~IVisitor() = default;
    virtual void Visit(CObject* pObject) = 0;
    void VisitValue(const Value& v)
    {
        if (IsCounted(v.m_eType) && v.m_o->m_bCollectable)
        {
            Visit(v.m_o);
        }
    }
};

class CCollectable : public CObject
{
public:
    CCollectable(CState* pState, EType eType);
    ~CCollectable() override;
    virtual void Traverse(IVisitor& visitor) = 0;
    // Drops every reference the object holds (used to break cycles before freeing).
    virtual void ClearRefs() = 0;
};

class CString : public CObject
{
public:
    static CString* Create(CState* pState, std::string_view text, uint32_t uHash);
    static void Free(CString* pString);
    static uint32_t Hash(std::string_view text);

    std::string_view View() const { return {m_szData, m_uLength}; }
    const char* CStr() const { return m_szData; }

    uint32_t m_uHash = 0;
    uint32_t m_uLength = 0;
    CString* m_pNextInBucket = nullptr;
    char m_szData[1];

private:
    using CObject::CObject;
};

// A table has two parts: a dense part holding the values of the integer keys 0..n-1 (no key, no hash: what arrays
// of records and integer-keyed maps filled in order use), and a hash part for every other key, whose nodes keep
// insertion order. Iteration visits the dense part in key order, then the hash part in insertion order. The hash part
// never holds an integer key from 0 to n: inserting key n extends the dense part (and takes n+1, n+2... over from the
// hash part), and deleting a dense key moves the keys after it to the hash part.
class CTable : public CCollectable
{
public:
    struct Node
    {
        Value m_Key;
        Value m_Val;
    };

    explicit CTable(CState* pState, size_t uReserve = 0);
    void Traverse(IVisitor& visitor) override;
    void ClearRefs() override;

    static uint32_t HashKey(const Value& key);
    // Index of the hash-part node holding key, or -1 (keys of the dense part are not there: see Slot).
    int Find(const Value& key) const;
    bool InDense(const Value& key) const
    {
        return key.m_eType == EType::Integer && static_cast<uint64_t>(key.m_i) < m_vDense.size();
    }
    // The value stored under key, or null when the key is absent.
    Value* Slot(const Value& key)
    {
        if (InDense(key))
        {
            return &m_vDense[static_cast<size_t>(key.m_i)];
        }
        int i = Find(key);
        return i < 0 ? nullptr : &m_vNodes[static_cast<size_t>(i)].m_Val;
    }
    bool Has(const Value& key) const { return InDense(key) || Find(key) >= 0; }
    bool Get(const Value& key, Value& out)
    {
        Value* p = Slot(key);
        if (!p)
        {
            return false;
        }
        out = *p;
        return true;
    }
    // Replaces an existing slot; false when the key is absent.
    bool Set(const Value& key, const Value& val)
    {
        Value* p = Slot(key);
        if (!p)
        {
            return false;
        }
        *p = val;
        return true;
    }
    void NewSlot(const Value& key, const Value& val);
    bool Remove(const Value& key);
    void Clear();
    size_t Count() const { return m_uCount + m_vDense.size(); }
    // Iteration: iter starts at 0; gives the next entry and advances iter, false at the end. Positions in the hash
    // part are offset by kHashIter so that the dense part may grow during an iteration.
    static constexpr Int kHashIter = Int(1) << 32;
    bool Next(Int& iIter, Value& key, Value& val) const;
    CTable* Clone() const;

    ValueVec m_vDense;
    std::vector<Node, BudgetAllocator<Node>> m_vNodes;
    std::vector<int32_t, BudgetAllocator<int32_t>> m_vIndex;
    size_t m_uCount = 0;    // live nodes of the hash part
    size_t m_uHashInts = 0; // non-negative integer keys in the hash part
    Value m_Delegate;

private:
    void Rehash(size_t uMinCount);
    void HashInsert(const Value& key, const Value& val);
    void TakeOverFollowingKeys();
};

class CArray : public CCollectable
{
public:
    explicit CArray(CState* pState, size_t uSize = 0) : CCollectable(pState, EType::Array), m_vValues(uSize) {}
    void Traverse(IVisitor& visitor) override;
    void ClearRefs() override;
    ValueVec m_vValues;
};

enum EOpcode : uint8_t;

struct Instr
{
    uint8_t m_uOp = 0;
    uint8_t m_uFlags = 0;
    uint16_t m_uA = 0;
    union
    {
        struct
        {
            uint16_t m_uB;
            uint16_t m_uC;
        };
        int32_t m_iSBx;
        uint32_t m_uBx;
    };
    Instr() : m_uBx(0) {}
};

struct OuterDesc
{
    bool m_bFromParentLocal = false;
    uint16_t m_uIndex = 0;
    Value m_Name;
};

struct LocalInfo
{
    Value m_Name;
    int m_iReg = 0;
    int m_iStartPc = 0;
    int m_iEndPc = 0;
};

class CFuncProto : public CObject
{
public:
    explicit CFuncProto(CState* pState) : CObject(pState, EType::FuncProto) {}
    int LineOf(int iPc) const;

    std::vector<Instr> m_vCode;
    std::vector<int> m_vLines;
    std::vector<int32_t> m_vCache; // one lookup cache slot per instruction
    ValueVec m_vConsts;
    ValueVec m_vProtos;
    std::vector<OuterDesc> m_vOuters;
    std::vector<LocalInfo> m_vLocals;
    Value m_Name;
    Value m_Source;
    int m_iParams = 1;
    int m_iDefaults = 0;
    bool m_bVarargs = false;
    bool m_bGenerator = false;
    int m_iStackSize = 2;
};

// A captured variable: points into a thread's stack while the frame lives, holds the value afterwards.
class COuter : public CCollectable
{
public:
    explicit COuter(CState* pState) : CCollectable(pState, EType::Outer) {}
    ~COuter() override;
    void Traverse(IVisitor& visitor) override;
    void ClearRefs() override;
    // Inline: read and written by every access to a captured variable.
    Value& Ref() { return m_pStack ? (*m_pStack)[static_cast<size_t>(m_iIndex)] : m_Closed; }
    void Close();

    CVM* m_pThread = nullptr;
    ValueVec* m_pStack = nullptr; // the thread's value stack while open
    int m_iIndex = 0;
    Value m_Closed;
    COuter* m_pNextOpen = nullptr;
};

// A script function. Its captured variables live right after the object, in the same allocation: creating a closure
// that captures costs one allocation for the closure and one per new captured variable.
class CClosure : public CCollectable
{
public:
    // uOuters null outers follow the object; the caller fills them in.
    static CClosure* Create(CState* pState, const Value& proto, size_t uOuters);
    ~CClosure() override;
    // Pairs with the plain allocation of Create (whose size is not the size of the class).
    static void operator delete(void* p) { ::operator delete(p); }
    void Traverse(IVisitor& visitor) override;
    void ClearRefs() override;
    CFuncProto* Proto() const { return m_Proto.Proto(); }
    size_t OuterCount() const { return m_uOuters; }
    Value* Outers() { return reinterpret_cast<Value*>(this + 1); }
    Value& Outer(size_t i) { return Outers()[i]; }

    Value m_Proto;
    ValueVec m_vDefaults;
    Value m_Env;  // weak reference to a bound environment, or null
    Value m_Base; // base class of the class the closure was added to
    Value m_Root; // root table bound with setroot, or null

private:
    CClosure(CState* pState, const Value& proto, uint32_t uOuters);
    uint32_t m_uOuters;
};

using NativeFn = Int (*)(CVM& vm);

// Built-in functions the interpreter may run in place, without a native frame, when the receiver has the right type.
enum class ENativeInline : uint8_t
{
    None,
    Len,
    Append,
};

class CNativeClosure : public CCollectable
{
public:
    CNativeClosure(CState* pState, NativeFn fn) : CCollectable(pState, EType::NativeClosure), m_Fn(fn) {}
    void Traverse(IVisitor& visitor) override;
    void ClearRefs() override;

    NativeFn m_Fn;
    ValueVec m_vOuters;
    Value m_Name;
    Value m_Env;
    int m_iParamsCheck = 0; // 0: any; >0 exact count; <0 at least -n
    std::vector<uint32_t> m_vTypeMask;
    ENativeInline m_eInline = ENativeInline::None;
};

enum class EGenState : uint8_t
{
    Suspended,
    Running,
    Dead,
};

class CGenerator : public CCollectable
{
public:
    CGenerator(CState* pState, const Value& closure) : CCollectable(pState, EType::Generator), m_Closure(closure) {}
    void Traverse(IVisitor& visitor) override;
    void ClearRefs() override;

    Value m_Closure;
    ValueVec m_vFrame;
    int m_iPc = 0;
    EGenState m_eState = EGenState::Suspended;
    struct SavedTrap
    {
        int m_iCatchPc;
        int m_iReg;
    };
    std::vector<SavedTrap> m_vTraps;
};

using ReleaseHook = Int (*)(void* pUser, Int iSize);

class CUserData : public CCollectable
{
public:
    CUserData(CState* pState, size_t uSize) : CCollectable(pState, EType::UserData), m_vData(uSize) {}
    ~CUserData() override;
    void Traverse(IVisitor& visitor) override;
    void ClearRefs() override;

    std::vector<unsigned char> m_vData;
    Value m_Delegate;
    void* m_pTypeTag = nullptr;
    ReleaseHook m_pHook = nullptr;
};

enum EMeta
{
    eMetaAdd,
    eMetaSub,
    eMetaMul,
    eMetaDiv,
    eMetaModulo,
    eMetaUnm,
    eMetaSet,
    eMetaGet,
    eMetaTypeof,
    eMetaNexti,
    eMetaCmp,
    eMetaCall,
    eMetaCloned,
    eMetaNewSlot,
    eMetaDelSlot,
    eMetaToString,
    eMetaNewMember,
    eMetaInherited,
    eMetaCount
};

class CClass : public CCollectable
{
public:
    struct Field
    {
        Value m_Default;
        Value m_Attrs;
    };
    struct Shared
    {
        Value m_Val;
        Value m_Attrs;
        bool m_bStatic = false;
    };

    CClass(CState* pState, CClass* pBase);
    void Traverse(IVisitor& visitor) override;
    void ClearRefs() override;

    // Member lookup result: kind 0 field (per instance), 1 shared (methods and statics).
    static Int Encode(bool bField, size_t uIndex) { return static_cast<Int>(uIndex << 1) | (bField ? 0 : 1); }
    static bool IsField(Int iEnc) { return (iEnc & 1) == 0; }
    static size_t IndexOf(Int iEnc) { return static_cast<size_t>(iEnc >> 1); }

    bool GetMember(const Value& key, Value& out) const;
    // Adds or replaces a member; false when a new field is added after the class was instantiated.
    bool AddMember(const Value& key, const Value& val, const Value& attrs, bool bStatic);
    void RefreshMeta(const Value& key, const Value& val);

    Value m_Base;
    Value m_Members; // CTable: name -> encoded member
    std::vector<Field> m_vFields;
    std::vector<Shared> m_vShared;
    Value m_Attrs;
    Value m_aMeta[eMetaCount];
    Value m_Constructor;
    bool m_bLocked = false;
    void* m_pTypeTag = nullptr;
    ReleaseHook m_pReleaseHook = nullptr;
    size_t m_uUserDataSize = 0;
};

class CInstance : public CCollectable
{
public:
    CInstance(CState* pState, CClass* pClass);
    ~CInstance() override;
    void Traverse(IVisitor& visitor) override;
    void ClearRefs() override;
    CClass* Class() const { return m_Class.Cls(); }

    Value m_Class;
    ValueVec m_vFields;
    void* m_pUserPointer = nullptr;
    ReleaseHook m_pHook = nullptr;
};

class CWeakRef : public CObject
{
public:
    CWeakRef(CState* pState, CObject* pTarget) : CObject(pState, EType::WeakRef), m_pTarget(pTarget) {}
    ~CWeakRef() override;
    Value Get() const { return m_pTarget ? Value(m_pTarget) : Value(); }

    CObject* m_pTarget;
};

} // namespace Sq
