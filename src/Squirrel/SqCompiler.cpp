/*
 * Compiles source text straight to register bytecode in one pass: a recursive-descent parser pulls
 * tokens from m_Lexer and emits instructions into the CFuncProto of the function being compiled,
 * with no syntax tree in between. Each function under compilation has a CFuncState, chained to the
 * enclosing one through m_pParent, which holds its named locals, its next free register, its open
 * loops and its count of open try blocks. A parsed operand lives in an Exp that says where its
 * value is (a constant, a local, an outer, a field, a global name, a pending comparison or a
 * register) and becomes instructions only when a consumer needs a register or an RK operand, which
 * lets constants fold and comparisons become compare-and-jump. Registers are handed out like a
 * stack: locals hold the lowest ones, temporaries sit above them, and statements drop their
 * temporaries by resetting m_iFreeReg to the number of locals. Errors are thrown from Fail and
 * caught in Compile.
 */
#include "SqCompiler.h"

#include "SqOpcodes.h"
#include "SqStack.h"
#include "SqState.h"

#include <algorithm>
#include <exception>

namespace Sq
{

namespace
{
// Comparison kinds carried in an Exp's m_iFlag and in the flags of LT, EQ and CMPJMP; ToReg sends
// the first four to LT and the last two to EQ.
enum ECmpKind
{
    eCmpLt = 0,
    eCmpLe = 1,
    eCmpGt = 2,
    eCmpGe = 3,
    eCmpEq = 4,
    eCmpNe = 5,
};
// Ceiling on registers in one function, kept below the 0x7FFF frame size that the bytecode loader
// accepts.
constexpr int kMaxRegs = 0x7F00;
// Each parenthesis takes two levels (expression and operand), so about 1200 parentheses nest.
constexpr int kMaxNesting = 2400;
} // namespace

// Bounds the recursion of the parser so hostile input cannot exhaust the C++ stack.
class CDepthGuard
{
public:
    // Counts one level for each Statement, Expression or Unary entered; past kMaxNesting, or when
    // the native stack is nearly used up, compilation stops with an error. Fail throws from inside
    // the constructor, so that guard's destructor never runs, which does not matter because
    // Compile abandons the whole compile.
    explicit CDepthGuard(CCompiler* pCompiler) : m_pCompiler(pCompiler)
    {
        if (++m_pCompiler->m_iDepth > kMaxNesting || StackNearlyFull())
        {
            m_pCompiler->Fail("nesting too deep");
        }
    }
    // Runs on normal exit and while unwinding from a deeper failure, so m_iDepth stays equal to
    // the number of live guards.
    ~CDepthGuard() { --m_pCompiler->m_iDepth; }
    CDepthGuard(const CDepthGuard&) = delete;
    CDepthGuard& operator=(const CDepthGuard&) = delete;

private:
    CCompiler* m_pCompiler;
};

// A named local in scope during parsing. Local i always lives in register i: 'this' is pushed as
// local 0 in register 0, and AddLocal gives every later local the register equal to the count
// before it.
struct LocalVar
{
    Value m_Name;
    int m_iReg;
    // Set by ResolveOuter when a nested function captures this local; LeaveBlock then emits CLOSE
    // for the block that declared it.
    bool m_bCaptured;
    // Index of this local's LocalInfo in the proto's m_vLocals, where LeaveBlock writes its end
    // pc.
    size_t m_uInfo;
};

// One open loop or switch, kept on CFuncState::m_vLoops while its body compiles.
struct LoopCtx
{
    // Pcs of the JMP instructions to patch when the loop closes: breaks go to the loop's end,
    // continues to the target CloseLoop is given.
    std::vector<int> m_vBreaks;
    std::vector<int> m_vContinues;
    // Locals in scope when the loop began; a break or continue emits CLOSE from the register of
    // the first local declared after that point.
    size_t m_uLocals;
    // Try blocks open when the loop began; a break or continue pops the ones opened since.
    int m_iTraps;
    // True for a switch, which takes break but is passed over when BreakContinue looks for a
    // continue target.
    bool m_bSwitch;
};

// Compile-time state of one function; the innermost is CCompiler::m_pFs and each links to its
// enclosing one, so name lookup can walk outward.
class CFuncState
{
public:
    CFuncState(CCompiler* pCompiler, CFuncState* pParent) : m_pParent(pParent)
    {
        // m_Proto holds the new proto as a Value, and FunctionLiteral copies that Value out before
        // deleting this state.
        m_pProto = new CFuncProto(pCompiler->m_pState);
        m_Proto = Value(m_pProto);
        m_pProto->m_Source = pCompiler->m_SourceName;
    }

    // Searches from the innermost local outward, so a later declaration shadows an earlier one of
    // the same name. Names match on the object (m_o), not by comparing text. Returns the index in
    // m_vLocals, which is also the register, or -1.
    int FindLocal(const Value& name) const
    {
        for (size_t i = m_vLocals.size(); i-- > 0;)
        {
            if (m_vLocals[i].m_Name.m_o == name.m_o)
            {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // Index of name among this function's outers, adding a descriptor the first time; -1 when no
    // enclosing function has it. An enclosing local is captured by register and an enclosing outer
    // by the parent's outer index, so a name several levels out adds an outer to every function in
    // between. Example: x in register 3 of a, used in c nested in b nested in a: b gets outer 0 =
    // {from parent local, 3} and c gets {not a local, 0}.
    int ResolveOuter(const Value& name)
    {
        auto& outers = m_pProto->m_vOuters;
        for (size_t i = 0; i < outers.size(); ++i)
        {
            if (outers[i].m_Name.m_o == name.m_o)
            {
                return static_cast<int>(i);
            }
        }
        // The outermost function has no outers; Identifier then tries the constant table and
        // global names.
        if (!m_pParent)
        {
            return -1;
        }
        int iLocal = m_pParent->FindLocal(name);
        OuterDesc desc;
        desc.m_Name = name;
        if (iLocal >= 0)
        {
            // Marks the parent's local, so the block that declares it emits CLOSE when it ends.
            m_pParent->m_vLocals[static_cast<size_t>(iLocal)].m_bCaptured = true;
            desc.m_bFromParentLocal = true;
            // The register fits 16 bits because registers stay below kMaxRegs.
            desc.m_uIndex = static_cast<uint16_t>(m_pParent->m_vLocals[static_cast<size_t>(iLocal)].m_iReg);
        }
        else
        {
            int iOuter = m_pParent->ResolveOuter(name);
            if (iOuter < 0)
            {
                return -1;
            }
            desc.m_uIndex = static_cast<uint16_t>(iOuter);
        }
        outers.push_back(desc);
        return static_cast<int>(outers.size() - 1);
    }

    CFuncState* m_pParent;
    CFuncProto* m_pProto;
    Value m_Proto;
    std::vector<LocalVar> m_vLocals;
    // Next free register; it starts at 1 because register 0 is 'this', which Compile and
    // FunctionLiteral push as local 0 without allocating.
    int m_iFreeReg = 1;
    // Innermost open loop last; break and continue search it from the back.
    std::vector<LoopCtx> m_vLoops;
    // Try blocks open at this point of the parse; ReturnStatement and BreakContinue read it.
    int m_iTraps = 0;
};

CCompiler::CCompiler(CState* pState, std::string_view source, std::string_view sourceName)
    : m_pState(pState), m_Lexer(source)
{
    // Made once; every proto takes it as its source and every error message starts with it.
    m_SourceName = pState->NewString(sourceName);
}

// Deletes the chain of function states, which still holds nested states when an exception stopped
// compiling inside a nested function; after a success only the outermost state is left.
CCompiler::~CCompiler()
{
    while (m_pFs)
    {
        CFuncState* pParent = m_pFs->m_pParent;
        delete m_pFs;
        m_pFs = pParent;
    }
}

// Compiles the whole source as the body of a varargs function named main whose only parameter is
// 'this' and whose extra arguments go to vargv. On success outProto holds it; on failure sError
// reads 'source:line:column: message' and iLine and iColumn hold the position.
bool CCompiler::Compile(Value& outProto, std::string& sError, int& iLine, int& iColumn)
{
    try
    {
        m_pFs = new CFuncState(this, nullptr);
        m_pFs->m_pProto->m_Name = m_pState->NewString("main");
        m_pFs->m_pProto->m_bVarargs = true;
        // 'this' is local 0 in register 0, pushed directly because m_iFreeReg starts at 1.
        m_pFs->m_vLocals.push_back({m_pState->m_StrThis, 0, false, 0});
        m_pFs->m_pProto->m_vLocals.push_back({m_pState->m_StrThis, 0, 0, 0});
        // AddLocal names register 1 vargv and AllocReg then reserves it, raising the stack size to
        // 2: the one parameter plus the extra register the loader requires of a varargs function.
        AddLocal(m_pState->m_StrVargv);
        AllocReg();
        m_pFs->m_pProto->m_iParams = 1;
        // Reads the first token; from here m_Lexer.m_iToken is the token not yet consumed.
        Next();
        while (m_Lexer.m_iToken != eTokEOF)
        {
            Statement();
        }
        // A closing RETURN with flags 0, carrying no value, so running off the end of the script
        // returns.
        Emit(OP_RETURN, 0, 0, 0, 0);
        // One m_vCache entry per instruction, each -1, as LoadClosure also sets it up.
        m_pFs->m_pProto->m_vCache.assign(m_pFs->m_pProto->m_vCode.size(), -1);
        outProto = m_pFs->m_Proto;
        // Locals still open at the end ('this', vargv and top-level locals, which no LeaveBlock
        // ends) have end pc 0 and get the end of the code.
        for (auto& local : outProto.Proto()->m_vLocals)
        {
            if (local.m_iEndPc == 0)
            {
                local.m_iEndPc = Here();
            }
        }
        return true;
    }
    catch (const CompileError& err)
    {
        // A CompileError carries the position of the token being looked at when Fail ran.
        iLine = err.m_iLine;
        iColumn = err.m_iColumn;
        sError = std::string(m_SourceName.Str()->View()) + ":" + std::to_string(iLine) + ":" + std::to_string(iColumn) +
                 ": " + err.m_sMessage;
    }
    catch (const LexError& err)
    {
        iLine = err.m_iLine;
        iColumn = err.m_iColumn;
        sError = std::string(m_SourceName.Str()->View()) + ":" + std::to_string(iLine) + ":" + std::to_string(iColumn) +
                 ": " + err.m_sMessage;
    }
    catch (const std::exception&)
    {
        // Any other std::exception, such as a failed allocation, is reported as out of memory at
        // the current token.
        iLine = m_Lexer.m_iTokLine;
        iColumn = m_Lexer.m_iTokColumn;
        sError = std::string(m_SourceName.Str()->View()) + ": out of memory";
    }
    return false;
}

void CCompiler::Fail(const std::string& message)
{
    // Always throws, so no caller continues after Fail; the half-built function states are freed
    // with the compiler.
    throw CompileError{message, m_Lexer.m_iTokLine, m_Lexer.m_iTokColumn};
}

void CCompiler::Next()
{
    // Keeps the line of the token being consumed; Emit stamps each instruction with it, so an
    // instruction carries the line of the last token read before it.
    m_iPrevLine = m_Lexer.m_iTokLine;
    m_Lexer.Next();
}

void CCompiler::Expect(int iToken)
{
    if (m_Lexer.m_iToken != iToken)
    {
        Fail("expected '" + CLexer::TokenText(iToken) + "'");
    }
    Next();
}

bool CCompiler::Accept(int iToken)
{
    if (m_Lexer.m_iToken != iToken)
    {
        return false;
    }
    Next();
    return true;
}

std::string CCompiler::ExpectIdentifier()
{
    if (m_Lexer.m_iToken != eTokIdentifier)
    {
        Fail("expected 'identifier'");
    }
    std::string s = m_Lexer.m_sText;
    Next();
    return s;
}

// A statement ends at ';', which is consumed, or before '}', end of input or a token on a new
// line, which are left for the next parse.
void CCompiler::EndOfStatement()
{
    if (Accept(';'))
    {
        return;
    }
    int t = m_Lexer.m_iToken;
    if (t == '}' || t == eTokEOF || m_Lexer.m_bNewLineBefore)
    {
        return;
    }
    Fail("end of statement expected (; or lf)");
}

// ---- emission ----

int CCompiler::Here() const
{
    // The pc the next emitted instruction gets; jump targets and local ranges are taken from it.
    return static_cast<int>(m_pFs->m_pProto->m_vCode.size());
}

// Appends one instruction and its line, keeping m_vCode and m_vLines the same length, and returns
// its pc. Operands are cut to 16 bits and flags to 8.
int CCompiler::Emit(uint8_t uOp, int iA, int iB, int iC, int iFlags)
{
    Instr ins;
    ins.m_uOp = uOp;
    ins.m_uFlags = static_cast<uint8_t>(iFlags);
    ins.m_uA = static_cast<uint16_t>(iA);
    ins.m_uB = static_cast<uint16_t>(iB);
    ins.m_uC = static_cast<uint16_t>(iC);
    m_pFs->m_pProto->m_vCode.push_back(ins);
    m_pFs->m_pProto->m_vLines.push_back(m_iPrevLine);
    return Here() - 1;
}

// Emits with B and C zero, then writes the 32-bit Bx of that instruction, which holds constant
// indices and jump offsets.
int CCompiler::EmitBx(uint8_t uOp, int iA, uint32_t uBx)
{
    int iPc = Emit(uOp, iA);
    m_pFs->m_pProto->m_vCode[static_cast<size_t>(iPc)].m_uBx = uBx;
    return iPc;
}

int CCompiler::EmitJump(uint8_t uOp, int iA)
{
    // A jump whose offset stays 0 until PatchJump or PatchHere sets it.
    return EmitBx(uOp, iA, 0);
}

void CCompiler::PatchJump(int iPc, int iTarget)
{
    // Offsets count from the instruction after the jump: a jump at pc 10 to pc 4 gets sBx = 4 - 11
    // = -7.
    m_pFs->m_pProto->m_vCode[static_cast<size_t>(iPc)].m_iSBx = iTarget - (iPc + 1);
}

void CCompiler::PatchHere(int iPc)
{
    PatchJump(iPc, Here());
}

// Returns the index of an existing constant RawSame to v, or appends v, so each distinct constant
// is stored once and repeated names share one index.
int CCompiler::AddConst(const Value& v)
{
    auto& consts = m_pFs->m_pProto->m_vConsts;
    for (size_t i = 0; i < consts.size(); ++i)
    {
        if (RawSame(consts[i], v))
        {
            return static_cast<int>(i);
        }
    }
    consts.push_back(v);
    return static_cast<int>(consts.size() - 1);
}

int CCompiler::StringConst(std::string_view s)
{
    return AddConst(m_pState->NewString(s));
}

// Number of named locals, which is also the lowest register above them, since local i lives in
// register i.
int CCompiler::ActiveRegs() const
{
    return static_cast<int>(m_pFs->m_vLocals.size());
}

// Takes the next register and raises the proto's m_iStackSize to cover it, so the frame size is
// the most registers ever in use at once. Fails once more than kMaxRegs would be in use.
int CCompiler::AllocReg()
{
    int r = m_pFs->m_iFreeReg++;
    if (m_pFs->m_iFreeReg > kMaxRegs)
    {
        Fail("too many local variables or temporaries");
    }
    if (m_pFs->m_iFreeReg > m_pFs->m_pProto->m_iStackSize)
    {
        m_pFs->m_pProto->m_iStackSize = m_pFs->m_iFreeReg;
    }
    return r;
}

void CCompiler::FreeReg(int iReg)
{
    // Releases only a temporary on top of the register stack; a local, or a register with others
    // above it, stays allocated until the statement resets m_iFreeReg.
    if (iReg >= ActiveRegs() && iReg == m_pFs->m_iFreeReg - 1)
    {
        --m_pFs->m_iFreeReg;
    }
}

// Releases the temporaries an Exp holds: the register of a Reg, or the object and key registers of
// a Field or Compare. Locals, outers, names and constants hold none.
void CCompiler::FreeExp(Exp& e)
{
    switch (e.m_eKind)
    {
    case EExp::Reg:
        FreeReg(e.m_iA);
        break;
    case EExp::Field:
    case EExp::Compare:
    {
        // Free the later operand first so the temporaries unwind in order.
        int a = (e.m_iA & kConstBit) ? -1 : e.m_iA;
        int b = (e.m_iB & kConstBit) ? -1 : e.m_iB;
        // Example: operands in registers 5 and 4 are freed 5 then 4, so both come off the stack;
        // freeing 4 first would leave 4 allocated, since it is not on top.
        if (a > b)
        {
            std::swap(a, b);
        }
        if (b >= 0)
        {
            FreeReg(b);
        }
        if (a >= 0)
        {
            FreeReg(a);
        }
        break;
    }
    default:
        break;
    }
}

// Resets every field of e, so no register, flag or base marker from its earlier use survives.
void CCompiler::SetExpConst(Exp& e, const Value& v)
{
    e = Exp();
    e.m_eKind = EExp::Const;
    e.m_Const = v;
}

// Emits the code that puts e's value into iReg and turns e into a Reg at iReg. It does not free
// e's own temporaries; callers free them first so the result can reuse them.
void CCompiler::ToReg(Exp& e, int iReg)
{
    switch (e.m_eKind)
    {
    case EExp::Void:
        // LOADNULL clears B registers from A; a void value needs one.
        Emit(OP_LOADNULL, iReg, 1);
        break;
    case EExp::Reg:
    case EExp::Local:
        if (e.m_iA != iReg)
        {
            Emit(OP_MOVE, iReg, e.m_iA);
        }
        break;
    case EExp::Outer:
        Emit(OP_GETOUTER, iReg, e.m_iA);
        break;
    case EExp::Field:
        Emit(OP_GET, iReg, e.m_iA, e.m_iB);
        break;
    case EExp::Name:
        EmitBx(OP_GETNAME, iReg, static_cast<uint32_t>(e.m_iA));
        break;
    case EExp::Root:
        EmitBx(OP_GETROOT, iReg, static_cast<uint32_t>(e.m_iA));
        break;
    case EExp::Compare:
        // EQ with flags 1 gives the negated test for !=; LT takes the kind 0 to 3 (<, <=, >, >=)
        // in its flags.
        if (e.m_iFlag >= eCmpEq)
        {
            Emit(OP_EQ, iReg, e.m_iA, e.m_iB, e.m_iFlag == eCmpNe ? 1 : 0);
        }
        else
        {
            Emit(OP_LT, iReg, e.m_iA, e.m_iB, e.m_iFlag);
        }
        break;
    case EExp::Const:
    {
        const Value& v = e.m_Const;
        if (v.IsNull())
        {
            Emit(OP_LOADNULL, iReg, 1);
        }
        else if (v.m_eType == EType::Bool)
        {
            Emit(OP_LOADBOOL, iReg, v.m_b ? 1 : 0);
        }
        else if (v.m_eType == EType::Integer && v.m_i >= INT32_MIN && v.m_i <= INT32_MAX)
        {
            int iPc = Emit(OP_LOADINT, iReg);
            m_pFs->m_pProto->m_vCode[static_cast<size_t>(iPc)].m_iSBx = static_cast<int32_t>(v.m_i);
        }
        else
        {
            EmitBx(OP_LOADK, iReg, static_cast<uint32_t>(AddConst(v)));
        }
        break;
    }
    }
    e = Exp();
    e.m_eKind = EExp::Reg;
    e.m_iA = iReg;
}

// Frees e's temporaries before allocating, so the result can land in one of them: a field of a
// temporary object in register 5 becomes GET 5, 5, key.
void CCompiler::ToNextReg(Exp& e)
{
    FreeExp(e);
    int r = AllocReg();
    ToReg(e, r);
}

// Puts e's value in exactly iReg and makes iReg the top register; locals, call arguments and
// default values use it to fill consecutive registers.
void CCompiler::ToRegAt(Exp& e, int iReg)
{
    ToNextReg(e);
    if (e.m_iA != iReg)
    {
        // A temporary that could not be released sits below: move the value into place.
        Emit(OP_MOVE, iReg, e.m_iA);
        e.m_iA = iReg;
    }
    // Drops anything above iReg; the next lines raise the frame size when iReg lies above the old
    // top.
    m_pFs->m_iFreeReg = iReg + 1;
    if (m_pFs->m_iFreeReg > m_pFs->m_pProto->m_iStackSize)
    {
        m_pFs->m_pProto->m_iStackSize = m_pFs->m_iFreeReg;
    }
}

// A register holding e's value. A local or register is used as it is, with no copy, so the caller
// must not write into it.
int CCompiler::ToAnyReg(Exp& e)
{
    if (e.m_eKind == EExp::Reg || e.m_eKind == EExp::Local)
    {
        return e.m_iA;
    }
    ToNextReg(e);
    return e.m_iA;
}

// Like ToAnyReg, but always a register above the locals that the caller may overwrite; a local's
// value is copied.
void CCompiler::ToTemp(Exp& e)
{
    if (e.m_eKind == EExp::Reg && e.m_iA >= ActiveRegs())
    {
        return;
    }
    ToNextReg(e);
}

// An RK operand: for any constant but null or bool, its constant index with kConstBit set, as long
// as the index is below 0x7FFF, the mask the loader decodes; everything else goes to a register.
int CCompiler::ToRK(Exp& e)
{
    if (e.m_eKind == EExp::Const && !e.m_Const.IsNull() && e.m_Const.m_eType != EType::Bool)
    {
        int k = AddConst(e.m_Const);
        if (k < 0x7FFF)
        {
            return k | kConstBit;
        }
    }
    return ToAnyReg(e);
}

// Declares name in register ActiveRegs(); the caller must already have put its value there or
// reserved it. Its debug range starts at the current pc, and its end stays 0 until LeaveBlock or
// the end of the function sets it.
void CCompiler::AddLocal(const Value& name)
{
    int iReg = ActiveRegs();
    LocalInfo info;
    info.m_Name = name;
    info.m_iReg = iReg;
    info.m_iStartPc = Here();
    m_pFs->m_pProto->m_vLocals.push_back(info);
    m_pFs->m_vLocals.push_back({name, iReg, false, m_pFs->m_pProto->m_vLocals.size() - 1});
}

// Emits a jump taken when e is false and returns its pc for patching. A comparison becomes CMPJMP
// plus its JMP with no boolean register; constant false becomes a plain JMP.
int CCompiler::CondJump(Exp& e)
{
    if (e.m_eKind == EExp::Compare)
    {
        FreeExp(e);
        // CondJumpIfTrue sets flags bit 8 here and this does not, so that bit picks which outcome
        // takes the following JMP, which the loader requires to be there.
        Emit(OP_CMPJMP, 0, e.m_iA, e.m_iB, e.m_iFlag);
        return EmitJump(OP_JMP, 0);
    }
    if (e.m_eKind == EExp::Const)
    {
        if (e.m_Const.IsFalse())
        {
            return EmitJump(OP_JMP, 0);
        }
        // Always true: a jump that never fires keeps the patching uniform.
        Exp f;
        SetExpConst(f, Value::FromBool(true));
        ToNextReg(f);
        FreeExp(f);
        // JZ on a register loaded with true, which never jumps.
        return EmitJump(OP_JZ, f.m_iA);
    }
    int r = ToAnyReg(e);
    FreeExp(e);
    return EmitJump(OP_JZ, r);
}

// The mirror of CondJump: a jump taken when e is true, or -1 when e is constant false and no jump
// is needed; callers test for -1.
int CCompiler::CondJumpIfTrue(Exp& e)
{
    if (e.m_eKind == EExp::Compare)
    {
        FreeExp(e);
        Emit(OP_CMPJMP, 0, e.m_iA, e.m_iB, e.m_iFlag | 8);
        return EmitJump(OP_JMP, 0);
    }
    if (e.m_eKind == EExp::Const)
    {
        return e.m_Const.IsFalse() ? -1 : EmitJump(OP_JMP, 0);
    }
    int r = ToAnyReg(e);
    FreeExp(e);
    return EmitJump(OP_JNZ, r);
}

// Removes the code from uStart to the end, with its lines, and returns it; loops parse their
// condition and increment before the body but place them after it this way. Relative jumps within
// the slice stay valid when pasted, while a jump leaving it is patched after pasting.
CCompiler::CodeSlice CCompiler::CutCode(size_t uStart)
{
    auto& code = m_pFs->m_pProto->m_vCode;
    auto& lines = m_pFs->m_pProto->m_vLines;
    CodeSlice slice;
    slice.m_vCode.assign(code.begin() + static_cast<std::ptrdiff_t>(uStart), code.end());
    slice.m_vLines.assign(lines.begin() + static_cast<std::ptrdiff_t>(uStart), lines.end());
    code.resize(uStart);
    lines.resize(uStart);
    return slice;
}

// Appends a slice and returns the pc of its first instruction, which the caller uses to relocate
// pcs recorded inside it.
int CCompiler::PasteCode(const CodeSlice& slice)
{
    auto& code = m_pFs->m_pProto->m_vCode;
    auto& lines = m_pFs->m_pProto->m_vLines;
    int iAt = Here();
    code.insert(code.end(), slice.m_vCode.begin(), slice.m_vCode.end());
    lines.insert(lines.end(), slice.m_vLines.begin(), slice.m_vLines.end());
    return iAt;
}

// ---- statements ----

void CCompiler::CloseLoop(int iContinueTarget)
{
    // Pops the innermost loop and patches its continues to iContinueTarget and its breaks to the
    // current pc, the loop's end.
    LoopCtx loop = std::move(m_pFs->m_vLoops.back());
    m_pFs->m_vLoops.pop_back();
    for (int j : loop.m_vContinues)
    {
        PatchJump(j, iContinueTarget);
    }
    for (int j : loop.m_vBreaks)
    {
        PatchHere(j);
    }
}

size_t CCompiler::EnterBlock()
{
    // The count of locals now, to be handed back to LeaveBlock.
    return m_pFs->m_vLocals.size();
}

// Ends the scope of the locals declared since EnterBlock returned uLocals: records their end pc,
// emits one CLOSE from the lowest of their registers if any was captured, and drops all
// temporaries.
void CCompiler::LeaveBlock(size_t uLocals)
{
    auto& locals = m_pFs->m_vLocals;
    bool bCaptured = false;
    // The block's first new local; 0 when it declared none, and then no CLOSE is emitted.
    int iFirstReg = uLocals < locals.size() ? locals[uLocals].m_iReg : 0;
    while (locals.size() > uLocals)
    {
        bCaptured |= locals.back().m_bCaptured;
        m_pFs->m_pProto->m_vLocals[locals.back().m_uInfo].m_iEndPc = Here();
        locals.pop_back();
    }
    if (bCaptured)
    {
        Emit(OP_CLOSE, iFirstReg);
    }
    m_pFs->m_iFreeReg = ActiveRegs();
}

void CCompiler::Block()
{
    Expect('{');
    size_t u = EnterBlock();
    StatementsUntilBrace();
    Expect('}');
    LeaveBlock(u);
}

void CCompiler::StatementsUntilBrace()
{
    while (m_Lexer.m_iToken != '}' && m_Lexer.m_iToken != eTokEOF)
    {
        Statement();
    }
}

void CCompiler::Statement()
{
    // Each statement is one level of the nesting guard, so deeply nested blocks fail with an
    // error; anything that starts with no keyword is an expression statement.
    CDepthGuard guard(this);
    switch (m_Lexer.m_iToken)
    {
    case ';':
        Next();
        return;
    case eTokIf:
        IfStatement();
        return;
    case eTokWhile:
        WhileStatement();
        return;
    case eTokDo:
        DoWhileStatement();
        return;
    case eTokFor:
        ForStatement();
        return;
    case eTokForeach:
        ForEachStatement();
        return;
    case eTokSwitch:
        SwitchStatement();
        return;
    case eTokLocal:
        LocalStatement();
        return;
    case eTokReturn:
        ReturnStatement(false);
        return;
    case eTokYield:
        ReturnStatement(true);
        return;
    case eTokBreak:
        BreakContinue(true);
        return;
    case eTokContinue:
        BreakContinue(false);
        return;
    case eTokFunction:
        FunctionStatement();
        return;
    case eTokClass:
        ClassStatement();
        return;
    case eTokEnum:
        EnumStatement();
        return;
    case eTokConst:
        ConstStatement();
        return;
    case '{':
        Block();
        return;
    case eTokTry:
        TryStatement();
        return;
    case eTokThrow:
    {
        Next();
        Exp e;
        Expression(e);
        // The thrown value goes to a register that THROW names; THROW never falls through, so the
        // loader needs no instruction after it.
        int r = ToAnyReg(e);
        FreeExp(e);
        Emit(OP_THROW, r);
        EndOfStatement();
        return;
    }
    default:
        ExpressionStatement();
        return;
    }
}

// When a whole expression compiled to exactly MOVE into a temporary followed by INCR, as IncDec
// emits for a postfix step of a local, the MOVE is deleted with its line.
void CCompiler::DropUnusedPostfixCopy(size_t uStart)
{
    // "x++" as a statement: the copy of the old value is never read.
    auto& code = m_pFs->m_pProto->m_vCode;
    // A MOVE into a register below ActiveRegs() writes a local and must stay.
    if (code.size() != uStart + 2 || code[uStart].m_uOp != OP_MOVE || code[uStart + 1].m_uOp != OP_INCR ||
        code[uStart].m_uA < ActiveRegs())
    {
        return;
    }
    code.erase(code.begin() + static_cast<std::ptrdiff_t>(uStart));
    m_pFs->m_pProto->m_vLines.erase(m_pFs->m_pProto->m_vLines.begin() + static_cast<std::ptrdiff_t>(uStart));
}

void CCompiler::DischargeStatement(Exp& e)
{
    // A lookup used as a statement still runs, so a missing index or a _get metamethod is observed.
    if (e.m_eKind == EExp::Field || e.m_eKind == EExp::Name || e.m_eKind == EExp::Root)
    {
        ToNextReg(e);
    }
    // A pending comparison, constant, local or outer used as a statement emits nothing; only its
    // temporaries are released.
    FreeExp(e);
}

// Comma-separated expressions compiled only for their effects; bStatement true lets Assign store
// without keeping a copy of the value. Every temporary is dropped at the end.
void CCompiler::ExpressionList()
{
    for (;;)
    {
        Exp e;
        size_t uStart = m_pFs->m_pProto->m_vCode.size();
        Expression(e, true);
        DischargeStatement(e);
        DropUnusedPostfixCopy(uStart);
        if (!Accept(','))
        {
            break;
        }
    }
    m_pFs->m_iFreeReg = ActiveRegs();
}

void CCompiler::ExpressionStatement()
{
    ExpressionList();
    EndOfStatement();
}

// 'local function f' declares f before compiling the body, so the body can capture f and call
// itself. In 'local a = 1, b = a' each value is compiled before its name is declared, so 'local x
// = x' reads the x already in scope, while b can read a.
void CCompiler::LocalStatement()
{
    Next();
    if (m_Lexer.m_iToken == eTokFunction)
    {
        Next();
        Value name = m_pState->NewString(ExpectIdentifier());
        // AddLocal gives f register ActiveRegs(), which is r when no temporaries are open.
        int r = AllocReg();
        AddLocal(name);
        Exp e;
        FunctionLiteral(e, name, false);
        ToReg(e, r);
        m_pFs->m_iFreeReg = ActiveRegs();
        return;
    }
    do
    {
        Value name = m_pState->NewString(ExpectIdentifier());
        Exp e;
        if (Accept('='))
        {
            Expression(e);
        }
        else
        {
            SetExpConst(e, Value());
        }
        // The value lands in the register the new local will own.
        ToRegAt(e, ActiveRegs());
        AddLocal(name);
    } while (Accept(','));
    EndOfStatement();
}

// Layout: condition, jump if false, then-branch, and with an else a JMP over the else-branch. Each
// branch is its own block, so a local declared by a bare statement ends with it.
void CCompiler::IfStatement()
{
    Next();
    Expect('(');
    Exp cond;
    Expression(cond);
    Expect(')');
    int jElse = CondJump(cond);
    {
        size_t u = EnterBlock();
        Statement();
        LeaveBlock(u);
    }
    if (m_Lexer.m_iToken == eTokElse)
    {
        Next();
        // Ends the then-branch; jElse is patched after this JMP so a false condition lands on the
        // else code.
        int jEnd = EmitJump(OP_JMP, 0);
        PatchHere(jElse);
        size_t u = EnterBlock();
        Statement();
        LeaveBlock(u);
        PatchHere(jEnd);
        return;
    }
    PatchHere(jElse);
}

void CCompiler::WhileStatement()
{
    // The condition is placed after the body so each iteration takes a single conditional jump.
    Next();
    Expect('(');
    size_t uCondStart = m_pFs->m_pProto->m_vCode.size();
    Exp cond;
    Expression(cond);
    int jTrue = CondJumpIfTrue(cond);
    Expect(')');
    // Layout: JMP to the condition, body, condition with a jump back to the body when true; a
    // false condition falls out of the loop.
    CodeSlice condCode = CutCode(uCondStart);
    int jEntry = EmitJump(OP_JMP, 0);
    int iBody = Here();
    // The loop records locals and traps now, before the body's block, so break and continue unwind
    // everything the body opens.
    m_pFs->m_vLoops.push_back({{}, {}, m_pFs->m_vLocals.size(), m_pFs->m_iTraps, false});
    size_t u = EnterBlock();
    Statement();
    LeaveBlock(u);
    int iCond = PasteCode(condCode);
    PatchJump(jEntry, iCond);
    // jTrue is -1 when the condition is constant false: the condition has no code, the entry jump
    // lands just past the body and the body never runs.
    if (jTrue >= 0)
    {
        // Relocates the jump: a condition cut from pc 20 with its jump at 22 and pasted at 35 has
        // that jump at 35 + (22 - 20) = 37.
        PatchJump(iCond + (jTrue - static_cast<int>(uCondStart)), iBody);
    }
    // continue re-tests the condition.
    CloseLoop(iCond);
}

// Layout: body, condition, jump out if false, JMP back to the body. The body's locals end before
// the condition, which cannot see them, and continue goes to the condition.
void CCompiler::DoWhileStatement()
{
    Next();
    int iStart = Here();
    m_pFs->m_vLoops.push_back({{}, {}, m_pFs->m_vLocals.size(), m_pFs->m_iTraps, false});
    size_t u = EnterBlock();
    Statement();
    LeaveBlock(u);
    int iCond = Here();
    Expect(eTokWhile);
    Expect('(');
    Exp cond;
    Expression(cond);
    Expect(')');
    int jExit = CondJump(cond);
    PatchJump(EmitJump(OP_JMP, 0), iStart);
    PatchHere(jExit);
    CloseLoop(iCond);
}

// Layout: init, JMP to the condition, body, increment, condition with a jump back to the body. The
// first pass skips the increment and continue lands on it. Locals of the init live in the outer
// block, which ends after the loop.
void CCompiler::ForStatement()
{
    Next();
    Expect('(');
    size_t uOuter = EnterBlock();
    if (m_Lexer.m_iToken == eTokLocal)
    {
        // LocalStatement consumes the ';' itself through EndOfStatement.
        LocalStatement();
    }
    else
    {
        if (m_Lexer.m_iToken != ';')
        {
            ExpressionList();
        }
        Expect(';');
    }
    size_t uCondStart = m_pFs->m_pProto->m_vCode.size();
    bool bHasCond = m_Lexer.m_iToken != ';';
    int jTrue = -1;
    if (bHasCond)
    {
        Exp cond;
        Expression(cond);
        jTrue = CondJumpIfTrue(cond);
    }
    Expect(';');
    CodeSlice condCode = CutCode(uCondStart);
    // The increment and the condition are compiled now but placed after the body.
    size_t uIncrStart = m_pFs->m_pProto->m_vCode.size();
    if (m_Lexer.m_iToken != ')')
    {
        ExpressionList();
    }
    Expect(')');
    CodeSlice incrCode = CutCode(uIncrStart);

    int jEntry = EmitJump(OP_JMP, 0);
    int iBody = Here();
    m_pFs->m_vLoops.push_back({{}, {}, m_pFs->m_vLocals.size(), m_pFs->m_iTraps, false});
    size_t u = EnterBlock();
    Statement();
    LeaveBlock(u);
    int iContinue = PasteCode(incrCode);
    int iCond = PasteCode(condCode);
    PatchJump(jEntry, iCond);
    if (!bHasCond)
    {
        // No condition: an unconditional jump back, so only a break, return or throw leaves the
        // loop.
        PatchJump(EmitJump(OP_JMP, 0), iBody);
    }
    else if (jTrue >= 0)
    {
        PatchJump(iCond + (jTrue - static_cast<int>(uCondStart)), iBody);
    }
    CloseLoop(iContinue);
    LeaveBlock(uOuter);
}

// Four consecutive registers hold the container at iBase, then the iterator, key and value, each
// as a local; FOREACH names iBase and its span of 3 covers the rest. Without a key name the key
// register is named '@key'. Each iteration runs FOREACH at iLoop, which jumps forward past the
// loop when done; continue goes back to it.
void CCompiler::ForEachStatement()
{
    Next();
    Expect('(');
    std::string first = ExpectIdentifier();
    std::string keyName, valName = first;
    if (Accept(','))
    {
        keyName = first;
        valName = ExpectIdentifier();
    }
    Expect(eTokIn);
    Exp container;
    Expression(container);
    Expect(')');
    size_t uOuter = EnterBlock();
    ToRegAt(container, ActiveRegs());
    int iBase = container.m_iA;
    AddLocal(m_pState->NewString("@container"));
    Exp it;
    SetExpConst(it, Value());
    ToNextReg(it);
    AddLocal(m_pState->NewString("@iterator"));
    // 'it' now names the iterator register, a local that FreeExp cannot release, so each ToNextReg
    // allocates the next register and MOVEs the null into it.
    ToNextReg(it);
    AddLocal(m_pState->NewString(keyName.empty() ? "@key" : keyName));
    ToNextReg(it);
    AddLocal(m_pState->NewString(valName));
    int iLoop = Here();
    int jExit = EmitJump(OP_FOREACH, iBase);
    m_pFs->m_vLoops.push_back({{}, {}, m_pFs->m_vLocals.size(), m_pFs->m_iTraps, false});
    size_t u = EnterBlock();
    Statement();
    LeaveBlock(u);
    PatchJump(EmitJump(OP_JMP, 0), iLoop);
    PatchHere(jExit);
    CloseLoop(iLoop);
    LeaveBlock(uOuter);
}

// The subject is evaluated once into the hidden local '@switch'. A failed case test jumps to the
// next test, and the end of each case body jumps over the next test into the next body, which
// gives fall-through. With no match, or falling out of the last case, control reaches the default
// part; break goes past it.
void CCompiler::SwitchStatement()
{
    Next();
    Expect('(');
    Exp subject;
    Expression(subject);
    Expect(')');
    Expect('{');
    size_t uOuter = EnterBlock();
    ToRegAt(subject, ActiveRegs());
    int r = subject.m_iA;
    AddLocal(m_pState->NewString("@switch"));
    m_pFs->m_vLoops.push_back({{}, {}, m_pFs->m_vLocals.size(), m_pFs->m_iTraps, true});
    int jNextTest = -1;
    int jFall = -1;
    while (m_Lexer.m_iToken == eTokCase)
    {
        Next();
        if (jNextTest >= 0)
        {
            // The previous case's failed test lands on this test.
            PatchHere(jNextTest);
        }
        Exp value;
        Expression(value);
        int rk = ToRK(value);
        FreeExp(value);
        // Without bit 8 the JMP after it fires when the values differ, as with CondJump.
        Emit(OP_CMPJMP, 0, r, rk, eCmpEq);
        jNextTest = EmitJump(OP_JMP, 0);
        Expect(':');
        if (jFall >= 0)
        {
            // The previous body's fall-through jump lands here, after this case's test.
            PatchHere(jFall);
        }
        size_t u = EnterBlock();
        while (m_Lexer.m_iToken != eTokCase && m_Lexer.m_iToken != eTokDefault && m_Lexer.m_iToken != '}' &&
               m_Lexer.m_iToken != eTokEOF)
        {
            Statement();
        }
        LeaveBlock(u);
        jFall = EmitJump(OP_JMP, 0);
    }
    if (jNextTest >= 0)
    {
        PatchHere(jNextTest);
    }
    if (jFall >= 0)
    {
        PatchHere(jFall);
    }
    if (Accept(eTokDefault))
    {
        Expect(':');
        size_t u = EnterBlock();
        StatementsUntilBrace();
        LeaveBlock(u);
    }
    Expect('}');
    LoopCtx loop = std::move(m_pFs->m_vLoops.back());
    m_pFs->m_vLoops.pop_back();
    for (int j : loop.m_vBreaks)
    {
        PatchHere(j);
    }
    // A continue inside a switch belongs to the enclosing loop.
    for (int j : loop.m_vContinues)
    {
        // Each continue recorded on the switch is handed to the innermost enclosing context that
        // is not a switch, failing when there is none.
        bool bFound = false;
        for (size_t i = m_pFs->m_vLoops.size(); i-- > 0;)
        {
            if (!m_pFs->m_vLoops[i].m_bSwitch)
            {
                m_pFs->m_vLoops[i].m_vContinues.push_back(j);
                bFound = true;
                break;
            }
        }
        if (!bFound)
        {
            Fail("'continue' has to be in a loop block");
        }
    }
    LeaveBlock(uOuter);
}

// PUSHTRAP names the register the catch variable will occupy and jumps forward to the catch code;
// the try body ends with POPTRAP 1 and a JMP over the catch.
void CCompiler::TryStatement()
{
    Next();
    int iCatchReg = ActiveRegs();
    int jTrap = EmitJump(OP_PUSHTRAP, iCatchReg);
    // Counted so a return inside gets no tail call and break or continue pop the trap when leaving
    // the try.
    ++m_pFs->m_iTraps;
    {
        size_t u = EnterBlock();
        Statement();
        LeaveBlock(u);
    }
    --m_pFs->m_iTraps;
    Emit(OP_POPTRAP, 1);
    int jEnd = EmitJump(OP_JMP, 0);
    PatchHere(jTrap);
    Expect(eTokCatch);
    Expect('(');
    Value name = m_pState->NewString(ExpectIdentifier());
    Expect(')');
    size_t u = EnterBlock();
    // The try body's locals are gone, so this allocates iCatchReg, the register PUSHTRAP named.
    AllocReg();
    AddLocal(name);
    Statement();
    LeaveBlock(u);
    PatchHere(jEnd);
}

// 'return' or 'yield' with no value on the same line emits the op with flags 0; otherwise the
// register of the comma expression with flags 1. Any yield marks the function a generator.
void CCompiler::ReturnStatement(bool bYield)
{
    Next();
    if (bYield)
    {
        m_pFs->m_pProto->m_bGenerator = true;
    }
    uint8_t uOp = bYield ? OP_YIELD : OP_RETURN;
    int t = m_Lexer.m_iToken;
    if (t == ';' || t == '}' || t == eTokEOF || m_Lexer.m_bNewLineBefore)
    {
        Emit(uOp, 0, 0, 0, 0);
        EndOfStatement();
        return;
    }
    Exp e;
    auto& code = m_pFs->m_pProto->m_vCode;
    size_t uStart = code.size();
    CommaExpression(e);
    int r = ToAnyReg(e);
    FreeExp(e);
    // Only a return, not a yield, outside every try of this function, whose last instruction is a
    // CALL emitted by this expression with its result in r, gets the tail flag.
    if (!bYield && m_pFs->m_iTraps == 0 && code.size() > uStart && code.back().m_uOp == OP_CALL &&
        code.back().m_uA == r)
    {
        // "return f(...)": the call may reuse this frame.
        code.back().m_uFlags |= kCallTail;
    }
    Emit(uOp, r, 0, 0, 1);
    EndOfStatement();
}

// break takes the innermost loop or switch, continue the innermost loop that is not a switch.
// Before jumping, it pops the traps and closes the locals opened since that loop began: three open
// traps against one at loop entry emit POPTRAP 2.
void CCompiler::BreakContinue(bool bBreak)
{
    Next();
    auto& loops = m_pFs->m_vLoops;
    LoopCtx* pLoop = nullptr;
    for (size_t i = loops.size(); i-- > 0;)
    {
        if (bBreak || !loops[i].m_bSwitch)
        {
            pLoop = &loops[i];
            break;
        }
    }
    if (!pLoop)
    {
        Fail(bBreak ? "'break' has to be in a loop block" : "'continue' has to be in a loop block");
    }
    if (m_pFs->m_iTraps > pLoop->m_iTraps)
    {
        Emit(OP_POPTRAP, m_pFs->m_iTraps - pLoop->m_iTraps);
    }
    if (m_pFs->m_vLocals.size() > pLoop->m_uLocals)
    {
        // CLOSE from the first register declared inside the loop, whether or not any of those
        // locals was captured.
        Emit(OP_CLOSE, m_pFs->m_vLocals[pLoop->m_uLocals].m_iReg);
    }
    int j = EmitJump(OP_JMP, 0);
    (bBreak ? pLoop->m_vBreaks : pLoop->m_vContinues).push_back(j);
    EndOfStatement();
}

// 'function a::b::c()' loads a, reads each path part but the last as a field and creates the last
// with NEWSLOT; a plain 'function f()' creates the slot f through NEWSLOTNAME even when f names a
// local or outer. The function is named after the last part.
void CCompiler::FunctionStatement()
{
    Next();
    std::string name = ExpectIdentifier();
    Exp target;
    Identifier(target, name);
    bool bPath = false;
    Value lastName = m_pState->NewString(name);
    while (Accept(eTokDoubleColon))
    {
        int obj = ToAnyReg(target);
        // 'constructor' is a keyword token, so it is accepted as a path part here by hand.
        std::string part = "constructor";
        if (!Accept(eTokConstructor))
        {
            part = ExpectIdentifier();
        }
        lastName = m_pState->NewString(part);
        target = Exp();
        target.m_eKind = EExp::Field;
        target.m_iA = obj;
        target.m_iB = StringConst(part) | kConstBit;
        bPath = true;
    }
    if (!bPath)
    {
        target = Exp();
        target.m_eKind = EExp::Name;
        target.m_iA = StringConst(name);
    }
    Exp fn;
    FunctionLiteral(fn, lastName, false);
    StoreTo(target, fn, true);
    m_pFs->m_iFreeReg = ActiveRegs();
}

// 'class a.b.C' follows the same path rule as FunctionStatement with '.', creating the last part
// with NEWSLOT, or the name itself with NEWSLOTNAME.
void CCompiler::ClassStatement()
{
    Next();
    std::string name = ExpectIdentifier();
    Exp target;
    Identifier(target, name);
    bool bPath = false;
    while (Accept('.'))
    {
        int obj = ToAnyReg(target);
        std::string part = ExpectIdentifier();
        target = Exp();
        target.m_eKind = EExp::Field;
        target.m_iA = obj;
        target.m_iB = StringConst(part) | kConstBit;
        bPath = true;
    }
    if (!bPath)
    {
        target = Exp();
        target.m_eKind = EExp::Name;
        target.m_iA = StringConst(name);
    }
    Exp cls;
    ClassBody(cls);
    StoreTo(target, cls, true);
    m_pFs->m_iFreeReg = ActiveRegs();
}

// A literal scalar with an optional leading minus, for const and enum values; strings cannot be
// negated, while true and false are accepted. Integers negate in unsigned arithmetic, so negating
// the most negative value wraps instead of overflowing.
void CCompiler::ConstValue(Value& out)
{
    bool bNeg = Accept('-');
    switch (m_Lexer.m_iToken)
    {
    case eTokInteger:
        out =
            Value::FromInt(bNeg ? static_cast<Int>(0ull - static_cast<uint64_t>(m_Lexer.m_iValue)) : m_Lexer.m_iValue);
        break;
    case eTokFloat:
        out = Value::FromFloat(bNeg ? -m_Lexer.m_fValue : m_Lexer.m_fValue);
        break;
    case eTokString:
        if (bNeg)
        {
            Fail("scalar expected : integer, float or string");
        }
        out = m_pState->NewString(m_Lexer.m_sText);
        break;
    case eTokTrue:
    case eTokFalse:
        out = Value::FromBool(m_Lexer.m_iToken == eTokTrue);
        break;
    default:
        Fail("scalar expected : integer, float or string");
    }
    Next();
}

// Adds the constant to the state's m_ConstTable while parsing, with no code emitted, so Identifier
// folds its later uses in this compile and in later compiles on the same state.
void CCompiler::ConstStatement()
{
    Next();
    Value name = m_pState->NewString(ExpectIdentifier());
    Expect('=');
    Value v;
    ConstValue(v);
    m_pState->m_ConstTable.Tab()->NewSlot(name, v);
    EndOfStatement();
}

// Builds the enum's table at compile time and stores it as one constant; Postfix folds 'E.member'
// to the member's value. The counter moves only for members without a value: 'enum E { A, B = 10,
// C }' gives A = 0, B = 10, C = 1.
void CCompiler::EnumStatement()
{
    Next();
    Value name = m_pState->NewString(ExpectIdentifier());
    Expect('{');
    Value table(new CTable(m_pState));
    Int iNext = 0;
    while (m_Lexer.m_iToken != '}')
    {
        Value key = m_pState->NewString(ExpectIdentifier());
        Value v;
        if (Accept('='))
        {
            // An explicit value leaves the counter of the members without one alone.
            ConstValue(v);
        }
        else
        {
            v = Value::FromInt(iNext++);
        }
        table.Tab()->NewSlot(key, v);
        Accept(',');
    }
    Next();
    m_pState->m_ConstTable.Tab()->NewSlot(name, table);
}

// ---- expressions ----

namespace
{
// '=' and '<-' come back as their own tokens, the compound operators as the opcode that combines;
// -1 for any other token, which ends the expression.
int AssignOp(int iToken)
{
    switch (iToken)
    {
    case '=':
    case eTokNewSlot:
        return iToken;
    case eTokPlusEq:
        return OP_ADD;
    case eTokMinusEq:
        return OP_SUB;
    case eTokMulEq:
        return OP_MUL;
    case eTokDivEq:
        return OP_DIV;
    case eTokModEq:
        return OP_MOD;
    default:
        return -1;
    }
}
} // namespace

// Assignment binds loosest and to the right: the right side is a full Expression, so 'a = b = c'
// stores c in b and then that value in a.
void CCompiler::Expression(Exp& e, bool bStatement)
{
    CDepthGuard guard(this);
    Ternary(e);
    int iOp = AssignOp(m_Lexer.m_iToken);
    if (iOp < 0)
    {
        return;
    }
    Assign(e, iOp, bStatement);
}

void CCompiler::CommaExpression(Exp& e)
{
    // "a, b": a is evaluated for its effects and the value is b's.
    Expression(e);
    while (Accept(','))
    {
        DischargeStatement(e);
        // The earlier value is discarded, so every temporary above the locals goes.
        m_pFs->m_iFreeReg = ActiveRegs();
        e = Exp();
        Expression(e);
    }
}

// Emits the store of value into target; bNewSlot picks the slot-creating form for fields, names
// and root names, and is an error for a local, which is written in place.
void CCompiler::StoreTo(Exp& target, Exp& value, bool bNewSlot)
{
    switch (target.m_eKind)
    {
    case EExp::Local:
        if (bNewSlot)
        {
            Fail("can't 'create' a local slot");
        }
        // The value's temporaries are released, then ToReg writes straight into the local's
        // register.
        FreeExp(value);
        ToReg(value, target.m_iA);
        return;
    case EExp::Outer:
    {
        int r = ToAnyReg(value);
        Emit(OP_SETOUTER, target.m_iA, r);
        return;
    }
    case EExp::Field:
    {
        int rk = ToRK(value);
        Emit(bNewSlot ? OP_NEWSLOT : OP_SET, target.m_iA, target.m_iB, rk);
        return;
    }
    case EExp::Name:
    {
        int r = ToAnyReg(value);
        EmitBx(bNewSlot ? OP_NEWSLOTNAME : OP_SETNAME, r, static_cast<uint32_t>(target.m_iA));
        return;
    }
    case EExp::Root:
    {
        int r = ToAnyReg(value);
        EmitBx(bNewSlot ? OP_NEWSLOTROOT : OP_SETROOT, r, static_cast<uint32_t>(target.m_iA));
        return;
    }
    default:
        Fail("can't assign expression");
    }
}

// Validates the target, compiles the right side, then stores. A compound operator on a local
// combines in place; on any other target it reads the current value into a temporary, combines and
// stores that. When bStatement is false the assigned value is left in a register as the
// expression's result.
void CCompiler::Assign(Exp& e, int iOp, bool bStatement)
{
    EExp eKind = e.m_eKind;
    if (eKind != EExp::Local && eKind != EExp::Outer && eKind != EExp::Field && eKind != EExp::Name &&
        eKind != EExp::Root)
    {
        Fail("can't assign expression");
    }
    // Register 0 is 'this'.
    if (eKind == EExp::Local && e.m_iA == 0)
    {
        Fail("can't assign to 'this'");
    }
    Next();
    Exp rhs;
    Expression(rhs);
    bool bNewSlot = iOp == eTokNewSlot;
    if (iOp != '=' && iOp != eTokNewSlot)
    {
        // Compound: read the current value, combine, store back.
        if (eKind == EExp::Local)
        {
            int rk = ToRK(rhs);
            FreeExp(rhs);
            Emit(static_cast<uint8_t>(iOp), e.m_iA, e.m_iA, rk);
            return;
        }
        // The right side becomes an RK before t is allocated, so its temporaries lie below t.
        int rk = ToRK(rhs);
        Exp cur = e;
        int t = AllocReg();
        Exp read = cur;
        ToReg(read, t);
        Emit(static_cast<uint8_t>(iOp), t, t, rk);
        rhs = Exp();
        rhs.m_eKind = EExp::Reg;
        rhs.m_iA = t;
    }
    if (eKind == EExp::Local)
    {
        StoreTo(e, rhs, bNewSlot);
        // A local target stays a Local Exp after the store, so the expression's value is read from
        // the local itself.
        return;
    }
    int iValReg = -1;
    if (!bStatement)
    {
        ToTemp(rhs);
        iValReg = rhs.m_iA;
    }
    StoreTo(e, rhs, bNewSlot);
    if (bStatement)
    {
        FreeExp(rhs);
        FreeExp(e);
        e = Exp();
        return;
    }
    // Example: 'a.b = c' as a value, with the object in register 5 and the value in 6: 6 and 5 are
    // freed, 5 is allocated and MOVE 5, 6 leaves the result on top of the register stack.
    FreeReg(iValReg);
    FreeExp(e);
    int r = AllocReg();
    if (r != iValReg)
    {
        Emit(OP_MOVE, r, iValReg);
    }
    e = Exp();
    e.m_eKind = EExp::Reg;
    e.m_iA = r;
}

// Condition, jump if false, then-value into r, JMP over, else-value into r. r is allocated after
// CondJump released the condition's temporaries, so it may reuse one of them.
void CCompiler::Ternary(Exp& e)
{
    Binary(e, 0);
    if (m_Lexer.m_iToken != '?')
    {
        return;
    }
    Next();
    int jElse = CondJump(e);
    int r = AllocReg();
    Exp a;
    Expression(a);
    FreeExp(a);
    ToReg(a, r);
    int jEnd = EmitJump(OP_JMP, 0);
    Expect(':');
    PatchHere(jElse);
    Exp b;
    Expression(b);
    FreeExp(b);
    ToReg(b, r);
    PatchHere(jEnd);
    e = Exp();
    e.m_eKind = EExp::Reg;
    e.m_iA = r;
}

namespace
{
struct BinOp
{
    int m_iToken;
    int m_iLevel;
    // An opcode, kCmpBase plus an ECmpKind for comparisons, or -1 for || and -2 for &&.
    int m_iOp;
};

// Levels: 0 ||, 1 && in, 2 |, 3 ^, 4 &, 5 == != <=>, 6 < <= > >= instanceof, 7 shifts, 8 + -, 9 * / %
constexpr int kCmpBase = 1000;
// Looked up by token in this order; 'in' shares the level of &&.
const BinOp kBinOps[] = {
    {eTokOr, 0, -1},
    {eTokAnd, 1, -2},
    {eTokIn, 1, OP_IN},
    {'|', 2, OP_BOR},
    {'^', 3, OP_BXOR},
    {'&', 4, OP_BAND},
    {eTokEq, 5, kCmpBase + eCmpEq},
    {eTokNe, 5, kCmpBase + eCmpNe},
    {eTokCmp3, 5, OP_CMP3},
    {'<', 6, kCmpBase + eCmpLt},
    {eTokLe, 6, kCmpBase + eCmpLe},
    {'>', 6, kCmpBase + eCmpGt},
    {eTokGe, 6, kCmpBase + eCmpGe},
    {eTokInstanceof, 6, OP_INSTANCEOF},
    {eTokShl, 7, OP_SHL},
    {eTokShr, 7, OP_SHR},
    {eTokUShr, 7, OP_USHR},
    {'+', 8, OP_ADD},
    {'-', 8, OP_SUB},
    {'*', 9, OP_MUL},
    {'/', 9, OP_DIV},
    {'%', 9, OP_MOD},
};

const BinOp* FindBinOp(int iToken)
{
    for (const auto& op : kBinOps)
    {
        if (op.m_iToken == iToken)
        {
            return &op;
        }
    }
    return nullptr;
}
} // namespace

// Parses operators whose level is at least iMinLevel; each right operand is parsed at the level
// plus one, so operators of one level group to the left. Example: in 'a - b - c' the first right
// operand stops at the second '-', which the loop then applies to the result.
void CCompiler::Binary(Exp& e, int iMinLevel)
{
    // Precedence climbing: one level of C++ recursion per right operand, not one per precedence level.
    Unary(e);
    for (;;)
    {
        const BinOp* pOp = FindBinOp(m_Lexer.m_iToken);
        if (!pOp || pOp->m_iLevel < iMinLevel)
        {
            return;
        }
        int iLevel = pOp->m_iLevel;
        Next();
        if (pOp->m_iOp == -1 || pOp->m_iOp == -2)
        {
            // Short circuit: the result is whichever operand decided it.
            ToTemp(e);
            // r holds the left value; JNZ for || and JZ for && skip the right side when the left
            // decides. r is freed so the right side may compute into it, then AllocReg takes r
            // back. '0 || 5' yields 5, and 'null && f()' yields null without calling f.
            int r = e.m_iA;
            int j = EmitJump(pOp->m_iOp == -1 ? OP_JNZ : OP_JZ, r);
            FreeReg(r);
            Exp rhs;
            Binary(rhs, iLevel + 1);
            FreeExp(rhs);
            ToReg(rhs, r);
            AllocReg();
            PatchHere(j);
            e = Exp();
            e.m_eKind = EExp::Reg;
            e.m_iA = r;
            continue;
        }
        Exp rhs;
        if (pOp->m_iOp == OP_INSTANCEOF)
        {
            // INSTANCEOF takes registers only, no RK constants.
            int a = ToAnyReg(e);
            Binary(rhs, iLevel + 1);
            int b = ToAnyReg(rhs);
            FreeExp(rhs);
            FreeExp(e);
            int r = AllocReg();
            Emit(OP_INSTANCEOF, r, a, b);
            e = Exp();
            e.m_eKind = EExp::Reg;
            e.m_iA = r;
            continue;
        }
        // A non-constant left side becomes an operand now, so its code runs before the right
        // side's and its temporaries lie below; constants wait so that two of them can fold.
        if (e.m_eKind != EExp::Const)
        {
            int rk = ToRK(e);
            (void)rk;
        }
        Binary(rhs, iLevel + 1);
        EmitBinary(e, pOp->m_iOp, rhs);
    }
}

// Folds an operation on two integer constants into one, in 64-bit unsigned arithmetic that wraps.
// Only +, -, *, |, &, ^ and << fold; division, modulo, right shifts and floats are left to run
// time. The shift count is taken mod 64: 1 << 65 folds to 2.
bool CCompiler::FoldConst(Exp& e, int iOp, const Exp& rhs)
{
    if (e.m_eKind != EExp::Const || rhs.m_eKind != EExp::Const)
    {
        return false;
    }
    const Value& a = e.m_Const;
    const Value& b = rhs.m_Const;
    if (a.m_eType != EType::Integer || b.m_eType != EType::Integer)
    {
        return false;
    }
    uint64_t x = static_cast<uint64_t>(a.m_i), y = static_cast<uint64_t>(b.m_i);
    Int r;
    switch (iOp)
    {
    case OP_ADD:
        r = static_cast<Int>(x + y);
        break;
    case OP_SUB:
        r = static_cast<Int>(x - y);
        break;
    case OP_MUL:
        r = static_cast<Int>(x * y);
        break;
    case OP_BOR:
        r = static_cast<Int>(x | y);
        break;
    case OP_BAND:
        r = static_cast<Int>(x & y);
        break;
    case OP_BXOR:
        r = static_cast<Int>(x ^ y);
        break;
    case OP_SHL:
        r = static_cast<Int>(x << (y & 63));
        break;
    default:
        return false;
    }
    SetExpConst(e, Value::FromInt(r));
    return true;
}

// A comparison stays a pending Compare, so 'if (a < b)' becomes CMPJMP with no boolean register.
// Other operators free both operands and put the result in the lowest free register: operands in 4
// and 5 give ADD 4, 4, 5.
void CCompiler::EmitBinary(Exp& e, int iOp, Exp& rhs)
{
    if (FoldConst(e, iOp, rhs))
    {
        return;
    }
    int a = ToRK(e);
    int b = ToRK(rhs);
    if (iOp >= kCmpBase)
    {
        Exp cmp;
        cmp.m_eKind = EExp::Compare;
        cmp.m_iA = a;
        cmp.m_iB = b;
        cmp.m_iFlag = iOp - kCmpBase;
        // Operand temporaries stay allocated until the comparison is discharged.
        e = cmp;
        return;
    }
    FreeExp(rhs);
    FreeExp(e);
    int r = AllocReg();
    Emit(static_cast<uint8_t>(iOp), r, a, b);
    e = Exp();
    e.m_eKind = EExp::Reg;
    e.m_iA = r;
}

// Prefix operators, each parsing its operand by recursion so they stack. Minus on an integer or
// float constant folds, integers wrapping as in ConstValue; every other case computes into a new
// register.
void CCompiler::Unary(Exp& e)
{
    CDepthGuard guard(this);
    int t = m_Lexer.m_iToken;
    switch (t)
    {
    case '-':
    case '!':
    case '~':
    {
        Next();
        Unary(e);
        if (t == '-' && e.m_eKind == EExp::Const && e.m_Const.m_eType == EType::Integer)
        {
            SetExpConst(e, Value::FromInt(static_cast<Int>(0ull - static_cast<uint64_t>(e.m_Const.m_i))));
            return;
        }
        if (t == '-' && e.m_eKind == EExp::Const && e.m_Const.m_eType == EType::Float)
        {
            SetExpConst(e, Value::FromFloat(-e.m_Const.m_f));
            return;
        }
        int a = ToAnyReg(e);
        FreeExp(e);
        int r = AllocReg();
        Emit(t == '-' ? OP_UNM : (t == '!' ? OP_NOT : OP_BNOT), r, a);
        e = Exp();
        e.m_eKind = EExp::Reg;
        e.m_iA = r;
        return;
    }
    case eTokTypeof:
    case eTokClone:
    case eTokResume:
    {
        Next();
        Unary(e);
        int a = ToAnyReg(e);
        FreeExp(e);
        int r = AllocReg();
        Emit(t == eTokTypeof ? OP_TYPEOF : (t == eTokClone ? OP_CLONE : OP_RESUME), r, a);
        e = Exp();
        e.m_eKind = EExp::Reg;
        e.m_iA = r;
        return;
    }
    // delete works on fields only: a bare name becomes a field of 'this' (register 0), and
    // '::name' a field of the root table that LOADROOT loads; DELETE leaves its result in a
    // register.
    case eTokDelete:
    {
        Next();
        Unary(e);
        if (e.m_eKind == EExp::Name)
        {
            Exp obj;
            obj.m_eKind = EExp::Local;
            obj.m_iA = 0;
            e.m_eKind = EExp::Field;
            e.m_iB = e.m_iA | kConstBit;
            e.m_iA = 0;
        }
        if (e.m_eKind == EExp::Root)
        {
            int iKey = e.m_iA;
            int rRoot = AllocReg();
            Emit(OP_LOADROOT, rRoot);
            e = Exp();
            e.m_eKind = EExp::Field;
            e.m_iA = rRoot;
            e.m_iB = iKey | kConstBit;
        }
        if (e.m_eKind != EExp::Field)
        {
            Fail("can't delete an expression");
        }
        FreeExp(e);
        int r = AllocReg();
        Emit(OP_DELETE, r, e.m_iA, e.m_iB);
        e = Exp();
        e.m_eKind = EExp::Reg;
        e.m_iA = r;
        return;
    }
    case eTokInc:
    case eTokDec:
        Next();
        Unary(e);
        // Prefix form: the value is the one after the step.
        IncDec(e, t == eTokInc ? 1 : -1, false);
        return;
    default:
        Postfix(e);
        return;
    }
}

// A local steps in place with INCR; the prefix value is the local itself, the postfix value a copy
// of the old one in a temporary. Any other target is read into tOld, stepped into tNew and stored
// back, and the wanted one moves to the lowest free register. The step goes in C as int16 bits, so
// -1 is 0xFFFF.
void CCompiler::IncDec(Exp& e, int iStep, bool bPostfix)
{
    EExp eKind = e.m_eKind;
    if (eKind == EExp::Local)
    {
        if (e.m_iA == 0)
        {
            Fail("can't modify 'this'");
        }
        if (!bPostfix)
        {
            Emit(OP_INCR, e.m_iA, e.m_iA, static_cast<uint16_t>(static_cast<int16_t>(iStep)));
            return;
        }
        int r = AllocReg();
        Emit(OP_MOVE, r, e.m_iA);
        Emit(OP_INCR, e.m_iA, e.m_iA, static_cast<uint16_t>(static_cast<int16_t>(iStep)));
        e = Exp();
        e.m_eKind = EExp::Reg;
        e.m_iA = r;
        return;
    }
    if (eKind != EExp::Outer && eKind != EExp::Field && eKind != EExp::Name && eKind != EExp::Root)
    {
        Fail("can't '++' or '--' an expression");
    }
    int tOld = AllocReg();
    Exp read = e;
    ToReg(read, tOld);
    int tNew = AllocReg();
    Emit(OP_INCR, tNew, tOld, static_cast<uint16_t>(static_cast<int16_t>(iStep)));
    Exp val;
    val.m_eKind = EExp::Reg;
    val.m_iA = tNew;
    StoreTo(e, val, false);
    int iResult = bPostfix ? tOld : tNew;
    FreeReg(tNew);
    FreeReg(tOld);
    FreeExp(e);
    // Example: 't.x++' with the object in temporary 3: tOld is 4 and tNew 5; after freeing 5, 4
    // and 3, r is 3 and MOVE 3, 4 yields the old value.
    int r = AllocReg();
    if (r != iResult)
    {
        Emit(OP_MOVE, r, iResult);
    }
    e = Exp();
    e.m_eKind = EExp::Reg;
    e.m_iA = r;
}

// A primary followed by any chain of '.name', '[key]' and calls; a postfix ++ or -- ends the
// chain.
void CCompiler::Postfix(Exp& e)
{
    Primary(e);
    for (;;)
    {
        switch (m_Lexer.m_iToken)
        {
        case '.':
        {
            Next();
            std::string name;
            if (m_Lexer.m_iToken == eTokConstructor)
            {
                name = "constructor";
                Next();
            }
            else
            {
                name = ExpectIdentifier();
            }
            if (e.m_eKind == EExp::Const && e.m_Const.m_eType == EType::Table)
            {
                // enum member folded at compile time
                Value v;
                // An unknown enum member is a compile-time error.
                if (!e.m_Const.Tab()->Get(m_pState->NewString(name), v))
                {
                    Fail("invalid enum member '" + name + "'");
                }
                SetExpConst(e, v);
                break;
            }
            // A field of 'base' keeps the marker, so Call passes the current 'this' to a base
            // method.
            bool bBase = e.m_bBaseObject;
            int obj = ToAnyReg(e);
            e = Exp();
            e.m_eKind = EExp::Field;
            e.m_iA = obj;
            e.m_iB = StringConst(name) | kConstBit;
            e.m_bBaseObject = bBase;
            break;
        }
        case '[':
        {
            // A '[' starting a new line begins the next statement instead of indexing this one;
            // '++' and '--' below follow the same rule.
            if (m_Lexer.m_bNewLineBefore)
            {
                return;
            }
            Next();
            int obj = ToAnyReg(e);
            Exp key;
            Expression(key);
            int rk = ToRK(key);
            Expect(']');
            e = Exp();
            e.m_eKind = EExp::Field;
            e.m_iA = obj;
            e.m_iB = rk;
            break;
        }
        case '(':
            Call(e);
            break;
        case eTokInc:
        case eTokDec:
            if (m_Lexer.m_bNewLineBefore)
            {
                return;
            }
            {
                int iStep = m_Lexer.m_iToken == eTokInc ? 1 : -1;
                Next();
                IncDec(e, iStep, true);
            }
            return;
        default:
            return;
        }
    }
}

// Arguments go into consecutive registers from iFunc + 2, after the callee in iFunc and 'this' in
// iFunc + 1; the returned count includes 'this'. Example: f(a, b) with f in 5 puts a in 7 and b in
// 8 and returns 3.
int CCompiler::CallArgs(int iFunc)
{
    Expect('(');
    int nArgs = 1;
    while (m_Lexer.m_iToken != ')')
    {
        Exp arg;
        Expression(arg);
        ToRegAt(arg, iFunc + nArgs + 1);
        ++nArgs;
        if (!Accept(','))
        {
            break;
        }
    }
    Expect(')');
    return nArgs;
}

// A field call emits PREPCALL, a global name call PREPNAME, and both cover iFunc and iFunc + 1 for
// callee and 'this'; any other callee gets the caller's own 'this' from register 0. CALL names the
// callee register for both result and function, with C from CallArgs, and afterwards only the
// result register stays allocated.
void CCompiler::Call(Exp& e)
{
    int iFunc;
    if (e.m_eKind == EExp::Field)
    {
        bool bBase = e.m_bBaseObject;
        // Freed first so iFunc can reuse the object's register.
        FreeExp(e);
        iFunc = AllocReg();
        AllocReg();
        Emit(OP_PREPCALL, iFunc, e.m_iA, e.m_iB);
        if (bBase)
        {
            // For 'base.m()' the 'this' slot is overwritten with the current 'this'.
            Emit(OP_MOVE, iFunc + 1, 0);
        }
    }
    else if (e.m_eKind == EExp::Name)
    {
        iFunc = AllocReg();
        AllocReg();
        EmitBx(OP_PREPNAME, iFunc, static_cast<uint32_t>(e.m_iA));
    }
    else
    {
        ToNextReg(e);
        iFunc = e.m_iA;
        int rThis = AllocReg();
        Emit(OP_MOVE, rThis, 0);
    }
    int nArgs = CallArgs(iFunc);
    Emit(OP_CALL, iFunc, iFunc, nArgs);
    m_pFs->m_iFreeReg = iFunc + 1;
    e = Exp();
    e.m_eKind = EExp::Reg;
    e.m_iA = iFunc;
}

// 'rawcall(f, t, args...)': the first argument after f is 'this', so at least one is required; the
// CALL carries flags 1.
void CCompiler::RawCall(Exp& e)
{
    Next();
    Expect('(');
    Exp fn;
    Expression(fn);
    ToNextReg(fn);
    int iFunc = fn.m_iA;
    int nArgs = 0;
    while (Accept(','))
    {
        Exp arg;
        Expression(arg);
        ToRegAt(arg, iFunc + nArgs + 1);
        ++nArgs;
    }
    Expect(')');
    if (nArgs == 0)
    {
        Fail("rawcall needs a 'this' argument");
    }
    Emit(OP_CALL, iFunc, iFunc, nArgs, 1);
    m_pFs->m_iFreeReg = iFunc + 1;
    e = Exp();
    e.m_eKind = EExp::Reg;
    e.m_iA = iFunc;
}

// Resolution order: a local of this function, a variable captured from an enclosing function, a
// constant from m_ConstTable (folded), else a run-time lookup by name through a string constant.
void CCompiler::Identifier(Exp& e, const std::string& name)
{
    Value key = m_pState->NewString(name);
    e = Exp();
    int iLocal = m_pFs->FindLocal(key);
    if (iLocal >= 0)
    {
        e.m_eKind = EExp::Local;
        e.m_iA = m_pFs->m_vLocals[static_cast<size_t>(iLocal)].m_iReg;
        return;
    }
    int iOuter = m_pFs->ResolveOuter(key);
    if (iOuter >= 0)
    {
        e.m_eKind = EExp::Outer;
        e.m_iA = iOuter;
        return;
    }
    Value c;
    if (m_pState->m_ConstTable.Tab()->Get(key, c))
    {
        SetExpConst(e, c);
        return;
    }
    e.m_eKind = EExp::Name;
    e.m_iA = AddConst(key);
}

void CCompiler::Primary(Exp& e)
{
    e = Exp();
    switch (m_Lexer.m_iToken)
    {
    case eTokInteger:
        SetExpConst(e, Value::FromInt(m_Lexer.m_iValue));
        Next();
        return;
    case eTokFloat:
        SetExpConst(e, Value::FromFloat(m_Lexer.m_fValue));
        Next();
        return;
    case eTokString:
        SetExpConst(e, m_pState->NewString(m_Lexer.m_sText));
        Next();
        return;
    case eTokNull:
        SetExpConst(e, Value());
        Next();
        return;
    case eTokTrue:
    case eTokFalse:
        SetExpConst(e, Value::FromBool(m_Lexer.m_iToken == eTokTrue));
        Next();
        return;
    case eTokLine:
        // The line of this token itself.
        SetExpConst(e, Value::FromInt(m_Lexer.m_iTokLine));
        Next();
        return;
    case eTokFile:
        SetExpConst(e, m_SourceName);
        Next();
        return;
    case eTokIdentifier:
    {
        std::string name = m_Lexer.m_sText;
        Next();
        Identifier(e, name);
        return;
    }
    case eTokThis:
        Next();
        e.m_eKind = EExp::Local;
        e.m_iA = 0;
        return;
    case eTokBase:
    {
        Next();
        int r = AllocReg();
        Emit(OP_GETBASE, r);
        e.m_eKind = EExp::Reg;
        e.m_iA = r;
        // Marks the base object for Postfix and Call.
        e.m_bBaseObject = true;
        return;
    }
    case eTokDoubleColon:
        Next();
        e.m_eKind = EExp::Root;
        e.m_iA = StringConst(ExpectIdentifier());
        return;
    case '(':
        Next();
        CommaExpression(e);
        Expect(')');
        // A parenthesized comparison becomes a value in a register, so it no longer turns into a
        // compare-and-jump.
        if (e.m_eKind == EExp::Compare)
        {
            ToNextReg(e);
        }
        return;
    case '[':
        ArrayLiteral(e);
        return;
    case '{':
        TableLiteral(e);
        return;
    case eTokFunction:
        Next();
        FunctionLiteral(e, Value(), false); // anonymous: no name
        return;
    case '@':
        Next();
        FunctionLiteral(e, Value(), true);
        return;
    case eTokClass:
        Next();
        ClassBody(e);
        return;
    case eTokRawcall:
        RawCall(e);
        return;
    // Prefix operators reached here are sent back to Unary.
    case eTokInc:
    case eTokDec:
    case '-':
    case '!':
    case '~':
    case eTokTypeof:
    case eTokClone:
    case eTokResume:
    case eTokDelete:
        Unary(e);
        return;
    default:
        Fail("expression expected");
    }
}

// NEWARRAY, then one APPEND per item; commas between items are optional.
void CCompiler::ArrayLiteral(Exp& e)
{
    Next();
    int r = AllocReg();
    int iNew = Emit(OP_NEWARRAY, r);
    int nItems = 0;
    while (m_Lexer.m_iToken != ']')
    {
        Exp v;
        Expression(v);
        int rk = ToRK(v);
        FreeExp(v);
        Emit(OP_APPEND, r, rk);
        ++nItems;
        Accept(',');
    }
    // The array is created with room for its items.
    m_pFs->m_pProto->m_vCode[static_cast<size_t>(iNew)].m_uB = static_cast<uint16_t>(std::min(nItems, 0xFFFF));
    Next();
    e = Exp();
    e.m_eKind = EExp::Reg;
    e.m_iA = r;
}

// Entries are 'function name(...)', '[expr] = value', a string key with ':', and 'name = value' or
// 'name: value', each emitted as NEWSLOT on register r; commas are optional.
void CCompiler::TableLiteral(Exp& e)
{
    Next();
    int r = AllocReg();
    Emit(OP_NEWTABLE, r);
    while (m_Lexer.m_iToken != '}')
    {
        Exp key, val;
        if (m_Lexer.m_iToken == eTokFunction)
        {
            Next();
            std::string name = ExpectIdentifier();
            SetExpConst(key, m_pState->NewString(name));
            int rk = ToRK(key);
            FunctionLiteral(val, m_pState->NewString(name), false);
            int rv = ToRK(val);
            FreeExp(val);
            Emit(OP_NEWSLOT, r, rk, rv);
        }
        else
        {
            if (Accept('['))
            {
                Expression(key);
                Expect(']');
                Expect('=');
            }
            else if (m_Lexer.m_iToken == eTokString)
            {
                SetExpConst(key, m_pState->NewString(m_Lexer.m_sText));
                Next();
                Expect(':');
            }
            else
            {
                std::string name = m_Lexer.m_iToken == eTokConstructor ? (Next(), "constructor") : ExpectIdentifier();
                SetExpConst(key, m_pState->NewString(name));
                if (!Accept('='))
                {
                    Expect(':');
                }
            }
            int rk = ToRK(key);
            Expression(val);
            int rv = ToRK(val);
            FreeExp(val);
            FreeExp(key);
            Emit(OP_NEWSLOT, r, rk, rv);
        }
        // Drops the entry's temporaries but keeps r.
        m_pFs->m_iFreeReg = r + 1 > ActiveRegs() ? r + 1 : ActiveRegs();
        Accept(',');
    }
    Next();
    e = Exp();
    e.m_eKind = EExp::Reg;
    e.m_iA = r;
}

// Builds the attribute table in iReg from 'key = value' pairs, a key without a value mapping to
// null.
void CCompiler::Attributes(int iReg)
{
    // '</' already consumed: key = value pairs up to '/>'
    Emit(OP_NEWTABLE, iReg);
    while (m_Lexer.m_iToken != eTokAttrClose)
    {
        Exp key, val;
        SetExpConst(key, m_pState->NewString(ExpectIdentifier()));
        int rk = ToRK(key);
        if (Accept('='))
        {
            Expression(val);
        }
        else
        {
            SetExpConst(val, Value());
        }
        int rv = ToRK(val);
        FreeExp(val);
        Emit(OP_NEWSLOT, iReg, rk, rv);
        if (m_Lexer.m_iToken == eTokEOF)
        {
            Fail("expected '/>'");
        }
        Accept(',');
    }
    Next();
}

// CLASS r, base, attributes, with kNoReg for an absent part. Each member takes three fresh
// consecutive registers for key, value and attributes, and NEWMEMBER names the key register; flags
// bit 1 marks static, bit 2 a filled attribute register, which the loader checks against the frame
// size.
void CCompiler::ClassBody(Exp& e)
{
    int iBase = kNoReg;
    int r = AllocReg();
    if (Accept(eTokExtends))
    {
        Exp base;
        // Ternary rather than Expression, so an assignment is not parsed as the base.
        Ternary(base);
        ToNextReg(base);
        iBase = base.m_iA;
    }
    int iAttrs = kNoReg;
    if (Accept(eTokAttrOpen))
    {
        iAttrs = AllocReg();
        Attributes(iAttrs);
    }
    Emit(OP_CLASS, r, iBase, iAttrs);
    // Drops the base and attribute registers; only the class stays.
    m_pFs->m_iFreeReg = r + 1;
    Expect('{');
    while (m_Lexer.m_iToken != '}')
    {
        if (m_Lexer.m_iToken == eTokEOF)
        {
            Fail("expected '}'");
        }
        int rKey = AllocReg();
        int rVal = AllocReg();
        int rAttr = AllocReg();
        int iFlags = 0;
        if (Accept(eTokAttrOpen))
        {
            Attributes(rAttr);
            iFlags |= 2;
        }
        if (Accept(eTokStatic))
        {
            iFlags |= 1;
        }
        Exp key, val;
        if (m_Lexer.m_iToken == eTokFunction)
        {
            Next();
            std::string name = ExpectIdentifier();
            SetExpConst(key, m_pState->NewString(name));
            FunctionLiteral(val, m_pState->NewString(name), false);
        }
        else if (m_Lexer.m_iToken == eTokConstructor)
        {
            Next();
            SetExpConst(key, m_pState->m_StrConstructor);
            FunctionLiteral(val, m_pState->m_StrConstructor, false);
        }
        else if (Accept('['))
        {
            Expression(key);
            Expect(']');
            Expect('=');
            Expression(val);
        }
        else
        {
            SetExpConst(key, m_pState->NewString(ExpectIdentifier()));
            Expect('=');
            Expression(val);
        }
        FreeExp(val);
        ToReg(val, rVal);
        FreeExp(key);
        ToReg(key, rKey);
        Emit(OP_NEWMEMBER, r, rKey, 0, iFlags);
        m_pFs->m_iFreeReg = r + 1;
        Accept(';');
    }
    Next();
    e = Exp();
    e.m_eKind = EExp::Reg;
    e.m_iA = r;
}

// Compiles a nested function: default values are evaluated in the enclosing function into
// consecutive registers after r, the body in a new CFuncState, and CLOSURE r, index, defaults
// binds them. A lambda's body is one expression whose value is returned; otherwise a block or
// single statement ends with a RETURN carrying no value.
void CCompiler::FunctionLiteral(Exp& e, const Value& name, bool bLambda)
{
    int r = AllocReg();
    Expect('(');
    std::vector<Value> vParams;
    int nDefaults = 0;
    bool bVarargs = false;
    while (m_Lexer.m_iToken != ')')
    {
        if (Accept(eTokVarargs))
        {
            bVarargs = true;
            // '...' ends the parameter list.
            break;
        }
        vParams.push_back(m_pState->NewString(ExpectIdentifier()));
        if (Accept('='))
        {
            Exp def;
            Expression(def);
            ToRegAt(def, r + 1 + nDefaults);
            ++nDefaults;
        }
        else if (nDefaults > 0)
        {
            // Once one parameter has a default, every later one must have one too.
            Fail("expected '='");
        }
        if (!Accept(','))
        {
            break;
        }
    }
    Expect(')');

    auto* pFs = new CFuncState(this, m_pFs);
    // Made current before the body is parsed; if parsing fails inside, the destructor frees this
    // state through the chain.
    m_pFs = pFs;
    CFuncProto* pProto = pFs->m_pProto;
    pProto->m_Name = name;
    pFs->m_vLocals.push_back({m_pState->m_StrThis, 0, false, 0});
    pProto->m_vLocals.push_back({m_pState->m_StrThis, 0, 0, 0});
    for (const Value& p : vParams)
    {
        AllocReg();
        AddLocal(p);
    }
    // m_iParams counts 'this': two named parameters give 3.
    pProto->m_iParams = static_cast<int>(vParams.size()) + 1;
    pProto->m_iDefaults = nDefaults;
    pProto->m_bVarargs = bVarargs;
    if (bVarargs)
    {
        // vargv takes the register after the last parameter.
        AllocReg();
        AddLocal(m_pState->m_StrVargv);
    }
    if (bLambda)
    {
        Exp body;
        Expression(body);
        int rb = ToAnyReg(body);
        Emit(OP_RETURN, rb, 0, 0, 1);
    }
    else if (m_Lexer.m_iToken == '{')
    {
        Next();
        StatementsUntilBrace();
        Expect('}');
        Emit(OP_RETURN, 0, 0, 0, 0);
    }
    else
    {
        Statement();
        Emit(OP_RETURN, 0, 0, 0, 0);
    }
    for (auto& local : pProto->m_vLocals)
    {
        if (local.m_iEndPc == 0)
        {
            local.m_iEndPc = Here();
        }
    }
    // Ends open local ranges and sets one cache entry per instruction, as Compile does for the
    // main function.
    pProto->m_vCache.assign(pProto->m_vCode.size(), -1);
    Value proto = pFs->m_Proto;
    // Back in the enclosing function before the CLOSURE is emitted there.
    m_pFs = pFs->m_pParent;
    delete pFs;
    auto& protos = m_pFs->m_pProto->m_vProtos;
    // At most 0xFFFF nested functions per function, within the loader's limit.
    if (protos.size() >= 0xFFFF)
    {
        Fail("too many functions");
    }
    protos.push_back(proto);
    Emit(OP_CLOSURE, r, static_cast<int>(protos.size() - 1), nDefaults);
    // Drops the default-value registers, leaving only the closure.
    m_pFs->m_iFreeReg = r + 1;
    e = Exp();
    e.m_eKind = EExp::Reg;
    e.m_iA = r;
}

} // namespace Sq
