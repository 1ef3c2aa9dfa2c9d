#pragma once

#include "Engine/Function.h"
#include "Engine/OrvaneReference.h"
#include "Scripting/KeyBind.h"

namespace Orvane3D
{
class CKeyBinds;

// A bind added by a script: calls the function with the key event and, when the registry passes clients, the client
// that pressed the key (null for none).
class CScriptKeyBind : public CKeyBind
{
public:
    CScriptKeyBind(CKeyBinds* pRegistry, CResource* pResource, CFunction* pFunction, uint32_t uiKeyCode,
                   eKeyState keyState, bool bAllowRepeat);

    void Execute(CNetMachine* pClient, CKeyEvent* pEvent) override;

private:
    CKeyBinds* m_pRegistry;
    Strong<CFunction> m_pFunction;
};
} // namespace Orvane3D
