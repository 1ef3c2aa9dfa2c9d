/*
 * Maps each key code to the binds scripts made with bindKey, and runs the matching binds when a
 * key packet arrives. Removal marks binds as pending delete. They are erased, together with any
 * key left with no binds, only when m_iIterating is zero, so a walk in Trigger, RemoveHandlers or
 * Clear keeps a stable vector. HandlePacket decodes the client packet and hands it to Trigger,
 * which builds one KeyEvent that every matching bind shares.
 */
#include "Scripting/KeyBinds.h"

#include "Engine/BinaryReader.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"
#include "Scripting/ScriptKeyBind.h"

#include <algorithm>

namespace Orvane3D
{
namespace
{
CKeyBinds* Registry(void* pUser)
{
    return static_cast<CKeyBinds*>(pUser);
}

bool FunctionBindKey(CNativeState* pState, int argc, void* pUser)
{
    uint32_t uiKeyCode = 0;
    int32_t iKeyState = 0;
    bool bAllowRepeat = false;
    // The key code and key state are required. The key state integer is cast to eKeyState as it
    // was given.
    if (!pState->CheckNumber(0, uiKeyCode) || !pState->CheckNumber(1, iKeyState))
        return false;
    CFunction* pFunction = pState->CheckFunction(2);
    // allowRepeat stays false when the fourth argument is null.
    if (pFunction == nullptr || (!pState->IsNull(3) && !pState->CheckBoolean(3, bAllowRepeat)))
        return false;
    Registry(pUser)->AddKeyBind(pState->GetResource(), pFunction, uiKeyCode, static_cast<eKeyState>(iKeyState),
                                bAllowRepeat);
    pState->ReturnBoolean(true);
    return true;
}

bool FunctionUnbindKey(CNativeState* pState, int argc, void* pUser)
{
    uint32_t uiKeyCode = 0;
    if (!pState->CheckNumber(0, uiKeyCode))
        return false;
    // True when at least one of the caller's binds on that key was marked.
    pState->ReturnBoolean(Registry(pUser)->RemoveKeyBind(uiKeyCode, pState->GetResource()));
    return true;
}

bool FunctionUnbindAllKeys(CNativeState* pState, int argc, void* pUser)
{
    // No value is returned to the script.
    Registry(pUser)->RemoveHandlers(pState->GetResource());
    return true;
}
} // namespace

CKeyBinds::CKeyBinds(CScripting* pScripting)
{
    if (pScripting != nullptr)
        RegisterFunctions(pScripting);
}

CKeyBinds::~CKeyBinds() = default;

void CKeyBinds::RegisterFunctions(CScripting* pScripting)
{
    ReflectedNamespace* pGlobal = pScripting->GetGlobal();
    pGlobal->RegisterFunction("bindKey", "iic|b", FunctionBindKey, this);
    pGlobal->RegisterFunction("unbindKey", "i", FunctionUnbindKey, this);
    pGlobal->RegisterFunction("unbindAllKeys", "", FunctionUnbindAllKeys, this);
    m_pKeyEventClass = CKeyEvent::RegisterClass(pGlobal);
}

void CKeyBinds::AddKeyBind(CResource* pResource, CFunction* pFunction, uint32_t uiKeyCode, eKeyState keyState,
                           bool bAllowRepeat)
{
    if (pFunction == nullptr)
        return;
    // The first bind for a key creates that key's vector.
    m_Binds[uiKeyCode].push_back(
        std::make_unique<CScriptKeyBind>(this, pResource, pFunction, uiKeyCode, keyState, bAllowRepeat));
}

template <typename TTest> size_t CKeyBinds::Remove(std::vector<std::unique_ptr<CKeyBind>>& binds, TTest test)
{
    size_t uiMarked = 0;
    for (const auto& pBind : binds)
    {
        if (pBind->IsPendingDelete() || !test(*pBind))
            continue;
        pBind->MarkPendingDelete();
        ++uiMarked;
    }
    // Outside a walk, marked binds are erased at once, and a key whose vector empties is erased
    // from the map.
    if (uiMarked > 0 && m_iIterating == 0)
        FinishedIterating();
    return uiMarked;
}

bool CKeyBinds::RemoveKeyBind(uint32_t uiKeyCode, CResource* pResource)
{
    auto it = m_Binds.find(uiKeyCode);
    if (it == m_Binds.end())
        return false;
    // A null resource matches every bind on the key.
    return Remove(it->second, [pResource](const CKeyBind& bind)
                  { return pResource == nullptr || bind.GetResource() == pResource; }) > 0;
}

void CKeyBinds::RemoveHandlers(CResource* pResource)
{
    // Collected first: a removal outside a walk erases entries of the map.
    std::vector<uint32_t> keys;
    keys.reserve(m_Binds.size());
    for (const auto& entry : m_Binds)
        keys.push_back(entry.first);
    CIteration iteration(this);
    for (uint32_t uiKeyCode : keys)
        Remove(m_Binds[uiKeyCode], [pResource](const CKeyBind& bind) { return bind.GetResource() == pResource; });
}

void CKeyBinds::Clear()
{
    CIteration iteration(this);
    for (auto& entry : m_Binds)
        Remove(entry.second, [](const CKeyBind&) { return true; });
}

void CKeyBinds::FinishedIterating()
{
    for (auto it = m_Binds.begin(); it != m_Binds.end();)
    {
        auto& binds = it->second;
        binds.erase(std::remove_if(binds.begin(), binds.end(),
                                   [](const std::unique_ptr<CKeyBind>& pBind) { return pBind->IsPendingDelete(); }),
                    binds.end());
        // Empty vectors are erased, so the map holds only keys that still have binds.
        it = binds.empty() ? m_Binds.erase(it) : std::next(it);
    }
}

size_t CKeyBinds::GetCount() const
{
    // Binds pending delete are counted until they are erased.
    size_t uiCount = 0;
    for (const auto& entry : m_Binds)
        uiCount += entry.second.size();
    return uiCount;
}

void CKeyBinds::Trigger(CNetMachine* pClient, const tKeySym& keySym, int32_t iRepeat, bool bDown)
{
    auto it = m_Binds.find(keySym.m_uiKeyCode);
    if (it == m_Binds.end())
        return;
    Strong<CKeyEvent> pEvent(new CKeyEvent(keySym, iRepeat, bDown));
    pEvent->m_pClass = m_pKeyEventClass;
    CIteration iteration(this);
    // The vector may grow while binds run; those added now wait for the next press. Elements never move.
    std::vector<std::unique_ptr<CKeyBind>>& binds = it->second;
    size_t uiCount = binds.size();
    for (size_t i = 0; i < uiCount; ++i)
    {
        CKeyBind* pBind = binds[i].get();
        // The bind itself decides whether it reacts to this press, release or repeat.
        if (pBind->Matches(iRepeat, bDown))
            pBind->Execute(pClient, pEvent);
    }
}

void CKeyBinds::HandlePacket(CNetMachine* pClient, Stream* pPayload)
{
    CBinaryReader reader(pPayload);
    uint8_t ucDown = 0;
    tKeySym keySym;
    uint32_t uiRepeat = 0;
    // The packet holds one byte whose bit 0 is the down flag, then the 32-bit scan code, 32-bit
    // key code, 16-bit modifiers and 32-bit repeat count. A short packet is dropped without a
    // trigger.
    if (!reader.ReadUInt8(&ucDown) || !reader.ReadUInt32(&keySym.m_uiScanCode) ||
        !reader.ReadUInt32(&keySym.m_uiKeyCode) || !reader.ReadUInt16(&keySym.m_usModifiers) ||
        !reader.ReadUInt32(&uiRepeat))
        return;
    // A repeat count above INT32_MAX wraps, so 0xFFFFFFFF arrives as -1.
    Trigger(pClient, keySym, static_cast<int32_t>(uiRepeat), (ucDown & 1) != 0);
}
} // namespace Orvane3D
