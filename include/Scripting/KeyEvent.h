#pragma once

#include "Engine/BaseObject.h"

#include <cstdint>

namespace Orvane3D
{
class ReflectedClass;
class ReflectedNamespace;

// A key as a client reports it: the codes and modifier mask of SDL 2.
struct tKeySym
{
    uint32_t m_uiScanCode = 0;
    uint32_t m_uiKeyCode = 0;
    uint16_t m_usModifiers = 0;
};

// One key press or release handed to the key binds; scripts see it as "KeyEvent".
class CKeyEvent : public CBaseObject
{
public:
    CKeyEvent(const tKeySym& keySym, int32_t iRepeat, bool bDown);

    // The class "KeyEvent" with its read-only properties and the default-prevented flag's functions.
    static ReflectedClass* RegisterClass(ReflectedNamespace* pNamespace);

    void PreventDefault() { m_bDefaultPrevented = true; }
    bool IsDefaultPrevented() const { return m_bDefaultPrevented; }
    uint32_t GetScanCode() const { return m_uiScanCode; }
    uint32_t GetKeyCode() const { return m_uiKeyCode; }
    uint16_t GetModifiers() const { return m_usModifiers; }
    int32_t GetRepeat() const { return m_iRepeat; }
    bool IsDown() const { return m_bDown; }

private:
    bool m_bDefaultPrevented = false;
    uint32_t m_uiScanCode;
    uint32_t m_uiKeyCode;
    uint16_t m_usModifiers;
    int32_t m_iRepeat;
    bool m_bDown;
};
} // namespace Orvane3D
