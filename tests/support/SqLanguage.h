/*
 * Tells the cross-language tests how to reach Squirrel: globals are slots of the environment's
 * root table, and a script sets one with the new-slot operator on the root table.
 */
#pragma once

#include "SquirrelScripting/SqScriptEnvironment.h"
#include "SquirrelScripting/SqScriptReference.h"
#include "SquirrelScripting/SqScripting.h"
#include "support/ScriptLanguage.h"

#include "SqApi.h"

namespace Orvane3D
{

// A slot of the environment's root table as text ("(absent)" when it has none).
inline std::string SqGlobal(CScriptEnvironment* pEnvironment, const char* szName)
{
    auto* pSquirrel = static_cast<CSqScriptEnvironment*>(pEnvironment);
    // A null environment, or one without a thread, is reported as text instead of being
    // dereferenced.
    if (pSquirrel == nullptr || pSquirrel->GetThread() == nullptr)
        return "(no environment)";
    Sq::CVM& vm = *pSquirrel->GetThread();
    Sq::Value value;
    if (!pSquirrel->GetRootTable().Tab()->Get(vm.NewString(szName), value))
        return "(absent)";
    return vm.ToStdString(value);
}

inline const SScriptLanguage g_SqLanguage = DescribeBinding<CSqScripting, CSqScriptEnvironment>(
    "Squirrel", "squirrel", "nut", CLIENT_SCRIPT_SQUIRREL, "::%s <- %s;", size_t{32} << 20, &SqGlobal,
    &CSqScriptReference::GetLiveCount);

} // namespace Orvane3D
