#include "Engine/ScriptingVM.h"

#include "Engine/CRC32.h"
#include "Engine/Function.h"
#include "Engine/NativeState.h"
#include "Engine/OrvaneArguments.h"
#include "Engine/ScriptEnvironment.h"
#include "Engine/Scripting.h"

namespace Orvane3D
{

CScriptingVM::CScriptingVM(CScripting* pScripting, const char* szLanguage)
    : m_pScripting(pScripting), m_uiId(CRC32Hash(szLanguage)), m_Callback("", "", FunctionCallback)
{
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
    Strong<CFunction> pKeep = Strong<CFunction>::Share(pFunction);
    CArgumentArray arguments(pState->GetArgumentCount());
    for (size_t i = 0; i < pState->GetArgumentCount(); ++i)
        arguments.Add(pState->GetArgument(i));
    CReturnValue result;
    pFunction->Call(arguments, &result);
    if (result.GetArrayCount() > 0)
        pState->Return(result.GetAt(0));
    return true;
}

} // namespace Orvane3D
