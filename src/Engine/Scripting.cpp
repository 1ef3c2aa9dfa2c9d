/*
 * CScripting owns the global reflected namespace, with "reflection" and "module" namespaces
 * beneath it. It keeps a list of scripting VMs keyed by a numeric id. VMs add and remove
 * themselves; lookup by name hashes the name with CRC32Hash and compares ids. RegisterFunctions
 * installs the built-in classes and functions once, and DefineAllClasses and CollectGarbage run
 * over every registered VM.
 */
#include "Engine/Scripting.h"

#include "Engine/BuiltinFunctions.h"
#include "Engine/CRC32.h"
#include "Engine/NativeStateImpl.h"
#include "Engine/ReflectedClass.h"
#include "Engine/Reflection.h"
#include "Engine/ScriptMatrix.h"
#include "Engine/ScriptStream.h"
#include "Engine/ScriptTextReader.h"
#include "Engine/ScriptVector.h"
#include "Engine/ScriptingVM.h"

#include <algorithm>

namespace Orvane3D
{

// m_pFunctionClass is made from m_pReflection, which is made from m_Global. These members must
// therefore be declared in that order for the initialisers to see built objects.
CScripting::CScripting()
    : m_Global("global"), m_pReflection(m_Global.AddNamespace("reflection")),
      m_pModule(m_Global.AddNamespace("module")), m_pFunctionClass(m_pReflection->NewClass("Function"))
{
    // Functions that native modules register are called through the module interface's native state.
    ScriptFunction::SetModuleFunctionCaller(&CNativeStateImpl::Call);
}

CScripting::~CScripting()
{
    m_Global.Clear();
}

void CScripting::AddVM(uint32_t uiId, CScriptingVM* pVM)
{
    // Ids are not checked for duplicates. GetVM returns the first entry with a matching id.
    m_VMs.push_back({uiId, pVM});
}

void CScripting::RemoveVM(CScriptingVM* pVM)
{
    // Removes every entry holding this VM, whatever its id.
    std::erase_if(m_VMs, [pVM](const SVMEntry& entry) { return entry.m_pVM == pVM; });
}

CScriptingVM* CScripting::GetVM(const char* szName) const
{
    return szName != nullptr ? GetVM(CRC32Hash(szName)) : nullptr;
}

CScriptingVM* CScripting::GetVM(uint32_t uiId) const
{
    for (const SVMEntry& entry : m_VMs)
    {
        if (entry.m_uiId == uiId)
            return entry.m_pVM;
    }
    return nullptr;
}

std::vector<CScriptingVM*> CScripting::GetVMs() const
{
    std::vector<CScriptingVM*> vms;
    for (const SVMEntry& entry : m_VMs)
        vms.push_back(entry.m_pVM);
    return vms;
}

bool CScripting::DefineAllClasses()
{
    bool bResult = true;
    // Every VM's DefineClasses runs even after an earlier one fails, because the call sits on the
    // left of the &&. The result is false if any one fails.
    for (CScriptingVM* pVM : GetVMs())
        bResult = pVM->DefineClasses() && bResult;
    return bResult;
}

void CScripting::CollectGarbage()
{
    for (CScriptingVM* pVM : GetVMs())
        pVM->CollectGarbage();
}

void CScripting::RegisterFunctions()
{
    // m_pTextReaderClass is set near the end, so it marks registration as done and makes later
    // calls return at once.
    if (m_pTextReaderClass != nullptr)
        return;
    Reflection::RegisterFunctions(m_pReflection);
    RegisterVec2Class(&m_Global);
    RegisterVec3Class(&m_Global);
    RegisterMatrix4x4Class(&m_Global);
    CScriptStream::RegisterClass(&m_Global);
    m_pTextReaderClass = RegisterTextReaderClass(&m_Global);
    RegisterBuiltinFunctions(this);
}

} // namespace Orvane3D
