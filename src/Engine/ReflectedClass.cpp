/*
 * Describes a script-visible class: its name, an optional base, the functions and properties kept
 * by ReflectedMembers, and optional constructor, clone, move and toString hooks. Each hook may
 * come from a native or a module function. Lookups of ancestry and properties walk the base chain
 * upward from this class. Per-VM language data sits in a fixed array of MAX_LANGUAGE_RECORDS
 * slots, each with an optional destroy callback that runs when the record is replaced, removed or
 * cleared.
 */
#include "Engine/ReflectedClass.h"

#include "Engine/Error.h"

namespace Orvane3D
{

ReflectedClass::ReflectedClass(const char* szName, ReflectedClass* pBase)
    : ReflectedMembers("t"), m_strName(szName != nullptr ? szName : ""), m_pBase(pBase)
{
}

ReflectedClass::~ReflectedClass()
{
    Clear();
}

bool ReflectedClass::IsA(const ReflectedClass* pClass) const
{
    // The walk starts at this class, so a class counts as itself; after that it follows m_pBase up
    // to the root.
    for (const ReflectedClass* pCurrent = this; pCurrent != nullptr; pCurrent = pCurrent->m_pBase)
    {
        if (pCurrent == pClass)
            return true;
    }
    return false;
}

void ReflectedClass::RegisterConstructor(const char* szMask, NativeFunction pfnNative, void* pUser)
{
    // The constructor takes the class name as its script name.
    m_Constructor = {ScriptFunction(m_strName.c_str(), szMask, pfnNative), pUser};
}

void ReflectedClass::RegisterConstructor(const char* szMask, ModuleFunction pfnModule, void* pUser)
{
    m_Constructor = {ScriptFunction(m_strName.c_str(), szMask, pfnModule), pUser};
}

void ReflectedClass::RegisterClone(NativeFunction pfnNative, void* pUser)
{
    m_Clone = {ScriptFunction("clone", "t", pfnNative), pUser};
}

void ReflectedClass::RegisterMove(NativeFunction pfnNative, void* pUser)
{
    m_Move = {ScriptFunction("move", "t", pfnNative), pUser};
}

void ReflectedClass::RegisterToString(NativeFunction pfnNative, void* pUser)
{
    m_ToString = {ScriptFunction("toString", "t", pfnNative), pUser};
}

void ReflectedClass::RegisterClone(ModuleFunction pfnModule, void* pUser)
{
    m_Clone = {ScriptFunction("clone", "t", pfnModule), pUser};
}

void ReflectedClass::RegisterMove(ModuleFunction pfnModule, void* pUser)
{
    m_Move = {ScriptFunction("move", "t", pfnModule), pUser};
}

void ReflectedClass::RegisterToString(ModuleFunction pfnModule, void* pUser)
{
    m_ToString = {ScriptFunction("toString", "t", pfnModule), pUser};
}

ReflectedProperty* ReflectedClass::GetProperty(const char* szName) const
{
    ReflectedProperty* pProperty = FindProperty(szName);
    if (pProperty == nullptr)
        SetError("Property %s not found.", szName);
    return pProperty;
}

ReflectedProperty* ReflectedClass::FindProperty(const char* szName) const
{
    // Own members are searched before the base's, so a property in a derived class hides a base
    // property of the same name.
    for (const ReflectedClass* pCurrent = this; pCurrent != nullptr; pCurrent = pCurrent->m_pBase)
    {
        if (ReflectedProperty* pProperty = pCurrent->FindOwnProperty(szName))
            return pProperty;
    }
    return nullptr;
}

bool ReflectedClass::SetLanguageData(uint32_t uiVM, void* pData, DestroyLanguageData pfnDestroy)
{
    // Removing first keeps at most one record per VM, and replacing its data runs the old destroy
    // callback.
    RemoveLanguageData(uiVM);
    if (m_uiLanguageCount >= MAX_LANGUAGE_RECORDS)
        return SetError("Too many language records for class %s", m_strName.c_str());
    m_rgLanguages[m_uiLanguageCount++] = {uiVM, pData, pfnDestroy};
    return true;
}

void* ReflectedClass::GetLanguageData(uint32_t uiVM) const
{
    for (size_t i = 0; i < m_uiLanguageCount; ++i)
    {
        if (m_rgLanguages[i].m_uiVM == uiVM)
            return m_rgLanguages[i].m_pData;
    }
    return nullptr;
}

void ReflectedClass::RemoveLanguageData(uint32_t uiVM)
{
    for (size_t i = 0; i < m_uiLanguageCount; ++i)
    {
        if (m_rgLanguages[i].m_uiVM != uiVM)
            continue;
        DestroyLanguageRecord(i);
        // The gap is filled with the last record, so order is not kept: with records A, B, C,
        // removing A leaves C, B.
        m_rgLanguages[i] = m_rgLanguages[--m_uiLanguageCount];
        m_rgLanguages[m_uiLanguageCount] = {};
        return;
    }
}

void ReflectedClass::DestroyLanguageRecord(size_t uiIndex)
{
    SLanguageRecord& record = m_rgLanguages[uiIndex];
    if (record.m_pfnDestroy != nullptr)
        record.m_pfnDestroy(record.m_pData);
    record = {};
}

void ReflectedClass::Clear()
{
    // Every destroy callback runs, then the hooks and member lists are reset; the name and base
    // stay as they are.
    for (size_t i = 0; i < m_uiLanguageCount; ++i)
        DestroyLanguageRecord(i);
    m_uiLanguageCount = 0;
    m_Constructor = {};
    m_Clone = {};
    m_Move = {};
    m_ToString = {};
    ClearMembers();
}

} // namespace Orvane3D
