#pragma once

#include "SqVM.h"

#include <string_view>

namespace Sq
{

// Parses a parameter type mask such as ".s|i" (one group per parameter, '|' joins alternatives); false when the
// mask has an unknown letter.
bool ParseTypeMask(std::string_view mask, std::vector<uint32_t>& out);
Value NewNativeClosure(CState* pState, NativeFn fn, std::string_view name, int iParamsCheck = 0,
                       std::string_view typeMask = {});
void SetFunction(CTable* pTable, NativeFn fn, std::string_view name, int iParamsCheck = 0,
                 std::string_view typeMask = {});
Value WeakRefOf(const Value& v);

// The base library (root table functions and constants) and the default delegates of every type.
void RegisterBaseLib(CVM& vm);
void RegisterDefaultDelegates(CState* pState);

} // namespace Sq
