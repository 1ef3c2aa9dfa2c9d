#pragma once

#include <cstdint>

namespace Orvane3D
{
class CKeyEvent;
class CNetMachine;
class CResource;

enum eKeyState : int32_t
{
    KEYSTATE_UP = 0,
    KEYSTATE_DOWN = 1,
    KEYSTATE_BOTH = 2,
};

// One reaction to a key: which presses it takes and what it does with them.
class CKeyBind
{
public:
    CKeyBind(CResource* pResource, uint32_t uiKeyCode, eKeyState keyState, bool bAllowRepeat)
        : m_pResource(pResource), m_uiKeyCode(uiKeyCode), m_KeyState(keyState), m_bAllowRepeat(bAllowRepeat)
    {
    }
    virtual ~CKeyBind() = default;
    CKeyBind(const CKeyBind&) = delete;
    CKeyBind& operator=(const CKeyBind&) = delete;

    virtual void Execute(CNetMachine* pClient, CKeyEvent* pEvent) = 0;

    // Whether a press with this repeat count and direction runs the bind.
    bool Matches(int32_t iRepeat, bool bDown) const
    {
        if (m_bPendingDelete || (!m_bAllowRepeat && iRepeat >= 1))
            return false;
        return m_KeyState == KEYSTATE_BOTH || (m_KeyState == KEYSTATE_DOWN && bDown) ||
               (m_KeyState == KEYSTATE_UP && !bDown);
    }

    CResource* GetResource() const { return m_pResource; }
    uint32_t GetKeyCode() const { return m_uiKeyCode; }
    bool IsPendingDelete() const { return m_bPendingDelete; }
    void MarkPendingDelete() { m_bPendingDelete = true; }

private:
    bool m_bPendingDelete = false;
    // Only compared, never followed: the registry removes a resource's binds when it stops.
    CResource* m_pResource;
    uint32_t m_uiKeyCode;
    eKeyState m_KeyState;
    bool m_bAllowRepeat;
};
} // namespace Orvane3D
