#pragma once

#include <cstdint>

namespace Sq
{

// Operand fields that name "RK" take a register, or a constant when the top bit is set.
constexpr uint16_t kConstBit = 0x8000;
// Flag of OP_CALL: the call is the operand of a return, so the callee may take over the frame.
constexpr uint8_t kCallTail = 2;
constexpr uint16_t kNoReg = 0xFFFF;

enum EOpcode : uint8_t
{
    OP_LOADNULL,    // A..A+B-1 = null
    OP_LOADK,       // A = K[Bx]
    OP_LOADINT,     // A = sBx
    OP_LOADBOOL,    // A = B
    OP_MOVE,        // A = B
    OP_GETOUTER,    // A = outer[B]
    OP_SETOUTER,    // outer[A] = B
    OP_NEWTABLE,    // A = {}
    OP_NEWARRAY,    // A = [] (B reserved)
    OP_APPEND,      // A.append(RK B)
    OP_GET,         // A = B[RK C]
    OP_SET,         // A[RK B] = RK C
    OP_NEWSLOT,     // A[RK B] <- RK C
    OP_DELETE,      // A = delete B[RK C]
    OP_GETNAME,     // A = this/root lookup of K[Bx]
    OP_SETNAME,     // this/root K[Bx] = A
    OP_NEWSLOTNAME, // this.K[Bx] <- A
    OP_GETROOT,     // A = ::K[Bx]
    OP_SETROOT,     // ::K[Bx] = A
    OP_NEWSLOTROOT, // ::K[Bx] <- A
    OP_PREPCALL,    // A+1 = B; A = B[RK C]
    OP_CALL,        // A = call B with C values (this first); flag 1: raw call
    OP_CLOSURE,     // A = closure of proto B with C defaults in A+1..
    OP_RETURN,      // return A (flag 1) or null
    OP_YIELD,       // yield A (flag 1) or null
    OP_RESUME,      // A = resume B
    OP_ADD,
    OP_SUB,
    OP_MUL,
    OP_DIV,
    OP_MOD,
    OP_BAND,
    OP_BOR,
    OP_BXOR,
    OP_SHL,
    OP_SHR,
    OP_USHR,
    OP_UNM,        // A = -B
    OP_NOT,        // A = !B
    OP_BNOT,       // A = ~B
    OP_EQ,         // A = RK B == RK C (flag 1: negate)
    OP_LT,         // A = RK B < RK C; flag: 0 <, 1 <=, 2 >, 3 >=
    OP_CMP3,       // A = RK B <=> RK C
    OP_CMPJMP,     // if !(RK B op RK C) take the following jump; flag: 0..3 as OP_LT, 4 ==, 5 !=
    OP_IN,         // A = RK B in RK C
    OP_INSTANCEOF, // A = B instanceof C
    OP_TYPEOF,     // A = typeof B
    OP_CLONE,      // A = clone B
    OP_JMP,        // pc += sBx
    OP_JZ,         // if !A pc += sBx (C unused)
    OP_JNZ,        // if A pc += sBx
    OP_FOREACH,    // A: container, iterator, key, value; jump sBx when done
    OP_PUSHTRAP,   // catch value into A, handler at pc + sBx
    OP_POPTRAP,    // pop A traps
    OP_THROW,      // throw A
    OP_CLASS,      // A = class extends B (or kNoReg) with attributes C (or kNoReg)
    OP_NEWMEMBER,  // class A: key B, value B+1, attributes B+2 (flag 2); flag 1: static
    OP_CLOSE,      // close outers at or above A
    OP_GETBASE,    // A = base class of the running method
    OP_INCR,       // A = B + sC (numbers only; C holds the signed step)
    OP_LOADROOT,   // A = the root table
    OP_PREPNAME,   // A = this/root lookup of K[Bx], A+1 = this
    OP_COUNT
};

} // namespace Sq
