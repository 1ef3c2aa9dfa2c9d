// Saving compiled functions and loading them back, with the checks that make a loaded function as safe to run as a
// compiled one.
//
// Layout (little-endian): the magic, a u32 version, then one function:
//   name, source (values), i32 params, i32 defaults, u8 varargs, u8 generator, i32 stack size,
//   u32 n + n values (constants), u32 n + n instructions (u8 op, u8 flags, u16 A, u32 Bx),
//   u32 n + n i32 (line of each instruction), u32 n + n outers (u8 from a parent local, u16 index, value name),
//   u32 n + n locals (value name, i32 register, i32 start pc, i32 end pc), u32 n + n functions (nested the same way).
// A value is a u8 type and its payload: null none, integer i64, float u32 bits, bool u8, string u32 length + bytes.
#include "SqBytecode.h"

#include "SqOpcodes.h"
#include "SqStack.h"

#include <cstring>

namespace Sq
{

namespace
{
constexpr uint8_t kNull = 0, kInteger = 1, kFloat = 2, kBool = 3, kString = 4;
// Registers are 16-bit operands and the compiler stays below this many in a function.
constexpr int kMaxStackSize = 0x7FFF;

// ---- writing ----

class CWriter
{
public:
    explicit CWriter(std::string& out) : m_Out(out) {}

    // An unsigned integer, least significant byte first.
    template <class T> void Little(T u)
    {
        for (size_t i = 0; i < sizeof(T); ++i)
        {
            m_Out += static_cast<char>(static_cast<uint8_t>(static_cast<uint64_t>(u) >> (8 * i)));
        }
    }
    void U8(uint8_t u) { Little(u); }
    void U16(uint16_t u) { Little(u); }
    void U32(uint32_t u) { Little(u); }
    void U64(uint64_t u) { Little(u); }
    void I32(int i) { U32(static_cast<uint32_t>(i)); }
    void Count(size_t u) { U32(static_cast<uint32_t>(u)); }

    bool Val(const Value& v, std::string& error)
    {
        switch (v.m_eType)
        {
        case EType::Null:
            U8(kNull);
            return true;
        case EType::Integer:
            U8(kInteger);
            U64(static_cast<uint64_t>(v.m_i));
            return true;
        case EType::Float:
        {
            uint32_t uBits;
            std::memcpy(&uBits, &v.m_f, sizeof(uBits));
            U8(kFloat);
            U32(uBits);
            return true;
        }
        case EType::Bool:
            U8(kBool);
            U8(v.m_b ? 1 : 0);
            return true;
        case EType::String:
            U8(kString);
            Count(v.Str()->m_uLength);
            m_Out.append(v.Str()->View());
            return true;
        default:
            error = std::string("cannot save a constant of type ") + TypeName(v.m_eType);
            return false;
        }
    }

    bool Proto(const CFuncProto* p, std::string& error)
    {
        if (!Val(p->m_Name, error) || !Val(p->m_Source, error))
        {
            return false;
        }
        I32(p->m_iParams);
        I32(p->m_iDefaults);
        U8(p->m_bVarargs ? 1 : 0);
        U8(p->m_bGenerator ? 1 : 0);
        I32(p->m_iStackSize);
        Count(p->m_vConsts.size());
        for (const Value& k : p->m_vConsts)
        {
            if (!Val(k, error))
            {
                return false;
            }
        }
        Count(p->m_vCode.size());
        for (const Instr& i : p->m_vCode)
        {
            U8(i.m_uOp);
            U8(i.m_uFlags);
            U16(i.m_uA);
            U32(i.m_uBx);
        }
        Count(p->m_vLines.size());
        for (int iLine : p->m_vLines)
        {
            I32(iLine);
        }
        Count(p->m_vOuters.size());
        for (const OuterDesc& o : p->m_vOuters)
        {
            U8(o.m_bFromParentLocal ? 1 : 0);
            U16(o.m_uIndex);
            if (!Val(o.m_Name, error))
            {
                return false;
            }
        }
        Count(p->m_vLocals.size());
        for (const LocalInfo& l : p->m_vLocals)
        {
            if (!Val(l.m_Name, error))
            {
                return false;
            }
            I32(l.m_iReg);
            I32(l.m_iStartPc);
            I32(l.m_iEndPc);
        }
        Count(p->m_vProtos.size());
        for (const Value& child : p->m_vProtos)
        {
            if (!Proto(child.Proto(), error))
            {
                return false;
            }
        }
        return true;
    }

private:
    std::string& m_Out;
};

// ---- reading ----

struct BadFile
{
    std::string m_sWhy;
};

[[noreturn]] void Bad(const std::string& why)
{
    throw BadFile{why};
}

class CReader
{
public:
    CReader(CState* pState, std::string_view data) : m_pState(pState), m_Data(data) {}

    size_t Left() const { return m_Data.size() - m_uPos; }
    const char* Take(size_t u)
    {
        if (u > Left())
        {
            Bad("the file ends too early");
        }
        const char* p = m_Data.data() + m_uPos;
        m_uPos += u;
        return p;
    }
    // An unsigned integer, least significant byte first.
    template <class T> T Little()
    {
        const char* p = Take(sizeof(T));
        uint64_t u = 0;
        for (size_t i = sizeof(T); i-- > 0;)
        {
            u = (u << 8) | static_cast<uint8_t>(p[i]);
        }
        return static_cast<T>(u);
    }
    uint8_t U8() { return Little<uint8_t>(); }
    uint16_t U16() { return Little<uint16_t>(); }
    uint32_t U32() { return Little<uint32_t>(); }
    uint64_t U64() { return Little<uint64_t>(); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    // A count of items of at least uMinSize bytes each: never more than what is left of the file could hold.
    size_t Count(size_t uMinSize, const char* szWhat)
    {
        size_t u = U32();
        if (u > Left() / uMinSize)
        {
            Bad(std::string("bad number of ") + szWhat);
        }
        return u;
    }

    Value Val()
    {
        switch (U8())
        {
        case kNull:
            return Value();
        case kInteger:
            return Value::FromInt(static_cast<Int>(U64()));
        case kFloat:
        {
            uint32_t uBits = U32();
            Float f;
            std::memcpy(&f, &uBits, sizeof(f));
            return Value::FromFloat(f);
        }
        case kBool:
        {
            uint8_t u = U8();
            if (u > 1)
            {
                Bad("bad boolean");
            }
            return Value::FromBool(u != 0);
        }
        case kString:
        {
            size_t u = Count(1, "string bytes");
            return m_pState->NewString(std::string_view(Take(u), u));
        }
        default:
            Bad("bad value type");
        }
    }
    Value NameVal()
    {
        Value v = Val();
        if (!v.IsNull() && !v.IsString())
        {
            Bad("a name is neither a string nor null");
        }
        return v;
    }

    Value Proto(const CFuncProto* pParent, int iDepth);

private:
    CState* m_pState;
    std::string_view m_Data;
    size_t m_uPos = 0;
};

// What an operand field of an instruction names.
enum class EOperand : uint8_t
{
    None,
    Reg,    // a register of the frame
    RK,     // a register, or a constant with the top bit set
    Const,  // a constant (Bx)
    Name,   // a string constant naming a slot (Bx)
    Outer,  // a captured variable of the function
    Proto,  // a function nested in this one
    OptReg, // a register, or kNoReg for none
    Jump,   // an offset from the next instruction (sBx)
    // A forward jump: where a foreach ends or a trap catches. Only backward jumps count against the instruction
    // budget, so a backward one here could loop forever.
    Forward,
};

struct Shape
{
    EOperand m_eA = EOperand::None;
    EOperand m_eB = EOperand::None; // Bx or sBx when the instruction has one
    EOperand m_eC = EOperand::None;
    // Registers after A the instruction also uses (its 'this', a foreach's iterator, key and value).
    uint8_t m_uSpanA = 0;
    bool m_bFallsThrough = true;
};

// The operands of every opcode, in opcode order; relations between fields are checked in CheckRelations.
constexpr Shape MakeShape(EOperand a, EOperand b = EOperand::None, EOperand c = EOperand::None, uint8_t uSpanA = 0,
                          bool bFallsThrough = true)
{
    return Shape{a, b, c, uSpanA, bFallsThrough};
}
constexpr EOperand R = EOperand::Reg, X = EOperand::RK, N = EOperand::None;
const Shape kShapes[] = {
    MakeShape(N),                                     // LOADNULL: A..A+B-1, see CheckRelations
    MakeShape(R, EOperand::Const),                    // LOADK
    MakeShape(R),                                     // LOADINT
    MakeShape(R),                                     // LOADBOOL
    MakeShape(R, R),                                  // MOVE
    MakeShape(R, EOperand::Outer),                    // GETOUTER
    MakeShape(EOperand::Outer, R),                    // SETOUTER
    MakeShape(R),                                     // NEWTABLE
    MakeShape(R),                                     // NEWARRAY
    MakeShape(R, X),                                  // APPEND
    MakeShape(R, R, X),                               // GET
    MakeShape(R, X, X),                               // SET
    MakeShape(R, X, X),                               // NEWSLOT
    MakeShape(R, R, X),                               // DELETE
    MakeShape(R, EOperand::Name),                     // GETNAME
    MakeShape(R, EOperand::Name),                     // SETNAME
    MakeShape(R, EOperand::Name),                     // NEWSLOTNAME
    MakeShape(R, EOperand::Name),                     // GETROOT
    MakeShape(R, EOperand::Name),                     // SETROOT
    MakeShape(R, EOperand::Name),                     // NEWSLOTROOT
    MakeShape(R, R, X, 1),                            // PREPCALL
    MakeShape(R, R),                                  // CALL: B+C, see CheckRelations
    MakeShape(R, EOperand::Proto),                    // CLOSURE: A+C, see CheckRelations
    MakeShape(R, N, N, 0, false),                     // RETURN
    MakeShape(R),                                     // YIELD
    MakeShape(R, R),                                  // RESUME
    MakeShape(R, X, X),                               // ADD
    MakeShape(R, X, X),                               // SUB
    MakeShape(R, X, X),                               // MUL
    MakeShape(R, X, X),                               // DIV
    MakeShape(R, X, X),                               // MOD
    MakeShape(R, X, X),                               // BAND
    MakeShape(R, X, X),                               // BOR
    MakeShape(R, X, X),                               // BXOR
    MakeShape(R, X, X),                               // SHL
    MakeShape(R, X, X),                               // SHR
    MakeShape(R, X, X),                               // USHR
    MakeShape(R, R),                                  // UNM
    MakeShape(R, R),                                  // NOT
    MakeShape(R, R),                                  // BNOT
    MakeShape(R, X, X),                               // EQ
    MakeShape(R, X, X),                               // LT
    MakeShape(R, X, X),                               // CMP3
    MakeShape(N, X, X, 0, false),                     // CMPJMP: its jump, see CheckRelations
    MakeShape(R, X, X),                               // IN
    MakeShape(R, R, R),                               // INSTANCEOF
    MakeShape(R, R),                                  // TYPEOF
    MakeShape(R, R),                                  // CLONE
    MakeShape(N, EOperand::Jump, N, 0, false),        // JMP
    MakeShape(R, EOperand::Jump),                     // JZ
    MakeShape(R, EOperand::Jump),                     // JNZ
    MakeShape(R, EOperand::Forward, N, 3),            // FOREACH
    MakeShape(R, EOperand::Forward),                  // PUSHTRAP
    MakeShape(N),                                     // POPTRAP
    MakeShape(R, N, N, 0, false),                     // THROW
    MakeShape(R, EOperand::OptReg, EOperand::OptReg), // CLASS
    MakeShape(R, R),                                  // NEWMEMBER: B+1 and B+2, see CheckRelations
    MakeShape(N),                                     // CLOSE: A may be the frame's size
    MakeShape(R),                                     // GETBASE
    MakeShape(R, R),                                  // INCR
    MakeShape(R),                                     // LOADROOT
    MakeShape(R, EOperand::Name, N, 1),               // PREPNAME
};
static_assert(sizeof(kShapes) / sizeof(kShapes[0]) == OP_COUNT);

// The checks of one function's instructions against it: registers inside the frame, constants, outers and nested
// functions that exist, the types of constants that name slots, and jumps that land on an instruction.
class CChecker
{
public:
    explicit CChecker(const CFuncProto* p)
        : m_p(p), m_iSize(static_cast<int>(p->m_vCode.size())), m_iStack(p->m_iStackSize)
    {
    }

    void Check()
    {
        for (m_iPc = 0; m_iPc < m_iSize; ++m_iPc)
        {
            const Instr& i = m_p->m_vCode[static_cast<size_t>(m_iPc)];
            if (i.m_uOp >= OP_COUNT)
            {
                Fail("unknown opcode");
            }
            const Shape& shape = kShapes[i.m_uOp];
            Operand(shape.m_eA, i.m_uA);
            if (shape.m_eA == EOperand::Reg)
            {
                Reg(i.m_uA + shape.m_uSpanA);
            }
            bool bWide = shape.m_eB == EOperand::Const || shape.m_eB == EOperand::Name ||
                         shape.m_eB == EOperand::Jump || shape.m_eB == EOperand::Forward;
            Operand(shape.m_eB, bWide ? static_cast<int64_t>(i.m_uBx) : i.m_uB);
            if (!bWide)
            {
                Operand(shape.m_eC, i.m_uC);
            }
            CheckRelations(i);
            if (shape.m_bFallsThrough && m_iPc + 1 >= m_iSize)
            {
                Fail("the function runs past its end");
            }
        }
    }

private:
    [[noreturn]] void Fail(const char* szWhy) const { Bad("instruction " + std::to_string(m_iPc) + ": " + szWhy); }
    void Reg(int64_t r) const
    {
        if (r < 0 || r >= m_iStack)
        {
            Fail("register out of range");
        }
    }
    void Below(uint64_t u, size_t uCount, const char* szWhy) const
    {
        if (u >= uCount)
        {
            Fail(szWhy);
        }
    }
    void Target(int64_t iOffset, bool bForward) const
    {
        int64_t iTarget = m_iPc + 1 + iOffset;
        if (iTarget < (bForward ? m_iPc + 1 : 0) || iTarget >= m_iSize)
        {
            Fail("jump out of the function");
        }
    }
    void Operand(EOperand e, int64_t u) const
    {
        switch (e)
        {
        case EOperand::None:
            return;
        case EOperand::Reg:
            return Reg(u);
        case EOperand::RK:
            return (u & kConstBit) ? Below(u & 0x7FFF, m_p->m_vConsts.size(), "constant out of range") : Reg(u);
        case EOperand::Const:
            return Below(static_cast<uint64_t>(u), m_p->m_vConsts.size(), "constant out of range");
        case EOperand::Name:
            Below(static_cast<uint64_t>(u), m_p->m_vConsts.size(), "constant out of range");
            if (!m_p->m_vConsts[static_cast<size_t>(u)].IsString())
            {
                Fail("a name constant is not a string");
            }
            return;
        case EOperand::Outer:
            return Below(static_cast<uint64_t>(u), m_p->m_vOuters.size(), "outer out of range");
        case EOperand::Proto:
            return Below(static_cast<uint64_t>(u), m_p->m_vProtos.size(), "function out of range");
        case EOperand::OptReg:
            return u == kNoReg ? void() : Reg(u);
        case EOperand::Jump:
        case EOperand::Forward:
            return Target(static_cast<int32_t>(static_cast<uint32_t>(u)), e == EOperand::Forward);
        }
    }
    // What one field's kind cannot say: ranges of registers that another field sizes, and the jump word of a
    // compare-and-jump.
    void CheckRelations(const Instr& i) const
    {
        switch (i.m_uOp)
        {
        case OP_LOADNULL:
            if (i.m_uA + i.m_uB > m_iStack)
            {
                Fail("register out of range");
            }
            break;
        case OP_CALL:
            // The function in B, then 'this' and the arguments: C values.
            Reg(i.m_uB + i.m_uC);
            if (i.m_uC < 1)
            {
                Fail("a call without 'this'");
            }
            break;
        case OP_CLOSURE:
            Reg(i.m_uA + i.m_uC);
            if (m_p->m_vProtos[i.m_uB].Proto()->m_iDefaults != i.m_uC)
            {
                Fail("default parameter count differs from the function's");
            }
            break;
        case OP_CMPJMP:
            // The word after it is the jump taken on the test's outcome; otherwise it goes on past that word.
            if (m_iPc + 2 >= m_iSize || m_p->m_vCode[static_cast<size_t>(m_iPc) + 1].m_uOp != OP_JMP)
            {
                Fail("a compare-and-jump without its jump");
            }
            break;
        case OP_NEWMEMBER:
            Reg(i.m_uB + ((i.m_uFlags & 2) ? 2 : 1));
            break;
        case OP_CLOSE:
            if (i.m_uA > m_iStack)
            {
                Fail("register out of range");
            }
            break;
        default:
            break;
        }
    }

    const CFuncProto* m_p;
    int m_iSize;
    int m_iStack;
    int m_iPc = 0;
};

Value CReader::Proto(const CFuncProto* pParent, int iDepth)
{
    if (iDepth > kMaxBytecodeNesting || StackNearlyFull())
    {
        Bad("functions nested too deep");
    }
    Value proto(new CFuncProto(m_pState));
    CFuncProto* p = proto.Proto();
    p->m_Name = NameVal();
    p->m_Source = NameVal();
    p->m_iParams = I32();
    p->m_iDefaults = I32();
    uint8_t uVarargs = U8(), uGenerator = U8();
    if (uVarargs > 1 || uGenerator > 1)
    {
        Bad("bad function flags");
    }
    p->m_bVarargs = uVarargs != 0;
    p->m_bGenerator = uGenerator != 0;
    p->m_iStackSize = I32();
    // 'this' and the parameters (and the array of the extra arguments) are the first registers.
    if (p->m_iParams < 1 || p->m_iStackSize > kMaxStackSize ||
        p->m_iStackSize < p->m_iParams + (p->m_bVarargs ? 1 : 0) || p->m_iDefaults < 0 ||
        p->m_iDefaults > p->m_iParams - 1)
    {
        Bad("bad parameter or register counts");
    }
    if (!pParent && p->m_iDefaults != 0)
    {
        Bad("the outermost function has default parameter values");
    }
    size_t n = Count(1, "constants");
    p->m_vConsts.reserve(n);
    for (size_t u = 0; u < n; ++u)
    {
        p->m_vConsts.push_back(Val());
    }
    n = Count(8, "instructions");
    if (n == 0)
    {
        Bad("a function without code");
    }
    p->m_vCode.resize(n);
    for (Instr& i : p->m_vCode)
    {
        i.m_uOp = U8();
        i.m_uFlags = U8();
        i.m_uA = U16();
        i.m_uBx = U32();
    }
    n = Count(4, "lines");
    p->m_vLines.resize(n);
    for (int& iLine : p->m_vLines)
    {
        iLine = I32();
    }
    n = Count(4, "outers");
    p->m_vOuters.resize(n);
    for (OuterDesc& o : p->m_vOuters)
    {
        uint8_t uLocal = U8();
        if (uLocal > 1)
        {
            Bad("bad outer kind");
        }
        o.m_bFromParentLocal = uLocal != 0;
        o.m_uIndex = U16();
        o.m_Name = NameVal();
        // A captured variable is a register of the enclosing function or one of its own captured variables; the
        // outermost function captures nothing.
        if (!pParent ||
            (o.m_bFromParentLocal ? o.m_uIndex >= pParent->m_iStackSize : o.m_uIndex >= pParent->m_vOuters.size()))
        {
            Bad("outer out of range");
        }
    }
    n = Count(13, "locals");
    p->m_vLocals.resize(n);
    for (LocalInfo& l : p->m_vLocals)
    {
        l.m_Name = Val();
        if (!l.m_Name.IsString())
        {
            Bad("a local's name is not a string");
        }
        l.m_iReg = I32();
        l.m_iStartPc = I32();
        l.m_iEndPc = I32();
        if (l.m_iReg < 0 || l.m_iReg >= p->m_iStackSize)
        {
            Bad("a local's register is out of range");
        }
    }
    n = Count(1, "functions");
    if (n > 0xFFFF)
    {
        Bad("bad number of functions");
    }
    p->m_vProtos.reserve(n);
    for (size_t u = 0; u < n; ++u)
    {
        p->m_vProtos.push_back(Proto(p, iDepth + 1));
    }
    CChecker(p).Check();
    p->m_vCache.assign(p->m_vCode.size(), -1);
    return proto;
}
} // namespace

bool IsBytecode(std::string_view data)
{
    return data.size() >= kBytecodeMagicSize && data.substr(0, kBytecodeMagicSize) == kBytecodeMagic;
}

bool SaveClosure(const Value& closure, std::string& out, std::string& error)
{
    if (closure.m_eType != EType::Closure)
    {
        error = "only script closures can be saved";
        return false;
    }
    CClosure* pClosure = closure.Clo();
    if (pClosure->OuterCount() != 0)
    {
        error = "a closure that holds captured variables cannot be saved";
        return false;
    }
    if (!pClosure->m_vDefaults.empty() || pClosure->Proto()->m_iDefaults != 0)
    {
        error = "a closure that holds default parameter values cannot be saved";
        return false;
    }
    std::string data(kBytecodeMagic, kBytecodeMagicSize);
    CWriter writer(data);
    writer.U32(kBytecodeVersion);
    if (!writer.Proto(pClosure->Proto(), error))
    {
        return false;
    }
    out = std::move(data);
    return true;
}

bool LoadClosure(CState* pState, std::string_view data, Value& outClosure, std::string& error)
{
    if (!IsBytecode(data))
    {
        error = "not a bytecode file";
        return false;
    }
    try
    {
        CReader reader(pState, data.substr(kBytecodeMagicSize));
        if (reader.U32() != kBytecodeVersion)
        {
            Bad("unsupported bytecode version");
        }
        Value proto = reader.Proto(nullptr, 0);
        if (reader.Left() != 0)
        {
            Bad("extra bytes after the function");
        }
        outClosure = Value(CClosure::Create(pState, proto, 0));
        return true;
    }
    catch (const BadFile& bad)
    {
        error = "invalid bytecode: " + bad.m_sWhy;
        return false;
    }
}

} // namespace Sq
