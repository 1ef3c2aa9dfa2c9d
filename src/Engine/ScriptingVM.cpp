/*
 * CScriptingVM registers itself with its CScripting under the CRC32 hash of its language name.
 * When destroyed, it removes the language data it left in the global namespace and unregisters.
 * FunctionCallback is the native function behind m_Callback: it calls the CFunction passed as its
 * user data through Reflection.
 */
#include "Engine/ScriptingVM.h"

#include "Engine/CRC32.h"
#include "Engine/Function.h"
#include "Engine/NativeState.h"
#include "Engine/Reflection.h"
#include "Engine/ScriptEnvironment.h"
#include "Engine/Scripting.h"

namespace Orvane3D
{

CScriptingVM::CScriptingVM(CScripting* pScripting, const char* szLanguage)
    : m_pScripting(pScripting), m_uiId(CRC32Hash(szLanguage)), m_Callback("", "", FunctionCallback)
{
    // Two VMs created with the same language name get the same id, and GetVM finds only the first.
    m_pScripting->AddVM(m_uiId, this);
}

CScriptingVM::~CScriptingVM()
{
    m_pScripting->GetGlobal()->RemoveLanguageData(m_uiId);
    m_pScripting->RemoveVM(this);
}

CScriptEnvironment* CScriptingVM::CreateEnvironment(CResource* pResource, const char* szName)
{
    CScriptEnvironment* pEnvironment = CreateEnvironment(szName);
    if (pEnvironment != nullptr)
        pEnvironment->SetResource(pResource);
    return pEnvironment;
}

bool CScriptingVM::FunctionCallback(CNativeState* pState, int argc, void* pUser)
{
    auto* pFunction = static_cast<CFunction*>(pUser);
    if (pFunction == nullptr)
        return pState->Error("Function is null");
    return Reflection::CallFunction(pState, pFunction, 0);
}

} // namespace Orvane3D
