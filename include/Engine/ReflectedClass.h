#pragma once

#include "Engine/ReflectedMembers.h"

#include <cstdint>
#include <string>

namespace Orvane3D
{

// A script class: its base, its constructor and hooks, its members and each binding's own representation.
class ReflectedClass : public ReflectedMembers
{
public:
    static constexpr size_t MAX_LANGUAGE_RECORDS = 16;
    using DestroyLanguageData = void (*)(void* pData);

    // A native with the pointer handed to it.
    struct SHook
    {
        ScriptFunction m_Function;
        void* m_pUser = nullptr;
    };

    ReflectedClass(const char* szName, ReflectedClass* pBase);
    ~ReflectedClass();

    const char* GetName() const { return m_strName.c_str(); }
    ReflectedClass* GetBase() const { return m_pBase; }
    // Whether pClass is this class or one of its bases.
    bool IsA(const ReflectedClass* pClass) const;

    void RegisterConstructor(const char* szMask, NativeFunction pfnNative, void* pUser = nullptr);
    void RegisterConstructor(const char* szMask, ModuleFunction pfnModule, void* pUser = nullptr);
    void RegisterClone(NativeFunction pfnNative, void* pUser = nullptr);
    void RegisterMove(NativeFunction pfnNative, void* pUser = nullptr);
    void RegisterToString(NativeFunction pfnNative, void* pUser = nullptr);
    void RegisterClone(ModuleFunction pfnModule, void* pUser = nullptr);
    void RegisterMove(ModuleFunction pfnModule, void* pUser = nullptr);
    void RegisterToString(ModuleFunction pfnModule, void* pUser = nullptr);

    const SHook& GetConstructor() const { return m_Constructor; }
    const SHook& GetClone() const { return m_Clone; }
    const SHook& GetMove() const { return m_Move; }
    const SHook& GetToString() const { return m_ToString; }

    // This class, then each base in turn; null with "Property %s not found." when none has it.
    ReflectedProperty* GetProperty(const char* szName) const;
    // The same search without an error text.
    ReflectedProperty* FindProperty(const char* szName) const;

    // Each binding keeps its representation of the class here, keyed by its VM id.
    bool SetLanguageData(uint32_t uiVM, void* pData, DestroyLanguageData pfnDestroy);
    void* GetLanguageData(uint32_t uiVM) const;
    // Destroys the binding's record (a VM does this before it shuts its engine down).
    void RemoveLanguageData(uint32_t uiVM);

    // Frees every member, hook and language record.
    void Clear();

private:
    struct SLanguageRecord
    {
        uint32_t m_uiVM = 0;
        void* m_pData = nullptr;
        DestroyLanguageData m_pfnDestroy = nullptr;
    };

    void DestroyLanguageRecord(size_t uiIndex);

    std::string m_strName;
    ReflectedClass* m_pBase;
    size_t m_uiLanguageCount = 0;
    SLanguageRecord m_rgLanguages[MAX_LANGUAGE_RECORDS];
    SHook m_Constructor;
    SHook m_Clone;
    SHook m_Move;
    SHook m_ToString;
};

} // namespace Orvane3D
