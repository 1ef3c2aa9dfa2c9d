#pragma once

#include <string>

namespace Orvane3D
{

class CNativeState;
class INativeState;

// A native: the call's state, the number of arguments after 'this', and the pointer given at registration.
using NativeFunction = bool (*)(CNativeState* pState, int argc, void* pUser);
// A native registered by a module through the module interface.
using ModuleFunction = bool (*)(INativeState* pState, int argc, void* pUser);
// Runs a module function against an engine native state; installed by the module interface.
using ModuleFunctionCaller = bool (*)(ModuleFunction pfnFunction, CNativeState* pState, int argc, void* pUser);

// A script-visible function: its name, its argument mask and the native behind it.
class ScriptFunction
{
public:
    ScriptFunction() = default;
    ScriptFunction(const char* szName, const char* szMask, NativeFunction pfnNative);
    ScriptFunction(const char* szName, const char* szMask, ModuleFunction pfnModule);

    bool Call(CNativeState* pState, int argc, void* pUser) const
    {
        if (m_pfnNative != nullptr)
            return m_pfnNative(pState, argc, pUser);
        return CallModuleFunction(pState, argc, pUser);
    }
    // Characters before the first '|' or '*', not counting 't'.
    int CalcArgumentCount() const;
    bool CanCall() const { return m_pfnNative != nullptr || m_pfnModule != nullptr; }
    // Whether the first argument is the instance.
    bool IsThisCall() const { return !m_strMask.empty() && m_strMask[0] == 't'; }

    const char* GetName() const { return m_strName.c_str(); }
    const char* GetMask() const { return m_strMask.c_str(); }
    NativeFunction GetNative() const { return m_pfnNative; }
    ModuleFunction GetModuleFunction() const { return m_pfnModule; }
    void SetName(const char* szName) { m_strName = szName != nullptr ? szName : ""; }

    // Masks use "bifscxzvt.|*": 't' only first, at most one '|', '*' only last.
    static bool IsValidMask(const char* szMask);
    static void SetModuleFunctionCaller(ModuleFunctionCaller pfnCaller);

private:
    bool CallModuleFunction(CNativeState* pState, int argc, void* pUser) const;

    std::string m_strName;
    std::string m_strMask;
    NativeFunction m_pfnNative = nullptr;
    ModuleFunction m_pfnModule = nullptr;
};

} // namespace Orvane3D
