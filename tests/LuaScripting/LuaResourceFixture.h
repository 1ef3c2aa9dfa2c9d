/*
 * Gives Lua tests one CScripting with a "Thing" class, two Thing objects and the global functions
 * thing and note, and starts the Lua VM on demand. Creation order is registration, then StartLua,
 * then NewEnvironment; destruction reverses it through the destructor. Scripts report back through
 * note(), whose texts collect in m_Notes until TakeNotes joins and clears them.
 */
#pragma once

#include "Engine/NativeState.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"
#include "LuaScripting/LuaScriptEnvironment.h"
#include "LuaScripting/LuaScripting.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

namespace Orvane3D
{
// A Lua VM with environments that belong to resources, and script-visible objects ("Thing", reached by
// thing(index)). Derived fixtures register their API in their constructor and then call StartLua; their members
// are destroyed before the VM.
class LuaResourceFixture : public ::testing::Test
{
protected:
    LuaResourceFixture()
    {
        // Built-in functions go in first; every registration has to happen before StartLua calls
        // DefineAllClasses.
        m_Scripting.RegisterFunctions();
        m_pThingClass = m_Scripting.GetGlobal()->NewClass("Thing");
        // Two Things, so thing(0) and thing(1) give objects and any other index gives nil.
        for (int i = 0; i < 2; ++i)
            m_Things.push_back(NewThing());
        m_Scripting.GetGlobal()->RegisterFunction("thing", "i", FunctionThing, this);
        m_Scripting.GetGlobal()->RegisterFunction("note", "s", FunctionNote, this);
    }

    ~LuaResourceFixture() override
    {
        // Environments are destroyed first, while the VM that owns their Lua state still exists.
        for (CLuaScriptEnvironment* pEnvironment : m_Environments)
            pEnvironment->Destroy();
        // Resetting in the body destroys the VM before m_Things and m_Notes. The member order
        // alone would destroy those two first.
        m_pVM.reset();
    }

    void StartLua()
    {
        m_pVM = std::make_unique<CLuaScripting>(&m_Scripting);
        // Must follow the VM's construction and every registration made before it.
        m_Scripting.DefineAllClasses();
    }

    CLuaScriptEnvironment* NewEnvironment(CResource* pResource, const char* szName)
    {
        // Calls the CScriptingVM overload that takes the owning resource, then casts to the Lua
        // environment; the pointer is kept so the destructor can destroy it.
        auto* pEnvironment =
            static_cast<CLuaScriptEnvironment*>(m_pVM->CScriptingVM::CreateEnvironment(pResource, szName));
        m_Environments.push_back(pEnvironment);
        return pEnvironment;
    }

    Strong<CBaseObject> NewThing()
    {
        Strong<CBaseObject> pThing(new CBaseObject());
        pThing->m_pClass = m_pThingClass;
        return pThing;
    }

    static bool Run(CLuaScriptEnvironment* pEnvironment, const std::string& strCode)
    {
        return pEnvironment->DoString(strCode.c_str(), "test");
    }

    // A global of the environment converted with tostring.
    std::string Global(CLuaScriptEnvironment* pEnvironment, const char* szName)
    {
        lua_State* pState = m_pVM->GetState();
        pEnvironment->PushTable(pState);
        lua_getfield(pState, -1, szName);
        // luaL_tolstring honours __tostring and turns nil into "nil". It pushes its own string, so
        // three values are popped: table, field and string.
        std::string strValue = luaL_tolstring(pState, -1, nullptr);
        lua_pop(pState, 3);
        return strValue;
    }

    // The texts scripts passed to note() since the last call, separated by spaces.
    std::string TakeNotes()
    {
        std::string strNotes;
        for (const std::string& strNote : m_Notes)
            strNotes += (strNotes.empty() ? "" : " ") + strNote;
        m_Notes.clear();
        return strNotes;
    }

    CScripting m_Scripting;
    std::unique_ptr<CLuaScripting> m_pVM;
    std::vector<CLuaScriptEnvironment*> m_Environments;
    ReflectedClass* m_pThingClass = nullptr;
    std::vector<Strong<CBaseObject>> m_Things;
    std::vector<std::string> m_Notes;

private:
    static bool FunctionThing(CNativeState* pState, int argc, void* pUser)
    {
        int32_t iIndex = 0;
        // A non-numeric first argument makes the function return false without returning an
        // object.
        if (!pState->CheckNumber(0, iIndex))
            return false;
        auto& things = static_cast<LuaResourceFixture*>(pUser)->m_Things;
        // Any index outside 0 to size-1, negative ones included, returns a null object instead of
        // reading past the vector.
        pState->ReturnObject(iIndex >= 0 && static_cast<size_t>(iIndex) < things.size() ? things[iIndex].Get()
                                                                                        : nullptr);
        return true;
    }

    static bool FunctionNote(CNativeState* pState, int argc, void* pUser)
    {
        const char* szNote = pState->CheckString(0);
        // Without a string argument the call fails and nothing is recorded.
        if (szNote == nullptr)
            return false;
        static_cast<LuaResourceFixture*>(pUser)->m_Notes.push_back(szNote);
        return true;
    }
};
} // namespace Orvane3D
