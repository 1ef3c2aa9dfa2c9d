/*
 * Carries one key press or release to scripts as a "KeyEvent" with its codes, modifiers, repeat
 * count and down flag, and lets handlers prevent its default. The constructor copies the fields
 * from the key symbol, and each property getter reads one of them from the script's this.
 */
#include "Scripting/KeyEvent.h"

#include "Engine/ArgumentType.h"
#include "Engine/ReflectedNamespace.h"
#include "Scripting/ScriptObjectNatives.h"

#include <cstdint>

namespace Orvane3D
{
namespace
{
// Codes are unsigned 32-bit: those past the signed range go out as 64-bit integers rather than negative numbers.
template <typename T, T (CKeyEvent::*Getter)() const>
bool FunctionKeyEventNumber(CNativeState* pState, int argc, void* pUser)
{
    CKeyEvent* pEvent = ThisOfClass<CKeyEvent>(pState, pUser);
    if (pEvent == nullptr)
        return false;
    // Widening to 64 bits first keeps the range test exact for both signed and unsigned getters.
    // For example, key code 0x80000000 is 2147483648, above INT32_MAX, so it goes out as a long
    // integer, while a repeat of -1 stays a plain integer.
    int64_t llValue = static_cast<int64_t>((pEvent->*Getter)());
    if (llValue >= INT32_MIN && llValue <= INT32_MAX)
        pState->ReturnInteger(static_cast<int32_t>(llValue));
    else
        pState->ReturnLongInteger(llValue);
    return true;
}

bool FunctionKeyEventDown(CNativeState* pState, int argc, void* pUser)
{
    CKeyEvent* pEvent = ThisOfClass<CKeyEvent>(pState, pUser);
    if (pEvent == nullptr)
        return false;
    pState->ReturnBoolean(pEvent->IsDown());
    return true;
}
} // namespace

CKeyEvent::CKeyEvent(const tKeySym& keySym, int32_t iRepeat, bool bDown)
    : m_uiScanCode(keySym.m_uiScanCode), m_uiKeyCode(keySym.m_uiKeyCode), m_usModifiers(keySym.m_usModifiers),
      m_iRepeat(iRepeat), m_bDown(bDown)
{
}

ReflectedClass* CKeyEvent::RegisterClass(ReflectedNamespace* pNamespace)
{
    ReflectedClass* pClass = pNamespace->NewClass("KeyEvent");
    pClass->AddProperty(pClass, "keyCode", ARGUMENT_INTEGER, FunctionKeyEventNumber<uint32_t, &CKeyEvent::GetKeyCode>);
    pClass->AddProperty(pClass, "scanCode", ARGUMENT_INTEGER,
                        FunctionKeyEventNumber<uint32_t, &CKeyEvent::GetScanCode>);
    // Modifiers are 16-bit, so they always take the plain integer branch.
    pClass->AddProperty(pClass, "mod", ARGUMENT_INTEGER, FunctionKeyEventNumber<uint16_t, &CKeyEvent::GetModifiers>);
    pClass->AddProperty(pClass, "repeat", ARGUMENT_INTEGER, FunctionKeyEventNumber<int32_t, &CKeyEvent::GetRepeat>);
    pClass->AddProperty(pClass, "down", ARGUMENT_BOOLEAN, FunctionKeyEventDown);
    RegisterDefaultPrevention<CKeyEvent>(pClass);
    return pClass;
}
} // namespace Orvane3D
