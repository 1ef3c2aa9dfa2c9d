#pragma once

// Compiled functions as bytes: what writeclosuretofile saves and loadfile reads back. A file of bytes is outside
// input: the reader checks every length, index, opcode and operand against the function it belongs to and refuses
// a malformed file with an error, so that nothing it accepts can make the interpreter read or write out of bounds.

#include "SqVM.h"

#include <string>
#include <string_view>

namespace Sq
{

// Every file of bytecode starts with these bytes (a source file never does: 0xFA is no valid UTF-8 start).
inline constexpr char kBytecodeMagic[] = "\xFA\xFASQBC";
inline constexpr size_t kBytecodeMagicSize = 6;
inline constexpr uint32_t kBytecodeVersion = 1;
// Function nesting the reader accepts (the compiler's own limits stay below it).
inline constexpr int kMaxBytecodeNesting = 1000;

bool IsBytecode(std::string_view data);
// The bytes of a script closure's function and the functions inside it. False, with the reason in error, for what
// cannot be saved: a native closure, or a closure that holds captured variables or default parameter values.
bool SaveClosure(const Value& closure, std::string& out, std::string& error);
// A new closure of the function in data. False, with the reason in error, when data is not a well-formed file.
bool LoadClosure(CState* pState, std::string_view data, Value& outClosure, std::string& error);

} // namespace Sq
