#pragma once

#include "JSScripting/JSReferenceable.h"
#include "JSScripting/JSScriptEnvironment.h"
#include "JSScripting/JSScripting.h"
#include "support/ScriptLanguage.h"

namespace Orvane3D
{

// A property of the environment's global object converted with String.
inline std::string JSGlobal(CScriptEnvironment* pEnvironment, const char* szName)
{
    std::string strValue = "(error)";
    static_cast<CJSScriptEnvironment*>(pEnvironment)
        ->DoString(std::string("String(globalThis.") + szName + ")", "probe", &strValue);
    return strValue;
}

// A small heap cap: near the cap every allocation collects, so filling a large heap takes long.
inline const SScriptLanguage g_JSLanguage = DescribeBinding<CJSScripting, CJSScriptEnvironment>(
    "JavaScript", "javascript", "js", CLIENT_SCRIPT_JAVASCRIPT, "var %s = %s;", size_t{8} << 20, &JSGlobal,
    &CJSReferenceable::GetLiveCount);

} // namespace Orvane3D
