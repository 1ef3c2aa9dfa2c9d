#pragma once

#include "SquirrelScripting/SqScriptEnvironment.h"

#include "SqApi.h"

#include <string>

namespace Orvane3D
{

// A slot of the environment's root table as text ("(absent)" when it has none).
inline std::string SqGlobal(CSqScriptEnvironment* pEnvironment, const char* szName)
{
    if (pEnvironment == nullptr || pEnvironment->GetThread() == nullptr)
        return "(no environment)";
    Sq::CVM& vm = *pEnvironment->GetThread();
    Sq::Value value;
    if (!pEnvironment->GetRootTable().Tab()->Get(vm.NewString(szName), value))
        return "(absent)";
    return vm.ToStdString(value);
}

} // namespace Orvane3D
