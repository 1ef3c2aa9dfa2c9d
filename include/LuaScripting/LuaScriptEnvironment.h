#pragma once

#include "Engine/BaseObject.h"
#include "Engine/ScriptEnvironment.h"
#include "LuaScripting/LuaStrongReference.h"

#include <string>

struct lua_State;

namespace Orvane3D
{

class CLuaScripting;

// One script context: an environment table used as the _ENV of every chunk loaded for it.
class CLuaScriptEnvironment : public CBaseObject, public CScriptEnvironment
{
public:
    CLuaScriptEnvironment(CLuaScripting* pScripting, const char* szName);
    ~CLuaScriptEnvironment() override;

    // Builds the table: the safe library subset, load and print, constants, the reflected API and the prelude.
    bool Initialise();

    void Destroy() override;
    // Loads text chunks only (precompiled chunks are refused) and runs them.
    bool DoFile(Stream* pStream, const char* szName) override;
    // Runs a source string as a chunk of this environment.
    bool DoString(const char* szText, const char* szName);
    // Calls the function below iArgs arguments; bWantResult leaves one result on the stack.
    bool Call(int iArgs, bool bWantResult);

    CLuaScripting* GetScripting() const { return m_pScripting; }
    const std::string& GetName() const { return m_strName; }
    void PushTable(lua_State* pState) const { m_Table.Push(pState); }
    // The VM is closing: forget the table without touching the state.
    void Detach();

private:
    bool RunLoaded(int iStatus);
    void CopyLibraries(lua_State* pState);
    void CopyConstants(lua_State* pState);

    CLuaScripting* m_pScripting;
    std::string m_strName;
    CLuaStrongReference m_Table;
};

} // namespace Orvane3D
