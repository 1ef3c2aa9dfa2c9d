#pragma once

#include "Engine/ScriptFunction.h"

#include <cstdint>

namespace Orvane3D
{

class CResource;
class CScripting;
class CScriptEnvironment;

// One script language's virtual machine. It registers itself with the scripting registry for its lifetime.
class CScriptingVM
{
public:
    // The id is the CRC-32 of the language name ("Lua", "Squirrel", "SpiderMonkey").
    CScriptingVM(CScripting* pScripting, const char* szLanguage);
    CScriptingVM(const CScriptingVM&) = delete;
    CScriptingVM& operator=(const CScriptingVM&) = delete;
    virtual ~CScriptingVM();

    // Exposes every class of the reflected tree.
    virtual bool DefineClasses() = 0;
    virtual void CollectGarbage() = 0;
    // A new script context with one reference owned by the caller.
    virtual CScriptEnvironment* CreateEnvironment(const char* szName) = 0;
    CScriptEnvironment* CreateEnvironment(CResource* pResource, const char* szName);

    CScripting* GetScripting() const { return m_pScripting; }
    uint32_t GetId() const { return m_uiId; }
    // The native that calls a CFunction (its user pointer) with the call's arguments: lets a binding expose a
    // function value that came from another language.
    const ScriptFunction& GetCallbackFunction() const { return m_Callback; }

    static bool FunctionCallback(CNativeState* pState, int argc, void* pUser);

protected:
    CScripting* m_pScripting;

private:
    uint32_t m_uiId;
    ScriptFunction m_Callback;
};

} // namespace Orvane3D
