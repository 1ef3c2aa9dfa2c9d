/*
 * Implements the runtime's heap objects: strings, tables, arrays, closures, outers, generators,
 * userdata, classes, instances and weak references. Collectable objects link into their CState
 * when built and unlink when destroyed; final destruction goes through the state. Each collectable
 * type has a Traverse that hands every Value it holds to a visitor, and a ClearRefs that drops
 * those Values. Tables keep non-negative integer keys that start at 0 and have no gaps in a dense
 * vector, and every other key in a node list indexed by an open-addressing hash. A class maps
 * member names through its own table to encoded indices into its field and shared vectors.
 */
#include "SqObjects.h"

#include "SqState.h"
#include "SqVM.h"

#include <cstdlib>
#include <new>

namespace Sq
{

// Closures and native closures share the name "function"; a value outside the enum gives
// "unknown".
const char* TypeName(EType eType)
{
    switch (eType)
    {
    case EType::Null:
        return "null";
    case EType::Integer:
        return "integer";
    case EType::Float:
        return "float";
    case EType::Bool:
        return "bool";
    case EType::UserPointer:
        return "userpointer";
    case EType::String:
        return "string";
    case EType::Table:
        return "table";
    case EType::Array:
        return "array";
    case EType::Closure:
    case EType::NativeClosure:
        return "function";
    case EType::Generator:
        return "generator";
    case EType::UserData:
        return "userdata";
    case EType::Thread:
        return "thread";
    case EType::Class:
        return "class";
    case EType::Instance:
        return "instance";
    case EType::WeakRef:
        return "weakref";
    case EType::FuncProto:
        return "funcproto";
    case EType::Outer:
        return "outer";
    }
    return "unknown";
}

// Destruction is handed to the owning state rather than done with delete here.
void ReleaseObject(CObject* pObject)
{
    pObject->m_pState->Destroy(pObject);
}

// Marks the object as collectable and registers it with the state; the destructor undoes the
// registration.
CCollectable::CCollectable(CState* pState, EType eType) : CObject(pState, eType)
{
    m_bCollectable = true;
    pState->Link(this);
}

CCollectable::~CCollectable()
{
    m_pState->Unlink(this);
}

// ---- strings ----

uint32_t CString::Hash(std::string_view text)
{
    // Long strings are hashed on a sample of their bytes so building long strings stays linear.
    uint32_t h = 2166136261u ^ static_cast<uint32_t>(text.size());
    // A sampling step of size/32 + 1 means strings under 32 bytes hash every byte, while a
    // 100-byte string hashes every 4th byte, 25 bytes in all. Mixing in the length first tells
    // apart strings that agree on the sampled bytes but differ in length.
    size_t uStep = (text.size() >> 5) + 1;
    for (size_t i = 0; i < text.size(); i += uStep)
    {
        h = (h ^ static_cast<unsigned char>(text[i])) * 16777619u;
    }
    return h;
}

// One malloc holds the object and its text. The byte count is charged to MemoryBudget before
// allocating and given back if malloc fails, and Free gives back the same count worked out from
// m_uLength. The caller supplies the hash, usually from Hash.
CString* CString::Create(CState* pState, std::string_view text, uint32_t uHash)
{
    size_t uBytes = sizeof(CString) + text.size();
    MemoryBudget::Take(uBytes);
    void* pMem = std::malloc(uBytes);
    if (!pMem)
    {
        MemoryBudget::Give(uBytes);
        throw std::bad_alloc();
    }
    auto* pString = new (pMem) CString(pState, EType::String);
    pString->m_uHash = uHash;
    pString->m_uLength = static_cast<uint32_t>(text.size());
    if (!text.empty())
    {
        std::memcpy(pString->m_szData, text.data(), text.size());
    }
    pString->m_szData[text.size()] = 0;
    return pString;
}

void CString::Free(CString* pString)
{
    size_t uBytes = sizeof(CString) + pString->m_uLength;
    pString->~CString();
    std::free(pString);
    MemoryBudget::Give(uBytes);
}

// ---- tables ----

CTable::CTable(CState* pState, size_t uReserve) : CCollectable(pState, EType::Table)
{
    // Reserving sizes the hash index ahead of time; the dense part still starts empty.
    if (uReserve > 0)
    {
        Rehash(uReserve);
    }
}

// Visits every node, including removed ones whose key and value are null.
void CTable::Traverse(IVisitor& visitor)
{
    for (auto& v : m_vDense)
    {
        visitor.VisitValue(v);
    }
    for (auto& node : m_vNodes)
    {
        visitor.VisitValue(node.m_Key);
        visitor.VisitValue(node.m_Val);
    }
    visitor.VisitValue(m_Delegate);
}

// The delegate is moved into a local after Clear, so it is released at the end of this method.
void CTable::ClearRefs()
{
    Clear();
    Value delegate = std::move(m_Delegate);
}

// Strings use their stored text hash. Integers are multiplied by a 64-bit odd constant and the
// high 32 bits are taken, which spreads consecutive keys across buckets. Other types mix their m_i
// bits with the type code.
uint32_t CTable::HashKey(const Value& key)
{
    switch (key.m_eType)
    {
    case EType::String:
        return key.Str()->m_uHash;
    case EType::Integer:
    {
        uint64_t x = static_cast<uint64_t>(key.m_i) * 0x9E3779B97F4A7C15ull;
        return static_cast<uint32_t>(x >> 32);
    }
    default:
    {
        uint64_t x = static_cast<uint64_t>(key.m_i) * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(key.m_eType);
        return static_cast<uint32_t>(x >> 29);
    }
    }
}

// Linear probing over m_vIndex, whose size is a power of two and whose slots hold node numbers, or
// -1 for empty. A key matches only when both its type and its m_i bits are equal. The loop ends
// because HashInsert keeps at least a quarter of the slots empty, and removed nodes keep their
// slots, so probing moves past them.
int CTable::Find(const Value& key) const
{
    if (m_vIndex.empty())
    {
        return -1;
    }
    size_t uMask = m_vIndex.size() - 1;
    size_t i = HashKey(key) & uMask;
    for (;;)
    {
        int32_t iNode = m_vIndex[i];
        if (iNode < 0)
        {
            return -1;
        }
        const Value& k = m_vNodes[static_cast<size_t>(iNode)].m_Key;
        if (k.m_i == key.m_i && k.m_eType == key.m_eType)
        {
            return iNode;
        }
        i = (i + 1) & uMask;
    }
}

// Node numbers change here, so positions into the hash part returned by Next are not valid across
// a rehash.
void CTable::Rehash(size_t uMinCount)
{
    // Compact the node list (drop deleted nodes) and rebuild the index with room to grow.
    size_t uBuckets = 4;
    // The smallest power of two, at least 4, that is at least twice uMinCount. For example
    // uMinCount 5 gives 16, because 8 is less than 10.
    while (uBuckets < uMinCount * 2)
    {
        uBuckets <<= 1;
    }
    // Room for every node the index takes before the next rehash, so appends do not reallocate in between.
    decltype(m_vNodes) live;
    live.reserve(uBuckets * 3 / 4 + 1);
    for (auto& node : m_vNodes)
    {
        if (!node.m_Key.IsNull())
        {
            live.push_back(std::move(node));
        }
    }
    decltype(m_vIndex) index(uBuckets, -1);
    for (size_t n = 0; n < live.size(); ++n)
    {
        size_t i = HashKey(live[n].m_Key) & (uBuckets - 1);
        while (index[i] >= 0)
        {
            i = (i + 1) & (uBuckets - 1);
        }
        index[i] = static_cast<int32_t>(n);
    }
    m_vNodes.swap(live);
    m_vIndex.swap(index);
}

// A non-negative integer key below the dense size overwrites in place, and one equal to the dense
// size appends. For example, with keys 1 and 2 already in the hash part, setting key 0 appends it
// and then TakeOverFollowingKeys pulls in 1 and 2, so the dense part ends with size 3.
void CTable::NewSlot(const Value& key, const Value& val)
{
    if (key.m_eType == EType::Integer && key.m_i >= 0)
    {
        auto u = static_cast<uint64_t>(key.m_i);
        if (u < m_vDense.size())
        {
            m_vDense[static_cast<size_t>(u)] = val;
            return;
        }
        if (u == m_vDense.size())
        {
            m_vDense.push_back(val);
            if (m_uHashInts > 0)
            {
                TakeOverFollowingKeys();
            }
            return;
        }
    }
    // Everything else, including integers past the end of the dense part, goes to the hash part.
    int i = Find(key);
    if (i >= 0)
    {
        m_vNodes[static_cast<size_t>(i)].m_Val = val;
        return;
    }
    HashInsert(key, val);
}

void CTable::HashInsert(const Value& key, const Value& val)
{
    // Grows when the nodes, counting removed ones, would pass 3/4 of the buckets. An empty table
    // has no index yet, so the first insert always rehashes, to Rehash(4), which gives 8 buckets.
    if ((m_vNodes.size() + 1) * 4 > m_vIndex.size() * 3)
    {
        Rehash(m_uCount + 1 > 4 ? (m_uCount + 1) : 4);
    }
    size_t uMask = m_vIndex.size() - 1;
    size_t h = HashKey(key) & uMask;
    while (m_vIndex[h] >= 0)
    {
        h = (h + 1) & uMask;
    }
    m_vIndex[h] = static_cast<int32_t>(m_vNodes.size());
    m_vNodes.push_back(Node{key, val});
    ++m_uCount;
    // m_uHashInts counts non-negative integer keys in the hash part, so NewSlot searches for keys
    // to take over only when some might exist.
    if (key.m_eType == EType::Integer && key.m_i >= 0)
    {
        ++m_uHashInts;
    }
}

// Moves keys n, n+1... found in the hash part to the dense part once it has reached n.
void CTable::TakeOverFollowingKeys()
{
    for (;;)
    {
        int i = Find(Value::FromInt(static_cast<Int>(m_vDense.size())));
        if (i < 0)
        {
            return;
        }
        Node& node = m_vNodes[static_cast<size_t>(i)];
        m_vDense.push_back(std::move(node.m_Val));
        // Taken-over nodes become removed nodes with null keys, which the next Rehash drops.
        node.m_Key.SetNull();
        node.m_Val.SetNull();
        --m_uCount;
        --m_uHashInts;
    }
}

// Returns whether the key was present.
bool CTable::Remove(const Value& key)
{
    if (InDense(key))
    {
        // The dense part ends before the removed key; the keys after it move to the hash part.
        auto u = static_cast<size_t>(key.m_i);
        // Example: with dense keys 0 to 4, removing 2 leaves the dense part as [0, 1] and
        // reinserts keys 3 and 4 into the hash part.
        ValueVec tail(std::make_move_iterator(m_vDense.begin() + static_cast<std::ptrdiff_t>(u) + 1),
                      std::make_move_iterator(m_vDense.end()));
        // The removed value is held in a local until the method returns, so it is released only
        // after the table is consistent again.
        Value dead = std::move(m_vDense[u]);
        m_vDense.resize(u);
        for (size_t n = 0; n < tail.size(); ++n)
        {
            HashInsert(Value::FromInt(static_cast<Int>(u + 1 + n)), tail[n]);
        }
        return true;
    }
    int i = Find(key);
    if (i < 0)
    {
        return false;
    }
    // The node stays in the probe chains as a tombstone (null key never matches) until the next rehash.
    Node dead = std::move(m_vNodes[static_cast<size_t>(i)]);
    m_vNodes[static_cast<size_t>(i)].m_Key.SetNull();
    m_vNodes[static_cast<size_t>(i)].m_Val.SetNull();
    --m_uCount;
    if (dead.m_Key.m_eType == EType::Integer && dead.m_Key.m_i >= 0)
    {
        --m_uHashInts;
    }
    return true;
}

// The old contents are swapped into locals, so their values are released only after every field of
// the table has been reset.
void CTable::Clear()
{
    ValueVec dense;
    dense.swap(m_vDense);
    decltype(m_vNodes) nodes;
    nodes.swap(m_vNodes);
    m_vIndex.clear();
    m_uCount = 0;
    m_uHashInts = 0;
}

// The iterator is encoded in one integer: values from 0 up to kHashIter are dense positions,
// kHashIter + n means resume at node n, and a negative value means finished. Start at 0. Removed
// nodes are skipped. Returns false when nothing is left.
bool CTable::Next(Int& iIter, Value& key, Value& val) const
{
    if (iIter < 0)
    {
        return false;
    }
    // When the dense part runs out, iteration jumps straight to node 0 of the hash part.
    if (iIter < kHashIter)
    {
        if (static_cast<uint64_t>(iIter) < m_vDense.size())
        {
            key = Value::FromInt(iIter);
            val = m_vDense[static_cast<size_t>(iIter)];
            ++iIter;
            return true;
        }
        iIter = kHashIter;
    }
    for (auto n = static_cast<size_t>(iIter - kHashIter); n < m_vNodes.size(); ++n)
    {
        if (!m_vNodes[n].m_Key.IsNull())
        {
            key = m_vNodes[n].m_Key;
            val = m_vNodes[n].m_Val;
            iIter = kHashIter + static_cast<Int>(n) + 1;
            return true;
        }
    }
    return false;
}

// Copies the dense part directly, and the live hash entries through NewSlot, so the copy's node
// list has no removed nodes. The delegate is shared, not copied.
CTable* CTable::Clone() const
{
    auto* pCopy = new CTable(m_pState, m_uCount);
    // hold keeps a reference to the copy while it is filled. The AddRef before returning leaves
    // the caller one reference to release; the CClass constructor does this right after wrapping
    // the result.
    Value hold(pCopy);
    pCopy->m_vDense = m_vDense;
    for (const auto& node : m_vNodes)
    {
        if (!node.m_Key.IsNull())
        {
            pCopy->NewSlot(node.m_Key, node.m_Val);
        }
    }
    pCopy->m_Delegate = m_Delegate;
    pCopy->AddRef();
    return pCopy;
}

// ---- arrays ----

void CArray::Traverse(IVisitor& visitor)
{
    for (auto& v : m_vValues)
    {
        visitor.VisitValue(v);
    }
}

void CArray::ClearRefs()
{
    ValueVec values;
    values.swap(m_vValues);
}

// ---- functions ----

int CFuncProto::LineOf(int iPc) const
{
    // Gives -1 for a negative pc or when there is no line information. A pc past the end uses the
    // last entry.
    if (iPc < 0 || m_vLines.empty())
    {
        return -1;
    }
    size_t u = static_cast<size_t>(iPc);
    return m_vLines[u < m_vLines.size() ? u : m_vLines.size() - 1];
}

// An outer that is still open is on its thread's singly linked list of open outers. The
// pointer-to-pointer walk removes it without treating the list head as a special case.
COuter::~COuter()
{
    if (m_pThread)
    {
        // Still open: unlink from the owning thread.
        COuter** pp = &m_pThread->m_pOpenOuters;
        while (*pp && *pp != this)
        {
            pp = &(*pp)->m_pNextOpen;
        }
        if (*pp)
        {
            *pp = m_pNextOpen;
        }
    }
}

void COuter::Traverse(IVisitor& visitor)
{
    visitor.VisitValue(m_Closed);
}

void COuter::ClearRefs()
{
    Value v = std::move(m_Closed);
}

// The slot's value must be copied before m_pThread is cleared, because it is read through that
// pointer. A null m_pThread then marks the outer as closed, which is also what the destructor
// checks.
void COuter::Close()
{
    m_Closed = m_pThread->m_vStack[static_cast<size_t>(m_iIndex)];
    m_pThread = nullptr;
    m_pStack = nullptr;
}

// The outer values are placed directly after the CClosure object in the same block of memory.
static_assert(sizeof(CClosure) % alignof(Value) == 0, "the outers after a closure must be aligned");

// Only the outer values' bytes are charged to MemoryBudget here, and they are given back if the
// allocation throws. The destructor gives back the same amount, so closures must be made through
// Create.
CClosure* CClosure::Create(CState* pState, const Value& proto, size_t uOuters)
{
    size_t uOuterBytes = uOuters * sizeof(Value);
    MemoryBudget::Take(uOuterBytes);
    void* pMem;
    try
    {
        pMem = ::operator new(sizeof(CClosure) + uOuterBytes);
    }
    catch (...)
    {
        MemoryBudget::Give(uOuterBytes);
        throw;
    }
    return new (pMem) CClosure(pState, proto, static_cast<uint32_t>(uOuters));
}

// Builds each trailing outer as an empty Value in place, since the raw memory holds no objects
// yet.
CClosure::CClosure(CState* pState, const Value& proto, uint32_t uOuters)
    : CCollectable(pState, EType::Closure), m_Proto(proto), m_uOuters(uOuters)
{
    for (uint32_t u = 0; u < uOuters; ++u)
    {
        new (Outers() + u) Value();
    }
}

// Destroys the outers in the reverse order of construction, then returns the budget charged in
// Create.
CClosure::~CClosure()
{
    for (uint32_t u = m_uOuters; u > 0; --u)
    {
        Outers()[u - 1].~Value();
    }
    MemoryBudget::Give(m_uOuters * sizeof(Value));
}

void CClosure::Traverse(IVisitor& visitor)
{
    for (uint32_t u = 0; u < m_uOuters; ++u)
    {
        visitor.VisitValue(Outers()[u]);
    }
    for (auto& v : m_vDefaults)
    {
        visitor.VisitValue(v);
    }
    visitor.VisitValue(m_Env);
    visitor.VisitValue(m_Base);
    visitor.VisitValue(m_Root);
}

// Each held reference is moved into a local that is destroyed at the end of its scope.
void CClosure::ClearRefs()
{
    for (uint32_t u = 0; u < m_uOuters; ++u)
    {
        Value v = std::move(Outers()[u]);
    }
    ValueVec b;
    b.swap(m_vDefaults);
    Value env = std::move(m_Env), base = std::move(m_Base), root = std::move(m_Root);
}

void CNativeClosure::Traverse(IVisitor& visitor)
{
    for (auto& v : m_vOuters)
    {
        visitor.VisitValue(v);
    }
    visitor.VisitValue(m_Env);
}

void CNativeClosure::ClearRefs()
{
    ValueVec a;
    a.swap(m_vOuters);
    Value env = std::move(m_Env);
}

void CGenerator::Traverse(IVisitor& visitor)
{
    visitor.VisitValue(m_Closure);
    for (auto& v : m_vFrame)
    {
        visitor.VisitValue(v);
    }
}

// After the frame and closure are dropped, the generator is marked dead.
void CGenerator::ClearRefs()
{
    ValueVec a;
    a.swap(m_vFrame);
    Value c = std::move(m_Closure);
    m_eState = EGenState::Dead;
}

// The release hook, if set, gets the inline data pointer and its size.
CUserData::~CUserData()
{
    if (m_pHook)
    {
        m_pHook(m_vData.data(), static_cast<Int>(m_vData.size()));
    }
}

void CUserData::Traverse(IVisitor& visitor)
{
    visitor.VisitValue(m_Delegate);
}

void CUserData::ClearRefs()
{
    Value d = std::move(m_Delegate);
}

// ---- classes ----

CClass::CClass(CState* pState, CClass* pBase) : CCollectable(pState, EType::Class)
{
    // A class with no base starts with an empty members table and no fields.
    if (!pBase)
    {
        m_Members = Value(new CTable(pState));
        return;
    }
    m_Base = Value(pBase);
    // The base's members table is cloned, and its field and shared vectors are copied in the same
    // order. This keeps the encoded indices in the cloned table pointing at the right entries.
    m_Members = Value(pBase->m_Members.Tab()->Clone());
    // Clone returns with one reference for the caller, and wrapping it in a Value adds another, so
    // one is released here.
    m_Members.m_o->Release();
    m_vFields = pBase->m_vFields;
    m_vShared = pBase->m_vShared;
    for (int i = 0; i < eMetaCount; ++i)
    {
        m_aMeta[i] = pBase->m_aMeta[i];
    }
    m_Constructor = pBase->m_Constructor;
    m_pTypeTag = pBase->m_pTypeTag;
    m_uUserDataSize = pBase->m_uUserDataSize;
}

void CClass::Traverse(IVisitor& visitor)
{
    visitor.VisitValue(m_Base);
    visitor.VisitValue(m_Members);
    for (auto& f : m_vFields)
    {
        visitor.VisitValue(f.m_Default);
        visitor.VisitValue(f.m_Attrs);
    }
    for (auto& s : m_vShared)
    {
        visitor.VisitValue(s.m_Val);
        visitor.VisitValue(s.m_Attrs);
    }
    visitor.VisitValue(m_Attrs);
    for (auto& m : m_aMeta)
    {
        visitor.VisitValue(m);
    }
    visitor.VisitValue(m_Constructor);
}

void CClass::ClearRefs()
{
    std::vector<Field> f;
    std::vector<Shared> s;
    f.swap(m_vFields);
    s.swap(m_vShared);
    Value base = std::move(m_Base), members = std::move(m_Members), attrs = std::move(m_Attrs);
    Value ctor = std::move(m_Constructor);
    for (auto& m : m_aMeta)
    {
        m.SetNull();
    }
}

// The members table maps a key to an encoded integer that says whether it is a field or a shared
// member, and gives its index. For fields the class's default value is returned.
bool CClass::GetMember(const Value& key, Value& out) const
{
    Value enc;
    if (!m_Members.Tab()->Get(key, enc))
    {
        return false;
    }
    if (IsField(enc.m_i))
    {
        out = m_vFields[IndexOf(enc.m_i)].m_Default;
    }
    else
    {
        out = m_vShared[IndexOf(enc.m_i)].m_Val;
    }
    return true;
}

// Returns false only when the class is locked and the key would add a new field. Overwriting an
// existing member, or adding a method or static member, is still allowed when locked.
bool CClass::AddMember(const Value& key, const Value& val, const Value& attrs, bool bStatic)
{
    // A script closure that has no base yet gets the class's base, so it is bound to the parent
    // class.
    if (val.m_eType == EType::Closure && val.Clo()->m_Base.IsNull())
    {
        val.Clo()->m_Base = m_Base;
    }
    CTable* pMembers = m_Members.Tab();
    Value enc;
    // For an existing key the stored value is replaced in place. Attributes change only when
    // non-null ones are passed, so re-adding without attributes keeps the old ones.
    if (pMembers->Get(key, enc))
    {
        Value& target = IsField(enc.m_i) ? m_vFields[IndexOf(enc.m_i)].m_Default : m_vShared[IndexOf(enc.m_i)].m_Val;
        Value& targetAttrs =
            IsField(enc.m_i) ? m_vFields[IndexOf(enc.m_i)].m_Attrs : m_vShared[IndexOf(enc.m_i)].m_Attrs;
        target = val;
        if (!attrs.IsNull())
        {
            targetAttrs = attrs;
        }
        RefreshMeta(key, val);
        return true;
    }
    // Non-static values that are not functions become per-instance fields; functions and static
    // members go into the shared vector.
    bool bField = !bStatic && val.m_eType != EType::Closure && val.m_eType != EType::NativeClosure;
    if (m_bLocked && bField)
    {
        return false;
    }
    if (bField)
    {
        m_vFields.push_back({val, attrs});
        pMembers->NewSlot(key, Value::FromInt(Encode(true, m_vFields.size() - 1)));
    }
    else
    {
        m_vShared.push_back({val, attrs, bStatic});
        pMembers->NewSlot(key, Value::FromInt(Encode(false, m_vShared.size() - 1)));
    }
    RefreshMeta(key, val);
    return true;
}

// Keeps the cached constructor and metamethod slots in step with the members table. It compares
// string object pointers against the state's stored names, so only those exact string objects
// match.
void CClass::RefreshMeta(const Value& key, const Value& val)
{
    if (!key.IsString())
    {
        return;
    }
    if (key.m_o == m_pState->m_StrConstructor.m_o)
    {
        m_Constructor = val;
        return;
    }
    for (int i = 0; i < eMetaCount; ++i)
    {
        if (key.m_o == m_pState->m_aMetaNames[i].m_o)
        {
            m_aMeta[i] = val;
            return;
        }
    }
}

// Each instance gets its own copy of every field default as the class has them at creation time.
// The release hook is copied too, so changing the class's hook later does not affect existing
// instances.
CInstance::CInstance(CState* pState, CClass* pClass) : CCollectable(pState, EType::Instance), m_Class(pClass)
{
    m_vFields.reserve(pClass->m_vFields.size());
    for (auto& f : pClass->m_vFields)
    {
        m_vFields.push_back(f.m_Default);
    }
    m_pHook = pClass->m_pReleaseHook;
}

// The hook is called with the instance's user pointer and a size of 0.
CInstance::~CInstance()
{
    if (m_pHook)
    {
        m_pHook(m_pUserPointer, 0);
    }
}

void CInstance::Traverse(IVisitor& visitor)
{
    visitor.VisitValue(m_Class);
    for (auto& v : m_vFields)
    {
        visitor.VisitValue(v);
    }
}

void CInstance::ClearRefs()
{
    ValueVec a;
    a.swap(m_vFields);
    Value c = std::move(m_Class);
}

// Clears the target's back pointer so the target no longer points at this destroyed weak
// reference.
CWeakRef::~CWeakRef()
{
    if (m_pTarget)
    {
        m_pTarget->m_pWeakRef = nullptr;
    }
}

} // namespace Sq
