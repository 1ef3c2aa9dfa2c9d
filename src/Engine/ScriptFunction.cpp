/*
 * Describes a script-callable function by its name, its argument mask, and either a native or a
 * module entry point. Module entry points run through one process-wide caller installed by
 * SetModuleFunctionCaller. In a mask, a leading 't' stands for 'this', '|' marks where optional
 * arguments begin, and a trailing '*' allows more arguments.
 */
#include "Engine/ScriptFunction.h"

#include "Engine/Error.h"

#include <cstring>

namespace Orvane3D
{

namespace
{
ModuleFunctionCaller g_pfnModuleFunctionCaller = nullptr;

constexpr const char* ARGUMENT_CHARACTERS = "bifscxzv.";
} // namespace

ScriptFunction::ScriptFunction(const char* szName, const char* szMask, NativeFunction pfnNative)
    : m_strName(szName != nullptr ? szName : ""), m_strMask(szMask != nullptr ? szMask : ""), m_pfnNative(pfnNative)
{
}

ScriptFunction::ScriptFunction(const char* szName, const char* szMask, ModuleFunction pfnModule)
    : m_strName(szName != nullptr ? szName : ""), m_strMask(szMask != nullptr ? szMask : ""), m_pfnModule(pfnModule)
{
}

// Fails with "Cannot call <name>" when there is no module entry point or no caller has been
// installed.
bool ScriptFunction::CallModuleFunction(CNativeState* pState, int argc, void* pUser) const
{
    if (m_pfnModule != nullptr && g_pfnModuleFunctionCaller != nullptr)
        return g_pfnModuleFunctionCaller(m_pfnModule, pState, argc, pUser);
    return SetError("Cannot call %s", m_strName.c_str());
}

// Counts the fixed arguments: 't' is skipped and counting stops at '|' or '*'. For example, "txx*"
// gives 2 and "ti|f" gives 1.
int ScriptFunction::CalcArgumentCount() const
{
    int iCount = 0;
    for (char c : m_strMask)
    {
        if (c == '|' || c == '*')
            break;
        if (c != 't')
            ++iCount;
    }
    return iCount;
}

// A null mask is invalid and an empty one is valid. 't' is allowed only at position 0, '*' only as
// the last character and '|' only once; every other character must appear in ARGUMENT_CHARACTERS.
bool ScriptFunction::IsValidMask(const char* szMask)
{
    if (szMask == nullptr)
        return false;
    bool bOptional = false;
    for (size_t i = 0; szMask[i] != '\0'; ++i)
    {
        char c = szMask[i];
        if (c == 't' && i == 0)
            continue;
        if (c == '*' && szMask[i + 1] == '\0')
            continue;
        if (c == '|' && !bOptional)
        {
            bOptional = true;
            continue;
        }
        if (strchr(ARGUMENT_CHARACTERS, c) == nullptr)
            return false;
    }
    return true;
}

void ScriptFunction::SetModuleFunctionCaller(ModuleFunctionCaller pfnCaller)
{
    g_pfnModuleFunctionCaller = pfnCaller;
}

} // namespace Orvane3D
