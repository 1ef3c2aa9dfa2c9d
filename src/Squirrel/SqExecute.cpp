// The interpreter loop of CVM.
#include "SqOpcodes.h"
#include "SqVM.h"

#include <cmath>
#include <cstring>

namespace Sq
{

namespace
{
// The sum is taken in uint64_t and cast back to Int, so overflow wraps around instead of being
// undefined signed overflow; for example, the largest Int plus 1 gives the smallest Int.
inline Int WrapAdd(Int a, Int b)
{
    return static_cast<Int>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
// Wraps the same way as WrapAdd; for example, the smallest Int minus 1 gives the largest Int.
// OP_UNM also uses it as 0 - x, so negating the smallest Int gives that same value back.
inline Int WrapSub(Int a, Int b)
{
    return static_cast<Int>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
// The product wraps modulo 2^64 in the unsigned type, keeping only the low bits of the full
// result, so no multiplication is undefined.
inline Int WrapMul(Int a, Int b)
{
    return static_cast<Int>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Per-instruction cache of the node a constant string key was last found at.
inline int CachedFind(CTable* t, const Value& key, int32_t& iCache)
{
    // Casting to size_t turns a negative cache value into a huge number. One comparison with the
    // node count then rejects both a never-filled slot and an index left over from a table with
    // fewer nodes.
    size_t u = static_cast<size_t>(iCache);
    if (u < t->m_vNodes.size())
    {
        const Value& k = t->m_vNodes[u].m_Key;
        // The hit test compares only the key's object pointer and type tag, with no hashing and no
        // string comparison. The key comes from the instruction's constants, so it is the same
        // Value on every run, and a matching node still holds this exact key even after the table
        // has moved its nodes.
        if (k.m_o == key.m_o && k.m_eType == key.m_eType)
        {
            return iCache;
        }
    }
    // On a miss the full lookup runs. Only a found node updates iCache, so a failed lookup leaves
    // the old index, which is checked against the key again next time.
    int n = t->Find(key);
    if (n >= 0)
    {
        iCache = n;
    }
    return n;
}

// The slot is set to Null before Release is called, so it no longer names the object by the time
// the count may reach zero. The caller must have checked that the slot holds a counted type.
[[gnu::noinline]] void ReleaseSlot(Value* p)
{
    CObject* o = p->m_o;
    p->m_eType = EType::Null;
    p->m_i = 0;
    o->Release();
}

// Walks every slot in [p, pEnd) and releases only the counted ones. Number and null slots are left
// exactly as they are, not nulled.
[[gnu::noinline]] void ReleaseCounted(Value* p, Value* pEnd)
{
    for (; p < pEnd; ++p)
    {
        if (IsCounted(p->m_eType))
        {
            ReleaseSlot(p);
        }
    }
}

// Shifted by this much, a type tag that is not reference counted (Null .. UserPointer) stays below 8 and a counted
// one (String .. Outer) reaches 8 or more, so an OR of shifted tags tells whether any of them is counted.
constexpr unsigned kCountedShift = 8 - static_cast<unsigned>(EType::String);
// Keeps the unsigned shift from wrapping. Worked example: if String were 5, the shift would be 3,
// so Null (0) becomes 3, which stays under 8, and String becomes 8, which sets bit 3.
static_assert(static_cast<unsigned>(EType::String) <= 8);

inline unsigned Shifted(const Value& v)
{
    return static_cast<unsigned>(v.m_eType) + kCountedShift;
}

// Releases what [p, pEnd) holds. Most slots hold numbers or nothing: a first pass ORs the tags and only a range holding
// something counted is walked again.
[[gnu::always_inline]] inline void ClearSlots(Value* p, Value* pEnd)
{
    unsigned uTags = 0;
    Value* q = p;
    // Eight slots per round, with no branch per slot. For 13 slots: one round covers 8, then nLeft
    // = 5 takes the four-block and the one-block below.
    for (; pEnd - q >= 8; q += 8)
    {
        uTags |= Shifted(q[0]) | Shifted(q[1]) | Shifted(q[2]) | Shifted(q[3]) | Shifted(q[4]) | Shifted(q[5]) |
                 Shifted(q[6]) | Shifted(q[7]);
    }
    // The last seven or fewer as a four, a two and a one: no loop for a frame's usual handful of slots.
    ptrdiff_t nLeft = pEnd - q;
    // The bits of nLeft pick the blocks. Worked example: nLeft = 7 takes 4, then 2, then 1, and q
    // ends at pEnd.
    if (nLeft & 4)
    {
        uTags |= Shifted(q[0]) | Shifted(q[1]) | Shifted(q[2]) | Shifted(q[3]);
        q += 4;
    }
    if (nLeft & 2)
    {
        uTags |= Shifted(q[0]) | Shifted(q[1]);
        q += 2;
    }
    if (nLeft & 1)
    {
        uTags |= Shifted(q[0]);
    }
    // A bit above the low three means some shifted tag reached 8, so some slot is counted; then
    // the whole range is walked again slot by slot. A range holding only numbers or nulls is left
    // untouched, and its slots are not cleared.
    if (__builtin_expect((uTags & ~7u) != 0, 0))
    {
        ReleaseCounted(p, pEnd);
    }
}

// Kept out of line: inside the interpreter loop the compiler keeps the cursor in memory.
[[gnu::noinline]] void ClearRange(Value* p, Value* pEnd)
{
    // A plain out-of-line wrapper, so the interpreter loop's code stays smaller where OP_CALL's
    // tail path uses it.
    ClearSlots(p, pEnd);
}

// The slots of a returning frame. The first holds 'this', most often a table or an instance that outlives the call:
// it is dropped here without a call, so that the frame's other slots still take the quick pass.
[[gnu::noinline]] void ClearFrame(Value* p, Value* pEnd)
{
    // Only the first slot gets this special case. Every other slot goes through the tag-OR pass of
    // ClearSlots.
    if (IsCounted(p->m_eType))
    {
        CObject* o = p->m_o;
        // A count of 1 means this drop would free the object. That must go through Release, so the
        // whole frame takes the slot-by-slot walk, which releases slot 0 as well.
        if (__builtin_expect(o->m_uRef == 1, 0))
        {
            ReleaseCounted(p, pEnd);
            return;
        }
        // The count stays above zero here, so it is lowered in place without calling Release, and
        // the slot is then cleared like ReleaseSlot does.
        --o->m_uRef;
        p->m_eType = EType::Null;
        p->m_i = 0;
    }
    ClearSlots(p + 1, pEnd);
}

// The loop holds the instruction it runs as one 64-bit word and takes each field out where it is used: held as a
// struct, its fields were spilled one by one at every dispatch.
using Word = uint64_t;
// One instruction must fill exactly one 64-bit word, or the shifts below would read the wrong
// fields.
static_assert(sizeof(Instr) == sizeof(Word));
inline Word Fetch(const Instr* p)
{
    Word w;
    // memcpy reads the struct's bytes as an integer without breaking aliasing rules. The copy is
    // fixed at 8 bytes.
    std::memcpy(&w, p, sizeof(w));
    return w;
}
// Field positions in the word: op in bits 0-7, flags in bits 8-15, A in bits 16-31, B in bits
// 32-47, C in bits 48-63.
inline uint8_t OpOf(Word w)
{
    return static_cast<uint8_t>(w);
}
inline uint8_t FlagsOf(Word w)
{
    return static_cast<uint8_t>(w >> 8);
}
inline uint16_t AOf(Word w)
{
    return static_cast<uint16_t>(w >> 16);
}
inline uint16_t BOf(Word w)
{
    return static_cast<uint16_t>(w >> 32);
}
inline uint16_t COf(Word w)
{
    return static_cast<uint16_t>(w >> 48);
}
// Bx covers the same 32 bits as B and C together. For example, B = 1 with C = 0 gives Bx = 1, and
// B = 0 with C = 1 gives Bx = 65536.
inline uint32_t BxOf(Word w)
{
    return static_cast<uint32_t>(w >> 32);
}
inline int32_t SBxOf(Word w)
{
    // The same 32 bits read as signed two's complement, so a word whose upper half is all ones
    // gives -1, a jump back by one instruction.
    return static_cast<int32_t>(static_cast<uint32_t>(w >> 32));
}

[[gnu::always_inline]] inline bool CmpResult(int iKind, int iCmp)
{
    // Kinds: 0 is <, 1 is <=, 2 is >, and anything else, including 3, is >=. iCmp only needs the
    // right sign, as from a three-way comparison.
    switch (iKind)
    {
    case 0:
        return iCmp < 0;
    case 1:
        return iCmp <= 0;
    case 2:
        return iCmp > 0;
    default:
        return iCmp >= 0;
    }
}
// The comparison of a compare-and-jump (kinds as OP_LT, then 4 ==, 5 !=) between two integers.
[[gnu::always_inline]] inline bool IntegerTest(int iKind, Int a, Int b)
{
    // Worked example: kind 5 (!=) with a = 2 and b = 3 gives (false == false), which is true. Kind
    // 1 (<=) with a = b gives iCmp 0, which is true.
    return iKind >= 4 ? ((a == b) == (iKind == 4)) : CmpResult(iKind, a < b ? -1 : (a > b ? 1 : 0));
}
// Where a compare-and-jump goes on, given the outcome of its test: pOffset is the word after it, holding the jump's
// offset, which is taken when the outcome matches bit 3 of the flags.
inline const Instr* AfterCompareJump(const Instr* pOffset, bool bTrue, unsigned uFlags)
{
    // Worked example: flags 8 and bTrue true give pOffset + 1 + sBx. With bTrue false the result
    // is pOffset + 1, which just steps over the offset word. So a compare-and-jump takes two
    // instruction words.
    return pOffset + 1 + (bTrue == ((uFlags & 8) != 0) ? pOffset->m_iSBx : 0);
}
} // namespace

// Returns true only when it produced the call's result itself. It writes that result to *pDest and
// nulls slots 1..iArgs. pFunc[0] holds the native, pFunc[1] the receiver and pFunc[2] the
// argument. On false nothing has been touched.
bool CVM::RunInline(CNativeClosure* pNative, Value* pFunc, int iArgs, Value* pDest)
{
    // Same result as the native would give; anything unusual (hooks, a bound environment, another receiver type,
    // a wrong count) takes the ordinary call so checks and errors stay in one place.
    if (m_bHooked || !pNative->m_Env.IsNull() || iArgs != pNative->m_iParamsCheck)
    {
        return false;
    }
    Value& self = pFunc[1];
    // Only an array, with any inline kind, or a string with Len gets past this test. Every other
    // receiver goes back to the ordinary call.
    if (self.m_eType != EType::Array && (self.m_eType != EType::String || pNative->m_eInline != ENativeInline::Len))
    {
        return false;
    }
    Tick();
    Value out;
    if (pNative->m_eInline == ENativeInline::Len)
    {
        // Len gives the element count for an array and m_uLength for a string.
        if (self.m_eType == EType::Array)
        {
            out.SetInt(static_cast<Int>(self.Arr()->m_vValues.size()));
        }
        else
        {
            out.SetInt(static_cast<Int>(self.Str()->m_uLength));
        }
    }
    else
    {
        // Any inline kind other than Len on an array appends pFunc[2], and the call's result is
        // the array itself.
        self.Arr()->m_vValues.push_back(pFunc[2]);
        out = self;
    }
    // out is kept in a local and stored only after the slots are cleared. A pDest that is pFunc or
    // one of the argument slots therefore still ends up holding the result.
    for (int n = 1; n <= iArgs; ++n)
    {
        pFunc[n].SetNull();
    }
    *pDest = std::move(out);
    return true;
}

#if defined(__GNUC__)
// Uses the GNU labels-as-values extension: each handler jumps directly through kLabels instead of
// returning to the switch.
#define SQ_THREADED_DISPATCH 1
#define LABEL(op) L_##op:
// The next instruction without going through the top of the loop (the hooked loop goes there for its hook calls).
#define NEXT()                                                                                                         \
    do                                                                                                                 \
    {                                                                                                                  \
        if constexpr (kHooked)                                                                                         \
        {                                                                                                              \
            goto next;                                                                                                 \
        }                                                                                                              \
        i = Fetch(pc++);                                                                                               \
        ci->m_pPc = pc;                                                                                                \
        goto* kLabels[OpOf(i)];                                                                                        \
    } while (0)
#else
// Without the extension, NEXT goes back to the top of the for loop and the switch dispatches
// again.
#define SQ_THREADED_DISPATCH 0
#define LABEL(op)
#define NEXT() goto next
#endif

// Each RunLoop returns true when the hook state has changed, and Run then re-enters the
// instantiation that matches m_bHooked. RunLoop returns false when execution here is finished or
// suspended. uEntryDepth is not read.
void CVM::Run(size_t uEntryDepth)
{
    // A debug hook set or cleared by a call out switches to the other loop at the same place.
    while (m_bHooked ? RunLoop<true>() : RunLoop<false>())
    {
    }
    (void)uEntryDepth;
}

// Runs instructions from the top frame's saved pc. Returns true when m_bHooked no longer equals
// kHooked, so Run restarts in the other instantiation at the same frame. Returns false when a
// boundary frame returns, a generator yields or the thread is suspended.
template <bool kHooked> bool CVM::RunLoop()
{
    // Local copies of the top frame's view. They go stale whenever a call out pushes, pops or
    // moves frames, which is why reload exists.
    CallInfo* ci = &m_vCalls.back();
    CClosure* pClosure = ci->m_pClosure;
    CFuncProto* pProto = pClosure->Proto();
    const Value* K = pProto->m_vConsts.data();
    const Instr* pc = ci->m_pPc;

    // reload refreshes ci, the closure, the proto, the constants and pc, but not iBase or base.
    // Every caller sets those two itself afterwards.
    auto reload = [&]()
    {
        ci = &m_vCalls.back();
        pClosure = ci->m_pClosure;
        pProto = pClosure->Proto();
        K = pProto->m_vConsts.data();
        pc = ci->m_pPc;
    };

    int iBase = ci->m_iBase;
    // base is a raw pointer into m_vStack, so any growth of the stack invalidates it. After a call
    // out it must be derived again from m_vStack.data().
    Value* base = m_vStack.data() + iBase;
    // Instructions that cannot call out "continue"; the rest "break" and the frame view is refreshed below, since
    // a call may have grown the stack or changed the frame.
    Word i;
    // A register index has the top bit clear, so masking it changes nothing: one select of the array, no branch.
    auto RK = [&](uint16_t u) -> const Value& { return ((u & kConstBit) ? K : base)[u & 0x7FFF]; };
#if SQ_THREADED_DISPATCH
    // Each instruction that cannot call out jumps straight to the next one's code: one indirect jump per
    // instruction, from many places, which the processor predicts far better than the single one of a switch.
    static const void* const kLabels[] = {
        &&L_OP_LOADNULL, &&L_OP_LOADK,       &&L_OP_LOADINT,   &&L_OP_LOADBOOL,   &&L_OP_MOVE,        &&L_OP_GETOUTER,
        &&L_OP_SETOUTER, &&L_OP_NEWTABLE,    &&L_OP_NEWARRAY,  &&L_OP_APPEND,     &&L_OP_GET,         &&L_OP_SET,
        &&L_OP_NEWSLOT,  &&L_OP_DELETE,      &&L_OP_GETNAME,   &&L_OP_SETNAME,    &&L_OP_NEWSLOTNAME, &&L_OP_GETROOT,
        &&L_OP_SETROOT,  &&L_OP_NEWSLOTROOT, &&L_OP_PREPCALL,  &&L_OP_CALL,       &&L_OP_CLOSURE,     &&L_OP_RETURN,
        &&L_OP_YIELD,    &&L_OP_RESUME,      &&L_OP_ADD,       &&L_OP_SUB,        &&L_OP_MUL,         &&L_OP_DIV,
        &&L_OP_MOD,      &&L_OP_BAND,        &&L_OP_BOR,       &&L_OP_BXOR,       &&L_OP_SHL,         &&L_OP_SHR,
        &&L_OP_USHR,     &&L_OP_UNM,         &&L_OP_NOT,       &&L_OP_BNOT,       &&L_OP_EQ,          &&L_OP_LT,
        &&L_OP_CMP3,     &&L_OP_CMPJMP,      &&L_OP_IN,        &&L_OP_INSTANCEOF, &&L_OP_TYPEOF,      &&L_OP_CLONE,
        &&L_OP_JMP,      &&L_OP_JZ,          &&L_OP_JNZ,       &&L_OP_FOREACH,    &&L_OP_PUSHTRAP,    &&L_OP_POPTRAP,
        &&L_OP_THROW,    &&L_OP_CLASS,       &&L_OP_NEWMEMBER, &&L_OP_CLOSE,      &&L_OP_GETBASE,     &&L_OP_INCR,
        &&L_OP_LOADROOT, &&L_OP_PREPNAME,
    };
    // kLabels is indexed by the opcode byte, so its order must match the opcode numbering exactly.
    // The count check only catches a missing or extra entry.
    static_assert(sizeof(kLabels) / sizeof(kLabels[0]) == OP_COUNT);
#endif
    for (;;)
    {
        // The hooked loop stores pc first so the hook sees where execution is. It reports 'c' on a
        // function's first instruction and 'l' before every instruction. The hook may run code, so
        // ci and base are read again.
        if constexpr (kHooked)
        {
            ci->m_pPc = pc;
            if (pc == pProto->m_vCode.data())
            {
                DebugHook('c');
            }
            DebugHook('l');
            ci = &m_vCalls.back();
            iBase = ci->m_iBase;
            base = m_vStack.data() + iBase;
        }
        // pc is moved past the instruction before it runs, so the frame's saved pc always names
        // the next instruction. The inline caches therefore use pc - code - 1 to get this
        // instruction's own index.
        i = Fetch(pc++);
        ci->m_pPc = pc;
        switch (OpOf(i))
        {
        case OP_LOADNULL:
            LABEL(OP_LOADNULL);
            // Clears B registers starting at A. With B = 0 nothing changes.
            for (int n = 0; n < BOf(i); ++n)
            {
                base[AOf(i) + n].SetNull();
            }
            NEXT();
        case OP_LOADK:
            LABEL(OP_LOADK);
            base[AOf(i)] = K[BxOf(i)];
            NEXT();
        case OP_LOADINT:
            LABEL(OP_LOADINT);
            // The immediate is a signed 32-bit value, widened by SetInt.
            base[AOf(i)].SetInt(SBxOf(i));
            NEXT();
        case OP_LOADBOOL:
            LABEL(OP_LOADBOOL);
            base[AOf(i)].SetBool(BOf(i) != 0);
            NEXT();
        case OP_MOVE:
            LABEL(OP_MOVE);
            base[AOf(i)] = base[BOf(i)];
            NEXT();
        case OP_GETOUTER:
            LABEL(OP_GETOUTER);
            // Reads the value held by the B-th outer of the running closure. OP_SETOUTER writes
            // through the A-th outer the same way.
            base[AOf(i)] = static_cast<COuter*>(pClosure->Outer(BOf(i)).m_o)->Ref();
            NEXT();
        case OP_SETOUTER:
            LABEL(OP_SETOUTER);
            static_cast<COuter*>(pClosure->Outer(AOf(i)).m_o)->Ref() = base[BOf(i)];
            NEXT();
        case OP_NEWTABLE:
            LABEL(OP_NEWTABLE);
            base[AOf(i)] = Value(new CTable(m_pState));
            NEXT();
        case OP_NEWARRAY:
        {
            LABEL(OP_NEWARRAY);
            auto* pArray = new CArray(m_pState);
            // The register owns the array before reserve runs. If reserve fails, the array is
            // already held and is released with the register.
            base[AOf(i)] = Value(pArray);
            pArray->m_vValues.reserve(BOf(i));
            NEXT();
        }
        case OP_APPEND:
            LABEL(OP_APPEND);
            // Compiled code appends only to the array it just made; loaded bytecode may name any register.
            if (__builtin_expect(base[AOf(i)].m_eType != EType::Array, 0))
            {
                Throw("append to a value that is not an array");
            }
            // B may name a register or a constant through RK.
            base[AOf(i)].Arr()->m_vValues.push_back(RK(BOf(i)));
            NEXT();
        case OP_GET:
        {
            LABEL(OP_GET);
            const Value& obj = base[BOf(i)];
            const Value& key = RK(COf(i));
            if (obj.m_eType == EType::Table)
            {
                CTable* t = obj.Tab();
                // Keys that InDense accepts are read straight from m_vDense at index key.m_i, with
                // no lookup.
                if (t->InDense(key))
                {
                    base[AOf(i)] = t->m_vDense[static_cast<size_t>(key.m_i)];
                    DerefWeak(base[AOf(i)]);
                    NEXT();
                }
                // Only constant keys use the per-instruction cache. A register key may differ on
                // every run, so it always takes a plain Find.
                int n = (COf(i) & kConstBit)
                            ? CachedFind(t, key, pProto->m_vCache[static_cast<size_t>(pc - pProto->m_vCode.data() - 1)])
                            : t->Find(key);
                if (n >= 0)
                {
                    base[AOf(i)] = t->m_vNodes[static_cast<size_t>(n)].m_Val;
                    DerefWeak(base[AOf(i)]);
                    NEXT();
                }
            }
            else if (obj.m_eType == EType::Array && key.m_eType == EType::Integer)
            {
                auto& values = obj.Arr()->m_vValues;
                // A negative or past-the-end index is not an error here. It falls through to the
                // general Get below.
                if (key.m_i >= 0 && static_cast<uint64_t>(key.m_i) < values.size())
                {
                    base[AOf(i)] = values[static_cast<size_t>(key.m_i)];
                    DerefWeak(base[AOf(i)]);
                    NEXT();
                }
            }
            else if (obj.m_eType == EType::Instance && key.m_eType == EType::String)
            {
                CInstance* pInst = obj.Inst();
                CClass* pClass = pInst->Class();
                // For an instance, the member table maps the name to an encoded Int. IsField
                // chooses between a per-instance field and a class-wide shared slot, and IndexOf
                // gives the index into that array.
                int n = CachedFind(pClass->m_Members.Tab(), key,
                                   pProto->m_vCache[static_cast<size_t>(pc - pProto->m_vCode.data() - 1)]);
                if (n >= 0)
                {
                    Int enc = pClass->m_Members.Tab()->m_vNodes[static_cast<size_t>(n)].m_Val.m_i;
                    base[AOf(i)] = CClass::IsField(enc) ? pInst->m_vFields[CClass::IndexOf(enc)]
                                                        : pClass->m_vShared[CClass::IndexOf(enc)].m_Val;
                    DerefWeak(base[AOf(i)]);
                    NEXT();
                }
            }
            // Get may call out and grow the stack, which would leave obj and key pointing at freed
            // memory. So they are copied first, and the result is stored by index into m_vStack
            // rather than through base.
            Value objCopy = obj, keyCopy = key, out;
            Get(objCopy, keyCopy, out, false, true);
            m_vStack[static_cast<size_t>(iBase + AOf(i))] = std::move(out);
            break;
        }
        case OP_SET:
        {
            LABEL(OP_SET);
            const Value& obj = base[AOf(i)];
            const Value& key = RK(BOf(i));
            const Value& val = RK(COf(i));
            if (obj.m_eType == EType::Table)
            {
                // A table write stays on this path only when Tab()->Set reports success. Otherwise
                // it goes to the general Set.
                if (obj.Tab()->Set(key, val))
                {
                    NEXT();
                }
            }
            else if (obj.m_eType == EType::Array && key.m_eType == EType::Integer)
            {
                auto& values = obj.Arr()->m_vValues;
                if (key.m_i >= 0 && static_cast<uint64_t>(key.m_i) < values.size())
                {
                    // Only an in-range index writes here. Appending past the end or a negative
                    // index goes to the general Set.
                    values[static_cast<size_t>(key.m_i)] = val;
                    NEXT();
                }
            }
            // Copied for the same reason as in OP_GET: Set may call out and move the stack.
            Value objCopy = obj, keyCopy = key, valCopy = val;
            Set(objCopy, keyCopy, valCopy, false);
            break;
        }
        case OP_NEWSLOT:
        {
            LABEL(OP_NEWSLOT);
            // A new slot always goes through NewSlot, with no fast path.
            Value objCopy = base[AOf(i)], keyCopy = RK(BOf(i)), valCopy = RK(COf(i));
            NewSlot(objCopy, keyCopy, valCopy, false);
            break;
        }
        case OP_DELETE:
        {
            LABEL(OP_DELETE);
            // The deleted slot's value, as DeleteSlot fills out, lands in register A.
            Value objCopy = base[BOf(i)], keyCopy = RK(COf(i)), out;
            DeleteSlot(objCopy, keyCopy, out);
            m_vStack[static_cast<size_t>(iBase + AOf(i))] = std::move(out);
            break;
        }
        case OP_GETNAME:
            LABEL(OP_GETNAME);
        // GETNAME falls through into PREPNAME's code. Each later OpOf test decides whether the
        // receiver is also stored in A+1.
        case OP_PREPNAME:
        {
            LABEL(OP_PREPNAME);
            // PREPNAME also passes the current 'this' along for a call of the function it finds.
            const Value& key = K[BxOf(i)];
            const Value& self = base[0];
            // The cache slot belongs to this instruction. The fast paths look the name up on
            // 'this' (register 0) first, and the root is tried only on the slow path.
            int32_t& iCache = pProto->m_vCache[static_cast<size_t>(pc - pProto->m_vCode.data() - 1)];
            if (self.m_eType == EType::Table)
            {
                int n = CachedFind(self.Tab(), key, iCache);
                if (n >= 0)
                {
                    base[AOf(i)] = self.Tab()->m_vNodes[static_cast<size_t>(n)].m_Val;
                    DerefWeak(base[AOf(i)]);
                    if (OpOf(i) == OP_PREPNAME)
                    {
                        // PREPNAME leaves the function in A and 'this' in A+1, which is the layout
                        // OP_CALL expects.
                        base[AOf(i) + 1] = base[0];
                    }
                    NEXT();
                }
            }
            else if (self.m_eType == EType::Instance)
            {
                CInstance* pInst = self.Inst();
                CClass* pClass = pInst->Class();
                int n = CachedFind(pClass->m_Members.Tab(), key, iCache);
                if (n >= 0)
                {
                    Int enc = pClass->m_Members.Tab()->m_vNodes[static_cast<size_t>(n)].m_Val.m_i;
                    base[AOf(i)] = CClass::IsField(enc) ? pInst->m_vFields[CClass::IndexOf(enc)]
                                                        : pClass->m_vShared[CClass::IndexOf(enc)].m_Val;
                    DerefWeak(base[AOf(i)]);
                    if (OpOf(i) == OP_PREPNAME)
                    {
                        base[AOf(i) + 1] = base[0];
                    }
                    NEXT();
                }
            }
            // The slow lookup order is 'this' through the general Get, then the closure's own root
            // if it has one, else the VM root table. A name found in neither throws.
            Value selfCopy = self, out;
            if (!Get(selfCopy, key, out, false, false))
            {
                const Value& root = pClosure->m_Root.IsNull() ? m_RootTable : pClosure->m_Root;
                if (!Get(root, key, out, false, false))
                {
                    Throw("the index '" + std::string(key.Str()->View()) + "' does not exist");
                }
            }
            m_vStack[static_cast<size_t>(iBase + AOf(i))] = std::move(out);
            if (OpOf(i) == OP_PREPNAME)
            {
                // Read through m_vStack again, since either Get may have grown the stack.
                m_vStack[static_cast<size_t>(iBase + AOf(i)) + 1] = m_vStack[static_cast<size_t>(iBase)];
            }
            break;
        }
        case OP_SETNAME:
        {
            LABEL(OP_SETNAME);
            const Value& key = K[BxOf(i)];
            // SETNAME only assigns an existing name. The fast paths cover an instance field and an
            // existing table node. A shared class member found by name falls to the slow path.
            if (base[0].m_eType == EType::Instance)
            {
                CInstance* pInst = base[0].Inst();
                CTable* pMembers = pInst->Class()->m_Members.Tab();
                int n =
                    CachedFind(pMembers, key, pProto->m_vCache[static_cast<size_t>(pc - pProto->m_vCode.data() - 1)]);
                if (n >= 0 && CClass::IsField(pMembers->m_vNodes[static_cast<size_t>(n)].m_Val.m_i))
                {
                    pInst->m_vFields[CClass::IndexOf(pMembers->m_vNodes[static_cast<size_t>(n)].m_Val.m_i)] =
                        base[AOf(i)];
                    NEXT();
                }
            }
            else if (base[0].m_eType == EType::Table)
            {
                CTable* t = base[0].Tab();
                int n = CachedFind(t, key, pProto->m_vCache[static_cast<size_t>(pc - pProto->m_vCode.data() - 1)]);
                if (n >= 0)
                {
                    t->m_vNodes[static_cast<size_t>(n)].m_Val = base[AOf(i)];
                    NEXT();
                }
            }
            // The slow path assigns on 'this' if it already has the key. Otherwise it assigns on
            // the root, and only if the root already has the key; if neither has it, it throws.
            // Creating a new name needs NEWSLOTNAME.
            Value selfCopy = base[0], val = base[AOf(i)], probe;
            if (Get(selfCopy, key, probe, false, false))
            {
                Set(selfCopy, key, val, false);
                break;
            }
            Value root = pClosure->m_Root.IsNull() ? m_RootTable : pClosure->m_Root;
            if (!Get(root, key, probe, true, false))
            {
                Throw("the index '" + std::string(key.Str()->View()) + "' does not exist");
            }
            Set(root, key, val, false);
            break;
        }
        case OP_NEWSLOTNAME:
        {
            LABEL(OP_NEWSLOTNAME);
            // Always creates or replaces the slot on 'this' through NewSlot.
            Value selfCopy = base[0], val = base[AOf(i)];
            NewSlot(selfCopy, K[BxOf(i)], val, false);
            break;
        }
        case OP_GETROOT:
        {
            LABEL(OP_GETROOT);
            // GETROOT, SETROOT and NEWSLOTROOT all use the closure's own root when it is set, and
            // the VM root table otherwise, like the name lookups.
            Value root = pClosure->m_Root.IsNull() ? m_RootTable : pClosure->m_Root, out;
            Get(root, K[BxOf(i)], out, false, true);
            m_vStack[static_cast<size_t>(iBase + AOf(i))] = std::move(out);
            break;
        }
        case OP_SETROOT:
        {
            LABEL(OP_SETROOT);
            Value root = pClosure->m_Root.IsNull() ? m_RootTable : pClosure->m_Root, val = base[AOf(i)];
            Set(root, K[BxOf(i)], val, false);
            break;
        }
        case OP_NEWSLOTROOT:
        {
            LABEL(OP_NEWSLOTROOT);
            Value root = pClosure->m_Root.IsNull() ? m_RootTable : pClosure->m_Root, val = base[AOf(i)];
            NewSlot(root, K[BxOf(i)], val, false);
            break;
        }
        case OP_PREPCALL:
        {
            LABEL(OP_PREPCALL);
            // obj is a copy, not a reference. It is moved into A+1 at the end, and the slow Get
            // may move the stack in between.
            Value obj = base[BOf(i)];
            const Value& key = RK(COf(i));
            Value fn;
            bool bFast = false;
            int32_t& iCache = pProto->m_vCache[static_cast<size_t>(pc - pProto->m_vCode.data() - 1)];
            // Instances, tables, and arrays or strings with a string key each try a cached lookup
            // first. Any miss sets nothing and leaves bFast false.
            if (obj.m_eType == EType::Instance && key.m_eType == EType::String)
            {
                CClass* pClass = obj.Inst()->Class();
                int n = CachedFind(pClass->m_Members.Tab(), key, iCache);
                if (n >= 0)
                {
                    Int enc = pClass->m_Members.Tab()->m_vNodes[static_cast<size_t>(n)].m_Val.m_i;
                    fn = CClass::IsField(enc) ? obj.Inst()->m_vFields[CClass::IndexOf(enc)]
                                              : pClass->m_vShared[CClass::IndexOf(enc)].m_Val;
                    bFast = true;
                }
            }
            else if (obj.m_eType == EType::Table)
            {
                int n = CachedFind(obj.Tab(), key, iCache);
                if (n >= 0)
                {
                    fn = obj.Tab()->m_vNodes[static_cast<size_t>(n)].m_Val;
                    bFast = true;
                }
            }
            else if ((obj.m_eType == EType::Array || obj.m_eType == EType::String) && key.m_eType == EType::String)
            {
                // Methods of the default delegate (len, append, ...) are looked up directly.
                const Value& d = m_pState->Delegate(obj.m_eType);
                int n = d.m_eType == EType::Table ? CachedFind(d.Tab(), key, iCache) : -1;
                if (n >= 0)
                {
                    fn = d.Tab()->m_vNodes[static_cast<size_t>(n)].m_Val;
                    bFast = true;
                }
            }
            // Every other case, and any miss, goes through the general Get, which fills fn.
            if (!bFast)
            {
                Value keyCopy = key;
                Get(obj, keyCopy, fn, false, true);
            }
            DerefWeak(fn);
            // b is taken fresh because Get may have grown the stack. Both values are locals, so B
            // equal to A or to A+1 still reads the right things.
            Value* b = m_vStack.data() + iBase;
            b[AOf(i) + 1] = std::move(obj);
            b[AOf(i)] = std::move(fn);
            break;
        }
        case OP_CALL:
        {
            LABEL(OP_CALL);
            // C counts the values after the function, that is 'this' and the arguments. Flag bit 0
            // sends the call to PrecallFrame without trying either fast path.
            int iFunc = iBase + BOf(i);
            const Value& fn = base[BOf(i)];
            if (fn.m_eType == EType::Closure && !(FlagsOf(i) & 1))
            {
                // Fast path: a script function called with exactly its parameters.
                CClosure* pCallee = fn.Clo();
                CFuncProto* pCalleeProto = pCallee->Proto();
                // The fast path needs an exact parameter count, no varargs, no generator, no bound
                // environment and room on the call stack. Anything else goes to PrecallFrame.
                if (pCalleeProto->m_iParams == COf(i) && !pCalleeProto->m_bVarargs && !pCalleeProto->m_bGenerator &&
                    pCallee->m_Env.IsNull() && !m_vCalls.Full())
                {
                    Tick();
                    // A tail call also needs a plain frame with no generator, no hook and no traps
                    // of its own, and this closure sitting just below base. Worked example: base
                    // at stack index 10 and the callee in register 5 with C = 2; slots 15, 16 and
                    // 17 move down to 9, 10 and 11.
                    if ((FlagsOf(i) & kCallTail) && !ci->m_bBoundary && !ci->m_pGen && !m_bHooked &&
                        static_cast<int>(m_vTraps.size()) == ci->m_iTraps && iBase > 0 && base[-1].m_o == pClosure)
                    {
                        // The callee takes this frame over: its function, 'this' and arguments move down to where
                        // this frame's function and arguments are, and it returns straight to this frame's caller.
                        if (m_pOpenOuters && m_pOpenOuters->m_iIndex >= iBase)
                        {
                            CloseOuters(iBase);
                        }
                        Value* pFrom = base + BOf(i);
                        for (int n = 0; n <= COf(i); ++n)
                        {
                            // Each destination index n - 1 lies below its source B + n, so moving
                            // upward from n = 0 never overwrites a source before it has been read.
                            base[n - 1] = std::move(pFrom[n]);
                        }
                        // The highest moved value lands in base[C-1], so everything from base + C
                        // up to the old top is cleared, including the vacated source slots.
                        ClearRange(base + COf(i), m_vStack.data() + ci->m_iTop);
                        CFuncProto* pNewProto = base[-1].Clo()->Proto();
                        size_t uNeed = static_cast<size_t>(iBase + pNewProto->m_iStackSize) + 1;
                        if (uNeed > m_vStack.size())
                        {
                            EnsureStack(uNeed);
                        }
                        // Read through m_vStack because EnsureStack may have moved the stack. ci
                        // keeps its base and destination, so the callee returns straight to this
                        // frame's caller.
                        ci->m_pClosure = m_vStack[static_cast<size_t>(iBase - 1)].Clo();
                        ci->m_pPc = pNewProto->m_vCode.data();
                        ci->m_iTop = iBase + pNewProto->m_iStackSize;
                        m_iTop = ci->m_iTop;
                        reload();
                        // reload does not touch base, and EnsureStack may have moved the stack, so
                        // base is computed again.
                        base = m_vStack.data() + iBase;
                        // As after a return: a release may have run a native hook that set the debug hook.
                        if (m_bHooked != kHooked)
                        {
                            return true;
                        }
                        NEXT();
                    }
                    // The callee's frame starts right after the function slot. Its register 0 is
                    // the 'this' already in B+1, and its parameters follow in place with no
                    // copying. Its result goes to register A of this frame.
                    int iNewBase = iFunc + 1;
                    size_t uNeed = static_cast<size_t>(iNewBase + pCalleeProto->m_iStackSize) + 1;
                    if (uNeed > m_vStack.size())
                    {
                        EnsureStack(uNeed);
                    }
                    CallInfo& nci = m_vCalls.PushSpare();
                    nci.m_pClosure = pCallee;
                    nci.m_iBase = iNewBase;
                    nci.m_iDest = iBase + AOf(i);
                    nci.m_iTop = iNewBase + pCalleeProto->m_iStackSize;
                    nci.m_bBoundary = false;
                    nci.m_pGen = nullptr;
                    // Recording the trap count keeps RETURN and POPTRAP from dropping traps that
                    // belong to outer frames.
                    nci.m_iTraps = static_cast<int>(m_vTraps.size());
                    nci.m_iHookLine = -1;
                    m_iTop = nci.m_iTop;
                    // Nothing was called out: the new frame's view is known here, and the loop goes on in it.
                    ci = &nci;
                    pClosure = pCallee;
                    pProto = pCalleeProto;
                    K = pCalleeProto->m_vConsts.data();
                    pc = pCalleeProto->m_vCode.data(); // the frame's own copy is stored as the next one is read
                    iBase = iNewBase;
                    base = m_vStack.data() + iNewBase;
                    NEXT();
                }
            }
            // RunInline returning false falls through to the ordinary call below with nothing
            // changed.
            if (fn.m_eType == EType::NativeClosure && fn.NClo()->m_eInline != ENativeInline::None &&
                RunInline(fn.NClo(), base + BOf(i), COf(i), base + AOf(i)))
            {
                NEXT();
            }
            // When PrecallFrame returns true the loop goes on in whatever frame is now on top.
            // Otherwise this frame is still current, and its top is set back on the VM.
            if (PrecallFrame(iFunc, COf(i), iBase + AOf(i), FlagsOf(i) & 1))
            {
                reload();
                break;
            }
            ci = &m_vCalls.back();
            m_iTop = ci->m_iTop;
            // A suspend requested during the call saves the register that should receive the
            // resumed value, then leaves the loop with false.
            if (m_bSuspendRequested)
            {
                m_bSuspendRequested = false;
                m_eThreadState = EThreadState::Suspended;
                m_iSuspendDest = iBase + AOf(i);
                return false;
            }
            break;
        }
        case OP_CLOSURE:
        {
            LABEL(OP_CLOSURE);
            // B indexes this function's child prototypes, and C default values are taken from
            // registers A+1 to A+C.
            const Value& proto = pProto->m_vProtos[BOf(i)];
            CFuncProto* pChild = proto.Proto();
            auto* pNew = CClosure::Create(m_pState, proto, pChild->m_vOuters.size());
            Value cl(pNew);
            Value* pOuter = pNew->Outers();
            for (const auto& desc : pChild->m_vOuters)
            {
                // An outer that comes from a parent local is found or made by FindOuter for that
                // stack slot. Any other outer is copied from the running closure's own outers.
                if (desc.m_bFromParentLocal)
                {
                    *pOuter++ = FindOuter(iBase + desc.m_uIndex);
                }
                else
                {
                    *pOuter++ = pClosure->Outer(desc.m_uIndex);
                }
            }
            // b is taken after FindOuter has run, in case the stack moved.
            Value* b = m_vStack.data() + iBase;
            for (int n = 0; n < COf(i); ++n)
            {
                pNew->m_vDefaults.push_back(b[AOf(i) + 1 + n]);
            }
            // The new closure shares the creating closure's root.
            pNew->m_Root = pClosure->m_Root;
            b[AOf(i)] = std::move(cl);
            break;
        }
        case OP_RETURN:
        {
            LABEL(OP_RETURN);
            if constexpr (kHooked)
            {
                DebugHook('r');
                ci = &m_vCalls.back();
                base = m_vStack.data() + iBase;
            }
            // Boundary and generator frames skip this path and go through PopFrame below.
            if (!ci->m_bBoundary && !ci->m_pGen)
            {
                // Fast path for a return to a script caller in this same loop. The outers close first: the value
                // returned may be a captured variable, which they must keep.
                if (m_pOpenOuters && m_pOpenOuters->m_iIndex >= iBase)
                {
                    CloseOuters(iBase);
                }
                Value result;
                // Flag bit 0 means a value is returned. Without it the caller receives Null.
                if (FlagsOf(i) & 1)
                {
                    result = std::move(base[AOf(i)]);
                }
                // Traps this frame pushed and never popped are dropped, down to the count recorded
                // at its call.
                if (static_cast<int>(m_vTraps.size()) > ci->m_iTraps)
                {
                    m_vTraps.resize(static_cast<size_t>(ci->m_iTraps));
                }
                // The destination is read before the frame is popped. It indexes a register of the
                // caller's frame.
                int iDest = ci->m_iDest;
                ClearFrame(base, m_vStack.data() + ci->m_iTop);
                m_vCalls.pop_back();
                reload();
                m_iTop = ci->m_iTop;
                iBase = ci->m_iBase;
                base = m_vStack.data() + iBase;
                // Stored only after the caller's view is reloaded, so the write lands in the
                // caller's register even if a release during ClearFrame moved the stack.
                m_vStack[static_cast<size_t>(iDest)] = std::move(result);
                // A release may have run a native hook, which could have set or cleared the debug hook.
                if (m_bHooked != kHooked)
                {
                    return true;
                }
                NEXT();
            }
            // The slow return lets PopFrame unwind the frame. A negative iDest means the value has
            // nowhere to go. A boundary frame ends this run with false, and any other frame goes
            // on in the caller.
            Value result;
            if (FlagsOf(i) & 1)
            {
                result = base[AOf(i)];
            }
            bool bBoundary = ci->m_bBoundary;
            int iDest = ci->m_iDest;
            PopFrame();
            if (iDest >= 0)
            {
                m_vStack[static_cast<size_t>(iDest)] = std::move(result);
            }
            if (bBoundary)
            {
                return false;
            }
            reload();
            break;
        }
        case OP_YIELD:
        {
            LABEL(OP_YIELD);
            CGenerator* pGen = ci->m_pGen;
            if (!pGen)
            {
                Throw("yield outside a running generator");
            }
            Value result;
            if (FlagsOf(i) & 1)
            {
                result = base[AOf(i)];
            }
            // Open outers over this frame are closed before its slots are moved out, so closures
            // keep their captured values.
            CloseOuters(ci->m_iBase);
            // The pc saved as an offset already points past the yield, so a resume continues with
            // the next instruction.
            pGen->m_iPc = static_cast<int>(pc - pProto->m_vCode.data());
            pGen->m_vFrame.resize(static_cast<size_t>(ci->m_iTop - ci->m_iBase));
            for (size_t n = 0; n < pGen->m_vFrame.size(); ++n)
            {
                pGen->m_vFrame[n] = std::move(m_vStack[static_cast<size_t>(ci->m_iBase) + n]);
            }
            pGen->m_vTraps.clear();
            // Each of the frame's own traps is saved as its catch position relative to the code
            // start, plus its register, and then removed from the VM's list.
            for (size_t n = static_cast<size_t>(ci->m_iTraps); n < m_vTraps.size(); ++n)
            {
                pGen->m_vTraps.push_back(
                    {static_cast<int>(m_vTraps[n].m_pCatch - pProto->m_vCode.data()), m_vTraps[n].m_iReg});
            }
            if (static_cast<int>(m_vTraps.size()) > ci->m_iTraps)
            {
                m_vTraps.resize(static_cast<size_t>(ci->m_iTraps));
            }
            int iDest = ci->m_iDest;
            ci->m_pGen = nullptr;
            PopFrame();
            pGen->m_eState = EGenState::Suspended;
            // After the frame is popped and the generator is marked Suspended, one reference to it
            // is released.
            pGen->Release();
            if (iDest >= 0)
            {
                m_vStack[static_cast<size_t>(iDest)] = std::move(result);
            }
            // A yield always leaves the loop. The yielded value is already in the destination
            // register when one exists.
            return false;
        }
        case OP_RESUME:
        {
            LABEL(OP_RESUME);
            // The resumed generator's result lands in register A. Any other type throws before
            // anything runs.
            Value gen = base[BOf(i)];
            if (gen.m_eType != EType::Generator)
            {
                Throw(std::string("trying to resume a '") + TypeName(gen.m_eType) + "',only generators can be resumed");
            }
            Value out;
            ResumeGenerator(gen.Gen(), out);
            m_vStack[static_cast<size_t>(iBase + AOf(i))] = std::move(out);
            break;
        }
        case OP_ADD:
        {
            LABEL(OP_ADD);
            const Value& x = RK(BOf(i));
            const Value& y = RK(COf(i));
            // ADD, SUB and MUL share one shape: integers wrap, any other pair of numbers is added
            // as floats, and every other pair goes to ArithSlow.
            if (x.m_eType == EType::Integer && y.m_eType == EType::Integer)
            {
                base[AOf(i)].SetInt(WrapAdd(x.m_i, y.m_i));
                NEXT();
            }
            if (x.IsNumber() && y.IsNumber())
            {
                base[AOf(i)].SetFloat(x.ToFloat() + y.ToFloat());
                NEXT();
            }
            Value xc = x, yc = y, out;
            ArithSlow(OpOf(i), xc, yc, out);
            m_vStack[static_cast<size_t>(iBase + AOf(i))] = std::move(out);
            break;
        }
        case OP_SUB:
        {
            LABEL(OP_SUB);
            const Value& x = RK(BOf(i));
            const Value& y = RK(COf(i));
            if (x.m_eType == EType::Integer && y.m_eType == EType::Integer)
            {
                base[AOf(i)].SetInt(WrapSub(x.m_i, y.m_i));
                NEXT();
            }
            if (x.IsNumber() && y.IsNumber())
            {
                base[AOf(i)].SetFloat(x.ToFloat() - y.ToFloat());
                NEXT();
            }
            Value xc = x, yc = y, out;
            ArithSlow(OpOf(i), xc, yc, out);
            m_vStack[static_cast<size_t>(iBase + AOf(i))] = std::move(out);
            break;
        }
        case OP_MUL:
        {
            LABEL(OP_MUL);
            const Value& x = RK(BOf(i));
            const Value& y = RK(COf(i));
            if (x.m_eType == EType::Integer && y.m_eType == EType::Integer)
            {
                base[AOf(i)].SetInt(WrapMul(x.m_i, y.m_i));
                NEXT();
            }
            if (x.IsNumber() && y.IsNumber())
            {
                base[AOf(i)].SetFloat(x.ToFloat() * y.ToFloat());
                NEXT();
            }
            Value xc = x, yc = y, out;
            ArithSlow(OpOf(i), xc, yc, out);
            m_vStack[static_cast<size_t>(iBase + AOf(i))] = std::move(out);
            break;
        }
        case OP_DIV:
            LABEL(OP_DIV);
        case OP_MOD:
        {
            LABEL(OP_MOD);
            const Value& x = RK(BOf(i));
            const Value& y = RK(COf(i));
            // The integer fast path needs a positive divisor, which rules out division by zero and
            // the smallest Int divided by -1. C++ truncates toward zero, so -7 / 2 is -3 and -7 %
            // 2 is -1. Everything else goes to Arith.
            if (x.m_eType == EType::Integer && y.m_eType == EType::Integer && y.m_i > 0)
            {
                base[AOf(i)].SetInt(OpOf(i) == OP_DIV ? x.m_i / y.m_i : x.m_i % y.m_i);
                NEXT();
            }
            Value xc = x, yc = y, out;
            Arith(OpOf(i), xc, yc, out);
            m_vStack[static_cast<size_t>(iBase + AOf(i))] = std::move(out);
            break;
        }
        case OP_BAND:
            LABEL(OP_BAND);
        case OP_BOR:
            LABEL(OP_BOR);
        case OP_BXOR:
            LABEL(OP_BXOR);
        case OP_SHL:
            LABEL(OP_SHL);
        case OP_SHR:
            LABEL(OP_SHR);
        case OP_USHR:
        {
            LABEL(OP_USHR);
            // The bitwise and shift operations have no fast path; Arith handles every operand
            // pair.
            Value xc = RK(BOf(i)), yc = RK(COf(i)), out;
            Arith(OpOf(i), xc, yc, out);
            m_vStack[static_cast<size_t>(iBase + AOf(i))] = std::move(out);
            break;
        }
        case OP_INCR:
        {
            LABEL(OP_INCR);
            const Value& x = base[BOf(i)];
            // C is read as signed 16-bit, so C = 65535 gives a step of -1.
            Int iStep = static_cast<int16_t>(COf(i));
            if (x.m_eType == EType::Integer)
            {
                base[AOf(i)].SetInt(WrapAdd(x.m_i, iStep));
                if constexpr (!kHooked)
                {
                    // The step of a counting loop is followed by its test of the counter against an integer: both
                    // run here, saving a dispatch per round. The hooked loop keeps them apart for its line events.
                    const Instr& test = *pc;
                    // The fusion needs the very next instruction to be a CMPJMP whose left operand
                    // is the register INCR just wrote. The test reads *pc through Instr's own
                    // fields.
                    if (test.m_uOp == OP_CMPJMP && test.m_uB == AOf(i))
                    {
                        const Value& limit = RK(test.m_uC);
                        if (limit.m_eType == EType::Integer)
                        {
                            const Instr* pOffset = pc + 1;
                            // pc + 1 is the offset word of that CMPJMP. Its comparison kind comes
                            // from the low three bits of the flags, and bit 3 decides which
                            // outcome jumps.
                            pc = AfterCompareJump(pOffset, IntegerTest(test.m_uFlags & 7, base[AOf(i)].m_i, limit.m_i),
                                                  test.m_uFlags);
                            ci->m_pPc = pc;
                            // pc ends at or before the offset word only for a taken jump with an
                            // offset of -1 or less. That backward branch ticks like OP_JMP's.
                            if (pc <= pOffset)
                            {
                                Tick();
                            }
                        }
                    }
                }
                NEXT();
            }
            if (x.m_eType == EType::Float)
            {
                base[AOf(i)].SetFloat(x.m_f + static_cast<Float>(iStep));
                NEXT();
            }
            Value xc = x, out;
            // Any type that is neither Integer nor Float adds the step through ArithSlow, as an
            // ordinary addition would.
            ArithSlow(OP_ADD, xc, Value::FromInt(iStep), out);
            m_vStack[static_cast<size_t>(iBase + AOf(i))] = std::move(out);
            break;
        }
        case OP_UNM:
        {
            LABEL(OP_UNM);
            const Value& x = base[BOf(i)];
            if (x.m_eType == EType::Integer)
            {
                // UNM uses break even on its fast paths, so the frame view is refreshed after it
                // every time.
                base[AOf(i)].SetInt(WrapSub(0, x.m_i));
                break;
            }
            if (x.m_eType == EType::Float)
            {
                base[AOf(i)].SetFloat(-x.m_f);
                break;
            }
            Value xc = x, out;
            // A value that is not a number needs an eMetaUnm metamethod, called with x as 'this'
            // and no arguments. Without one it throws.
            Value meta = GetMeta(xc, eMetaUnm);
            if (meta.IsNull())
            {
                Throw(std::string("attempt to negate a ") + TypeName(xc.m_eType));
            }
            CallValue(meta, xc, nullptr, 0, out);
            m_vStack[static_cast<size_t>(iBase + AOf(i))] = std::move(out);
            break;
        }
        case OP_NOT:
            LABEL(OP_NOT);
            // Register A becomes true exactly when B holds a false value, as IsFalse judges it.
            base[AOf(i)].SetBool(base[BOf(i)].IsFalse());
            NEXT();
        case OP_BNOT:
        {
            LABEL(OP_BNOT);
            const Value& x = base[BOf(i)];
            if (x.m_eType != EType::Integer)
            {
                Throw(std::string("attempt to perform a bitwise op on a ") + TypeName(x.m_eType));
            }
            // Only Integer operands are accepted; a Float throws as well.
            base[AOf(i)].SetInt(~x.m_i);
            break;
        }
        case OP_EQ:
        {
            LABEL(OP_EQ);
            bool b = Equal(RK(BOf(i)), RK(COf(i)));
            // Flag bit 0 inverts the result, which turns the test into !=.
            base[AOf(i)].SetBool((FlagsOf(i) & 1) ? !b : b);
            NEXT();
        }
        case OP_LT:
        {
            LABEL(OP_LT);
            const Value& x = RK(BOf(i));
            const Value& y = RK(COf(i));
            int iCmp;
            if (x.m_eType == EType::Integer && y.m_eType == EType::Integer)
            {
                iCmp = x.m_i < y.m_i ? -1 : (x.m_i > y.m_i ? 1 : 0);
            }
            else
            {
                Value xc = x, yc = y;
                iCmp = Compare(xc, yc);
            }
            // The whole flags byte is the comparison kind here, with 0 to 3 as in CmpResult.
            m_vStack[static_cast<size_t>(iBase + AOf(i))].SetBool(CmpResult(FlagsOf(i), iCmp));
            break;
        }
        case OP_CMP3:
        {
            LABEL(OP_CMP3);
            Value xc = RK(BOf(i)), yc = RK(COf(i));
            // Whatever Compare returns is stored as an Integer in register A.
            int iCmp = Compare(xc, yc);
            m_vStack[static_cast<size_t>(iBase + AOf(i))].SetInt(iCmp);
            break;
        }
        case OP_CMPJMP:
        {
            LABEL(OP_CMPJMP);
            // Flags: comparison kind in bits 0-2 (see OP_LT, 4 ==, 5 !=); bit 3 takes the jump when true.
            const Value& x = RK(BOf(i));
            const Value& y = RK(COf(i));
            int iKind = FlagsOf(i) & 7;
            bool bTrue;
            bool bCalledOut = false;
            // Two integers are compared inline. The equality kinds use Equal. The ordering kinds
            // go through Compare, which may call out, so bCalledOut sends them through the refresh
            // after the switch.
            if (x.m_eType == EType::Integer && y.m_eType == EType::Integer)
            {
                bTrue = IntegerTest(iKind, x.m_i, y.m_i);
            }
            else if (iKind >= 4)
            {
                bTrue = Equal(x, y) == (iKind == 4);
            }
            else
            {
                Value xc = x, yc = y;
                bTrue = CmpResult(iKind, Compare(xc, yc));
                bCalledOut = true;
            }
            // pc already points at the offset word, since the fetch stepped past the compare
            // itself.
            const Instr* pOffset = pc;
            pc = AfterCompareJump(pOffset, bTrue, FlagsOf(i));
            if (pc <= pOffset)
            {
                Tick();
            }
            // Written through m_vCalls.back() because ci may be stale after Compare has called
            // out.
            m_vCalls.back().m_pPc = pc;
            if (bCalledOut)
            {
                break;
            }
            NEXT();
        }
        case OP_IN:
        {
            LABEL(OP_IN);
            // "in" looks at the container itself: no delegate, no _get.
            Value key = RK(BOf(i)), obj = RK(COf(i)), out;
            bool b = Get(obj, key, out, true, false);
            m_vStack[static_cast<size_t>(iBase + AOf(i))].SetBool(b);
            break;
        }
        case OP_INSTANCEOF:
        {
            LABEL(OP_INSTANCEOF);
            Value inst = base[BOf(i)], cls = base[COf(i)];
            // The right side must be a class, whatever the left side is; otherwise it throws.
            if (cls.m_eType != EType::Class)
            {
                Throw("cannot apply instanceof between a " + std::string(TypeName(inst.m_eType)) + " and a " +
                      TypeName(cls.m_eType));
            }
            m_vStack[static_cast<size_t>(iBase + AOf(i))].SetBool(InstanceOf(inst, cls));
            break;
        }
        case OP_TYPEOF:
        {
            LABEL(OP_TYPEOF);
            Value x = base[BOf(i)], out;
            TypeOf(x, out);
            m_vStack[static_cast<size_t>(iBase + AOf(i))] = std::move(out);
            break;
        }
        case OP_CLONE:
        {
            LABEL(OP_CLONE);
            Value x = base[BOf(i)], out;
            Clone(x, out);
            m_vStack[static_cast<size_t>(iBase + AOf(i))] = std::move(out);
            break;
        }
        case OP_JMP:
            LABEL(OP_JMP);
            // The offset counts from the instruction after the jump. A backward jump ticks, so a
            // loop with no calls in it still reaches Tick.
            pc += SBxOf(i);
            ci->m_pPc = pc;
            if (SBxOf(i) < 0)
            {
                Tick();
            }
            NEXT();
        case OP_JZ:
            LABEL(OP_JZ);
        case OP_JNZ:
            LABEL(OP_JNZ);
            // JZ jumps when register A is false, and JNZ when it is not. Like JMP, it ticks only
            // on a backward jump.
            if (base[AOf(i)].IsFalse() == (OpOf(i) == OP_JZ))
            {
                pc += SBxOf(i);
                ci->m_pPc = pc;
                if (SBxOf(i) < 0)
                {
                    Tick();
                }
            }
            NEXT();
        case OP_FOREACH:
        {
            LABEL(OP_FOREACH);
            bool bDone = false;
            // ForEach works on the iteration registers that start at A and sets bDone when nothing
            // is left. The loop then jumps by sBx past its body.
            ForEach(iBase + AOf(i), bDone);
            if (bDone)
            {
                pc += SBxOf(i);
                m_vCalls.back().m_pPc = pc;
            }
            break;
        }
        case OP_PUSHTRAP:
            LABEL(OP_PUSHTRAP);
            // Each trap records the call depth, a catch address counted from the next instruction,
            // and register A.
            m_vTraps.push_back({m_vCalls.size(), pc + SBxOf(i), AOf(i)});
            break;
        case OP_POPTRAP:
            LABEL(OP_POPTRAP);
            // Never below the traps of the frames further out.
            for (int n = 0; n < AOf(i) && static_cast<int>(m_vTraps.size()) > ci->m_iTraps; ++n)
            {
                // Pops up to A traps, stopping early once only the traps of outer frames are left.
                m_vTraps.pop_back();
            }
            break;
        case OP_THROW:
        {
            LABEL(OP_THROW);
            Value err = base[AOf(i)];
            ThrowValue(err);
        }
        case OP_CLASS:
        {
            LABEL(OP_CLASS);
            CClass* pBase = nullptr;
            // kNoReg in B means no base class, and in C it means no attributes.
            if (BOf(i) != kNoReg)
            {
                const Value& b = base[BOf(i)];
                if (b.m_eType != EType::Class)
                {
                    Throw(std::string("trying to inherit from a ") + TypeName(b.m_eType));
                }
                pBase = b.Cls();
            }
            Value cls(new CClass(m_pState, pBase));
            if (COf(i) != kNoReg)
            {
                cls.Cls()->m_Attrs = base[COf(i)];
            }
            // A base class with an eMetaInherited metamethod has it called with the new class as
            // 'this' and the attributes as the only argument. Its result is discarded.
            if (pBase && !pBase->m_aMeta[eMetaInherited].IsNull())
            {
                Value meta = pBase->m_aMeta[eMetaInherited], attrs = cls.Cls()->m_Attrs, ignored;
                CallValue(meta, cls, &attrs, 1, ignored);
            }
            m_vStack[static_cast<size_t>(iBase + AOf(i))] = std::move(cls);
            break;
        }
        case OP_NEWMEMBER:
        {
            LABEL(OP_NEWMEMBER);
            // The key is in register B and the value in B+1. Flag bit 1 adds attributes from B+2,
            // and flag bit 0 is passed on to NewMember.
            Value cls = base[AOf(i)], key = base[BOf(i)], val = base[BOf(i) + 1];
            Value attrs = (FlagsOf(i) & 2) ? base[BOf(i) + 2] : Value();
            if (cls.m_eType != EType::Class)
            {
                Throw("new member of a value that is not a class");
            }
            NewMember(cls.Cls(), key, val, attrs, (FlagsOf(i) & 1) != 0, true);
            break;
        }
        case OP_CLOSE:
            LABEL(OP_CLOSE);
            // Closes every open outer at or above register A of this frame.
            CloseOuters(iBase + AOf(i));
            NEXT();
        case OP_LOADROOT:
            LABEL(OP_LOADROOT);
            // The closure's own root when it has one, and the VM root table otherwise.
            base[AOf(i)] = pClosure->m_Root.IsNull() ? m_RootTable : pClosure->m_Root;
            NEXT();
        case OP_GETBASE:
            LABEL(OP_GETBASE);
            base[AOf(i)] = pClosure->m_Base;
            NEXT();
        default:
            // The compiler emits only the opcodes above; telling the optimiser so drops the range check.
            __builtin_unreachable();
        }
        // Only instructions that may have called out get here ("continue" skips this).
        ci = &m_vCalls.back();
        // After a call out, only ci and the base are refreshed here. Instructions that change the
        // running function have already called reload themselves.
        iBase = ci->m_iBase;
        base = m_vStack.data() + iBase;
        // A call out that turned the debug hook on or off ends this loop, so Run continues in the
        // matching one from the saved pc.
        if (m_bHooked != kHooked)
        {
            return true;
        }
    // Only the hooked loop and the switch-only build come back here for every instruction.
    next:
        // Marks the label as possibly unused, since in the unhooked threaded build no NEXT jumps
        // to it.
        __attribute__((unused));
    }
}

#undef NEXT
#undef LABEL
#undef SQ_THREADED_DISPATCH

} // namespace Sq
