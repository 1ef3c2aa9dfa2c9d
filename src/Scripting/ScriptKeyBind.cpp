#include "Scripting/ScriptKeyBind.h"

#include "Engine/ArgumentArray.h"
#include "Multiplayer/NetMachine.h"
#include "Scripting/KeyBinds.h"
#include "Scripting/KeyEvent.h"
#include "Scripting/Resource.h"

namespace Orvane3D
{
CScriptKeyBind::CScriptKeyBind(CKeyBinds* pRegistry, CResource* pResource, CFunction* pFunction, uint32_t uiKeyCode,
                               eKeyState keyState, bool bAllowRepeat)
    : CKeyBind(pResource, uiKeyCode, keyState, bAllowRepeat), m_pRegistry(pRegistry),
      m_pFunction(Strong<CFunction>::Share(pFunction))
{
}

void CScriptKeyBind::Execute(CNetMachine* pClient, CKeyEvent* pEvent)
{
    CArgumentArray arguments(2);
    arguments.AddObject(pEvent);
    if (m_pRegistry->GetPassClient())
        arguments.AddObject(pClient);
    // The registry keeps this bind until the walk ends, even when the function unbinds it.
    m_pFunction->Call(arguments, nullptr);
}
} // namespace Orvane3D
