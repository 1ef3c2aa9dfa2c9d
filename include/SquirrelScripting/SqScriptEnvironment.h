#pragma once

#include "Engine/BaseObject.h"
#include "Engine/ScriptEnvironment.h"
#include "SquirrelScripting/SquirrelStrongReference.h"

#include <string>
#include <string_view>

namespace Sq
{
class CVM;
}

namespace Orvane3D
{

class CSqScripting;

// One script context: a thread of the VM with a root table and a constant table of its own. Reference counted:
// functions held elsewhere keep only a weak reference, and every call into the environment holds a strong one.
class CSqScriptEnvironment : public CBaseObject, public CScriptEnvironment
{
public:
    static constexpr size_t INITIAL_STACK = 1024;

    CSqScriptEnvironment(CSqScripting* pScripting, const char* szName);
    ~CSqScriptEnvironment() override;

    // Builds the thread and its tables: the copied library slots, the constants, the reflected API, the prelude.
    bool Initialise();

    void Destroy() override;
    bool DoFile(Stream* pStream, const char* szName) override;
    // Compiles and runs source text in this environment.
    bool DoString(std::string_view source, const char* szName);
    // Takes the state's current constant table back as this environment's own (a script may have replaced it).
    void RestoreTables();
    // Makes this environment's constant table the state's.
    void InstallTables();

    CSqScripting* GetScripting() const { return m_pScripting; }
    const std::string& GetName() const { return m_strName; }
    // Null once the VM is gone.
    Sq::CVM* GetThread() const;
    const Sq::Value& GetRootTable() const { return m_RootTable.Get(); }
    // The VM is closing: forget the tables without touching the state.
    void Detach();

private:
    void CopyRootSlots();
    void AddConstants();

    CSqScripting* m_pScripting;
    std::string m_strName;
    tSquirrelStrongReference m_Thread;
    tSquirrelStrongReference m_RootTable;
    tSquirrelStrongReference m_ConstTable;
};

} // namespace Orvane3D
