/*
 * Declares CCompiler, which turns one source text, named by sourceName in messages, into a
 * function prototype that Compile hands back through outProto. The work is split into statement
 * methods and expression methods that pass Exp records between them. An Exp names a kind of place,
 * such as a register, local, outer, field, name, root, constant or comparison, together with its
 * operands, and the emission helpers turn it into instructions. m_pFs points at the function state
 * being built, which CFuncState can reach as a friend. Fail never returns, and a failure surfaces
 * only as a false result from Compile with its message and position filled in.
 */
#pragma once

#include "SqLexer.h"
#include "SqObjects.h"

#include <string>
#include <string_view>
#include <vector>

namespace Sq
{

class CFuncState;

// Single-pass compiler from source text to register bytecode.
class CCompiler
{
public:
    CCompiler(CState* pState, std::string_view source, std::string_view sourceName);
    ~CCompiler();
    // On failure, sError holds "source:line:column: message" and iLine/iColumn the position.
    bool Compile(Value& outProto, std::string& sError, int& iLine, int& iColumn);

    enum class EExp
    {
        Void,
        Reg,
        Local,
        Outer,
        Field,
        Name,
        Root,
        Const,
        Compare,
    };
    // A fresh Exp is Void, with zero operands and a default m_Const, so it stands for no value
    // until a parser fills it in.
    struct Exp
    {
        EExp m_eKind = EExp::Void;
        int m_iA = 0;
        int m_iB = 0;
        int m_iFlag = 0;
        Value m_Const;
        bool m_bBaseObject = false;
    };

private:
    friend class CFuncState;
    friend class CDepthGuard;
    // Carries a failure's message and source position; its fields mirror the sError, iLine and
    // iColumn outputs of Compile.
    struct CompileError
    {
        std::string m_sMessage;
        int m_iLine;
        int m_iColumn;
    };

    [[noreturn]] void Fail(const std::string& message);
    void Next();
    void Expect(int iToken);
    bool Accept(int iToken);
    std::string ExpectIdentifier();
    void EndOfStatement();

    // code emission
    int Emit(uint8_t uOp, int iA, int iB = 0, int iC = 0, int iFlags = 0);
    int EmitBx(uint8_t uOp, int iA, uint32_t uBx);
    int EmitJump(uint8_t uOp, int iA);
    void PatchJump(int iPc, int iTarget);
    void PatchHere(int iPc);
    int Here() const;
    int AddConst(const Value& v);
    int StringConst(std::string_view s);
    int AllocReg();
    void FreeReg(int iReg);
    void FreeExp(Exp& e);
    void ToReg(Exp& e, int iReg);
    void ToNextReg(Exp& e);
    int ToAnyReg(Exp& e);
    void ToRegAt(Exp& e, int iReg);
    void DropUnusedPostfixCopy(size_t uStart);
    void DischargeStatement(Exp& e);
    int ToRK(Exp& e);
    void ToTemp(Exp& e);
    int ActiveRegs() const;
    void AddLocal(const Value& name);
    int CondJump(Exp& e);
    int CondJumpIfTrue(Exp& e);
    // Keeps the instruction list and its line list side by side, so code taken out with CutCode
    // from uStart on and put back with PasteCode carries its line entries with it.
    struct CodeSlice
    {
        std::vector<Instr> m_vCode;
        std::vector<int> m_vLines;
    };
    CodeSlice CutCode(size_t uStart);
    int PasteCode(const CodeSlice& slice);

    // statements
    void Statement();
    void Block();
    void StatementsUntilBrace();
    void LocalStatement();
    void IfStatement();
    void WhileStatement();
    void DoWhileStatement();
    void ForStatement();
    void ForEachStatement();
    void SwitchStatement();
    void TryStatement();
    void ReturnStatement(bool bYield);
    void BreakContinue(bool bBreak);
    void FunctionStatement();
    void ClassStatement();
    void ConstStatement();
    void EnumStatement();
    void ExpressionStatement();
    void ExpressionList();
    size_t EnterBlock();
    void CloseLoop(int iContinueTarget);
    void LeaveBlock(size_t uLocals);

    // expressions
    void Expression(Exp& e, bool bStatement = false);
    void CommaExpression(Exp& e);
    void Assign(Exp& e, int iOp, bool bStatement);
    void StoreTo(Exp& target, Exp& value, bool bNewSlot);
    void Ternary(Exp& e);
    void Binary(Exp& e, int iMinLevel);
    void EmitBinary(Exp& e, int iOp, Exp& rhs);
    void Unary(Exp& e);
    void IncDec(Exp& e, int iStep, bool bPostfix);
    void Postfix(Exp& e);
    void Primary(Exp& e);
    void Identifier(Exp& e, const std::string& name);
    void Call(Exp& e);
    void RawCall(Exp& e);
    int CallArgs(int iFunc);
    void TableLiteral(Exp& e);
    void ArrayLiteral(Exp& e);
    void Attributes(int iReg);
    void ClassBody(Exp& e);
    void FunctionLiteral(Exp& e, const Value& name, bool bLambda);
    void ConstValue(Value& out);
    bool FoldConst(Exp& e, int iOp, const Exp& rhs);
    void SetExpConst(Exp& e, const Value& v);

    CState* m_pState;
    CLexer m_Lexer;
    Value m_SourceName;
    CFuncState* m_pFs = nullptr;
    // Starts at 1, the first line of the source.
    int m_iPrevLine = 1;
    int m_iDepth = 0;
};

} // namespace Sq
