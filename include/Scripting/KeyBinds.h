#pragma once

#include "Scripting/KeyBind.h"
#include "Scripting/KeyEvent.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Orvane3D
{
class CFunction;
class CScripting;
class ReflectedClass;
class Stream;

// The key binds of every resource, by key code; the server runs them for the key presses its clients report.
//
// Binds may be added or removed by the functions they run: a bind removed during a walk is only marked and skipped,
// and deleted once the outermost walk has ended; binds added during a walk run from the next key press on.
class CKeyBinds
{
public:
    // Registers "bindKey", "unbindKey", "unbindAllKeys" and the class "KeyEvent" when a scripting registry is given.
    explicit CKeyBinds(CScripting* pScripting);
    ~CKeyBinds();
    CKeyBinds(const CKeyBinds&) = delete;
    CKeyBinds& operator=(const CKeyBinds&) = delete;

    void AddKeyBind(CResource* pResource, CFunction* pFunction, uint32_t uiKeyCode, eKeyState keyState,
                    bool bAllowRepeat);
    // Every bind of the key that the resource owns (with none, every bind of the key); false when there was none.
    bool RemoveKeyBind(uint32_t uiKeyCode, CResource* pResource);
    // Every bind of the resource.
    void RemoveHandlers(CResource* pResource);
    // Every bind.
    void Clear();
    // Runs the binds of the key that take this press or release.
    void Trigger(CNetMachine* pClient, const tKeySym& keySym, int32_t iRepeat, bool bDown);
    // A client's key packet: u8 down flag (bit 0), u32 scan code, u32 key code, u16 modifier mask, u32 repeat count.
    // A short packet is ignored.
    void HandlePacket(CNetMachine* pClient, Stream* pPayload);

    void SetPassClient(bool bPassClient) { m_bPassClient = bPassClient; }
    bool GetPassClient() const { return m_bPassClient; }
    ReflectedClass* GetKeyEventClass() const { return m_pKeyEventClass; }
    // Binds in place, those waiting for the end of a walk included.
    size_t GetCount() const;

private:
    // Brackets a walk over the binds.
    class CIteration
    {
    public:
        explicit CIteration(CKeyBinds* pBinds) : m_pBinds(pBinds) { ++m_pBinds->m_iIterating; }
        ~CIteration()
        {
            if (--m_pBinds->m_iIterating == 0)
                m_pBinds->FinishedIterating();
        }
        CIteration(const CIteration&) = delete;
        CIteration& operator=(const CIteration&) = delete;

    private:
        CKeyBinds* m_pBinds;
    };

    void RegisterFunctions(CScripting* pScripting);
    // Marks the binds that pass the test; deletes them at once unless a walk is running. The number marked.
    template <typename TTest> size_t Remove(std::vector<std::unique_ptr<CKeyBind>>& binds, TTest test);
    // Deletes the marked binds.
    void FinishedIterating();

    bool m_bPassClient = false;
    int32_t m_iIterating = 0;
    // In the order of binding within each key.
    std::unordered_map<uint32_t, std::vector<std::unique_ptr<CKeyBind>>> m_Binds;
    ReflectedClass* m_pKeyEventClass = nullptr;
};
} // namespace Orvane3D
