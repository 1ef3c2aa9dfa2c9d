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

    void U8(uint8_t u) { m_Out += static_cast<char>(u); }
    void U16(uint16_t u)
    {
        U8(static_cast<uint8_t>(u));
        U8(static_cast<uint8_t>(u >> 8));
    }
    void U32(uint32_t u)
    {
        for (int i = 0; i < 4; ++i)
        {
            U8(static_cast<uint8_t>(u >> (8 * i)));
        }
    }
    void U64(uint64_t u)
    {
        for (int i = 0; i < 8; ++i)
        {
            U8(static_cast<uint8_t>(u >> (8 * i)));
        }
    }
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
    uint8_t U8() { return static_cast<uint8_t>(*Take(1)); }
    uint16_t U16()
    {
        const char* p = Take(2);
        return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
    }
    uint32_t U32()
    {
        const char* p = Take(4);
        uint32_t u = 0;
        for (int i = 3; i >= 0; --i)
        {
            u = (u << 8) | static_cast<uint8_t>(p[i]);
        }
        return u;
    }
    uint64_t U64()
    {
        const char* p = Take(8);
        uint64_t u = 0;
        for (int i = 7; i >= 0; --i)
        {
            u = (u << 8) | static_cast<uint8_t>(p[i]);
        }
        return u;
    }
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

// The checks of one instruction's operands against its function: registers inside the frame, constants, outers and
// nested functions that exist, the types of constants that name slots, and jumps that land on an instruction.
class CChecker
{
public:
    explicit CChecker(const CFuncProto* p)
        : m_p(p), m_iSize(static_cast<int>(p->m_vCode.size())), m_iStack(p->m_iStackSize)
    {
    }

    void Check() const
    {
        for (int iPc = 0; iPc < m_iSize; ++iPc)
        {
            CheckAt(iPc);
        }
    }

private:
    [[noreturn]] void Fail(int iPc, const char* szWhy) const
    {
        Bad("instruction " + std::to_string(iPc) + ": " + szWhy);
    }
    void Reg(int iPc, int r) const
    {
        if (r < 0 || r >= m_iStack)
        {
            Fail(iPc, "register out of range");
        }
    }
    void RK(int iPc, uint16_t u) const
    {
        if (u & kConstBit)
        {
            if ((u & 0x7FFF) >= m_p->m_vConsts.size())
            {
                Fail(iPc, "constant out of range");
            }
            return;
        }
        Reg(iPc, u);
    }
    void NameConst(int iPc, uint32_t u) const
    {
        if (u >= m_p->m_vConsts.size() || !m_p->m_vConsts[u].IsString())
        {
            Fail(iPc, "a name constant is out of range or not a string");
        }
    }
    void Target(int iPc, int64_t iTarget) const
    {
        if (iTarget < 0 || iTarget >= m_iSize)
        {
            Fail(iPc, "jump out of the function");
        }
    }
    void CheckAt(int iPc) const
    {
        const Instr& i = m_p->m_vCode[static_cast<size_t>(iPc)];
        bool bFallsThrough = true;
        switch (i.m_uOp)
        {
        case OP_LOADNULL:
            if (i.m_uA + i.m_uB > m_iStack)
            {
                Fail(iPc, "register out of range");
            }
            break;
        case OP_LOADK:
            Reg(iPc, i.m_uA);
            if (i.m_uBx >= m_p->m_vConsts.size())
            {
                Fail(iPc, "constant out of range");
            }
            break;
        case OP_LOADINT:
        case OP_LOADBOOL:
        case OP_NEWTABLE:
        case OP_NEWARRAY:
        case OP_GETBASE:
        case OP_LOADROOT:
            Reg(iPc, i.m_uA);
            break;
        case OP_MOVE:
        case OP_RESUME:
        case OP_UNM:
        case OP_NOT:
        case OP_BNOT:
        case OP_TYPEOF:
        case OP_CLONE:
        case OP_INCR:
            Reg(iPc, i.m_uA);
            Reg(iPc, i.m_uB);
            break;
        case OP_GETOUTER:
            Reg(iPc, i.m_uA);
            if (i.m_uB >= m_p->m_vOuters.size())
            {
                Fail(iPc, "outer out of range");
            }
            break;
        case OP_SETOUTER:
            Reg(iPc, i.m_uB);
            if (i.m_uA >= m_p->m_vOuters.size())
            {
                Fail(iPc, "outer out of range");
            }
            break;
        case OP_APPEND:
            Reg(iPc, i.m_uA);
            RK(iPc, i.m_uB);
            break;
        case OP_GET:
        case OP_DELETE:
            Reg(iPc, i.m_uA);
            Reg(iPc, i.m_uB);
            RK(iPc, i.m_uC);
            break;
        case OP_SET:
        case OP_NEWSLOT:
            Reg(iPc, i.m_uA);
            RK(iPc, i.m_uB);
            RK(iPc, i.m_uC);
            break;
        case OP_PREPNAME:
            Reg(iPc, i.m_uA + 1);
            [[fallthrough]];
        case OP_GETNAME:
        case OP_SETNAME:
        case OP_NEWSLOTNAME:
        case OP_GETROOT:
        case OP_SETROOT:
        case OP_NEWSLOTROOT:
            Reg(iPc, i.m_uA);
            NameConst(iPc, i.m_uBx);
            break;
        case OP_PREPCALL:
            Reg(iPc, i.m_uA);
            Reg(iPc, i.m_uA + 1);
            Reg(iPc, i.m_uB);
            RK(iPc, i.m_uC);
            break;
        case OP_CALL:
            // The function in B, 'this' and the arguments in the C registers after it.
            Reg(iPc, i.m_uA);
            Reg(iPc, i.m_uB + i.m_uC);
            if (i.m_uC < 1)
            {
                Fail(iPc, "a call without 'this'");
            }
            break;
        case OP_CLOSURE:
        {
            Reg(iPc, i.m_uA + i.m_uC);
            if (i.m_uB >= m_p->m_vProtos.size())
            {
                Fail(iPc, "function out of range");
            }
            if (m_p->m_vProtos[i.m_uB].Proto()->m_iDefaults != i.m_uC)
            {
                Fail(iPc, "default parameter count differs from the function's");
            }
            break;
        }
        case OP_RETURN:
        case OP_THROW:
            Reg(iPc, i.m_uA);
            bFallsThrough = false;
            break;
        case OP_YIELD:
            Reg(iPc, i.m_uA);
            break;
        case OP_ADD:
        case OP_SUB:
        case OP_MUL:
        case OP_DIV:
        case OP_MOD:
        case OP_BAND:
        case OP_BOR:
        case OP_BXOR:
        case OP_SHL:
        case OP_SHR:
        case OP_USHR:
        case OP_EQ:
        case OP_LT:
        case OP_CMP3:
        case OP_IN:
            Reg(iPc, i.m_uA);
            RK(iPc, i.m_uB);
            RK(iPc, i.m_uC);
            break;
        case OP_CMPJMP:
        {
            // The word after it is the jump taken on the test's outcome; it falls through past that word.
            RK(iPc, i.m_uB);
            RK(iPc, i.m_uC);
            if (iPc + 1 >= m_iSize || m_p->m_vCode[static_cast<size_t>(iPc) + 1].m_uOp != OP_JMP)
            {
                Fail(iPc, "a compare-and-jump without its jump");
            }
            const Instr& jump = m_p->m_vCode[static_cast<size_t>(iPc) + 1];
            Target(iPc, int64_t(iPc) + 2 + jump.m_iSBx);
            Target(iPc, int64_t(iPc) + 2);
            bFallsThrough = false;
            break;
        }
        case OP_INSTANCEOF:
            Reg(iPc, i.m_uA);
            Reg(iPc, i.m_uB);
            Reg(iPc, i.m_uC);
            break;
        case OP_JMP:
            Target(iPc, int64_t(iPc) + 1 + i.m_iSBx);
            bFallsThrough = false;
            break;
        case OP_JZ:
        case OP_JNZ:
            Reg(iPc, i.m_uA);
            Target(iPc, int64_t(iPc) + 1 + i.m_iSBx);
            break;
        case OP_FOREACH:
            // Container, iterator, key and value registers.
            Reg(iPc, i.m_uA + 3);
            Target(iPc, int64_t(iPc) + 1 + i.m_iSBx);
            break;
        case OP_PUSHTRAP:
            Reg(iPc, i.m_uA);
            Target(iPc, int64_t(iPc) + 1 + i.m_iSBx);
            break;
        case OP_POPTRAP:
            break;
        case OP_CLASS:
            Reg(iPc, i.m_uA);
            if (i.m_uB != kNoReg)
            {
                Reg(iPc, i.m_uB);
            }
            if (i.m_uC != kNoReg)
            {
                Reg(iPc, i.m_uC);
            }
            break;
        case OP_NEWMEMBER:
            Reg(iPc, i.m_uA);
            Reg(iPc, i.m_uB + ((i.m_uFlags & 2) ? 2 : 1));
            break;
        case OP_CLOSE:
            if (i.m_uA > m_iStack)
            {
                Fail(iPc, "register out of range");
            }
            break;
        default:
            Fail(iPc, "unknown opcode");
        }
        if (bFallsThrough && iPc + 1 >= m_iSize)
        {
            Fail(iPc, "the function runs past its end");
        }
    }

    const CFuncProto* m_p;
    int m_iSize;
    int m_iStack;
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
    if (!pClosure->m_vOuters.empty())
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
        outClosure = Value(new CClosure(pState, proto));
        return true;
    }
    catch (const BadFile& bad)
    {
        error = "invalid bytecode: " + bad.m_sWhy;
        return false;
    }
}

} // namespace Sq
