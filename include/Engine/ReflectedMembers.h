#pragma once

#include "Engine/ReflectedAlias.h"
#include "Engine/ReflectedFunction.h"
#include "Engine/ReflectedProperty.h"

#include <cstring>
#include <memory>
#include <vector>

namespace Orvane3D
{

// The functions, properties and aliases that namespaces and classes share. Registration order is kept.
class ReflectedMembers
{
public:
    ReflectedMembers(const ReflectedMembers&) = delete;
    ReflectedMembers& operator=(const ReflectedMembers&) = delete;

    // Null (with the reason in g_szError) for a malformed mask or a missing native.
    ReflectedFunction* RegisterFunction(const char* szName, const char* szMask, NativeFunction pfnNative,
                                        void* pUser = nullptr, bool bFlag = false);
    ReflectedFunction* RegisterFunction(const char* szName, const char* szMask, ModuleFunction pfnModule,
                                        void* pUser = nullptr, bool bFlag = false);
    ReflectedFunction* RegisterFunction(ScriptFunction function, void* pUser = nullptr, bool bFlag = false);

    // A null setter makes the property read-only.
    ReflectedProperty* AddProperty(void* pUser, const char* szName, unsigned char type, NativeFunction pfnGetter,
                                   NativeFunction pfnSetter = nullptr);
    ReflectedProperty* AddProperty(void* pUser, const char* szName, unsigned char type, ModuleFunction pfnGetter,
                                   ModuleFunction pfnSetter);

    ReflectedAlias* RegisterAlias(const char* szName, ReflectedFunction* pFunction, bool bFlag = false);
    ReflectedAlias* RegisterAlias(const char* szName, ReflectedProperty* pProperty, bool bFlag = false);

    // Own members only (functions first, then aliases of functions); null when absent, without an error text.
    ReflectedFunction* GetFunction(const char* szName) const;
    ReflectedProperty* FindOwnProperty(const char* szName) const;

    const std::vector<std::unique_ptr<ReflectedFunction>>& GetFunctions() const { return m_Functions; }
    const std::vector<std::unique_ptr<ReflectedProperty>>& GetProperties() const { return m_Properties; }
    const std::vector<std::unique_ptr<ReflectedAlias>>& GetAliases() const { return m_Aliases; }

protected:
    // Accessors are named "" and take this mask: "" in namespaces, "t" in classes.
    explicit ReflectedMembers(const char* szAccessorMask) : m_szAccessorMask(szAccessorMask) {}
    ~ReflectedMembers() = default;

    void ClearMembers();

    template <typename TItem>
    static TItem* FindByName(const std::vector<std::unique_ptr<TItem>>& items, const char* szName)
    {
        for (const auto& pItem : items)
        {
            if (std::strcmp(pItem->GetName(), szName) == 0)
                return pItem.get();
        }
        return nullptr;
    }

private:
    template <typename TFunction>
    ReflectedFunction* RegisterTyped(const char* szName, const char* szMask, TFunction pfnFunction, void* pUser,
                                     bool bFlag);
    template <typename TFunction>
    ReflectedProperty* AddTypedProperty(void* pUser, const char* szName, unsigned char type, TFunction pfnGetter,
                                        TFunction pfnSetter);

    const char* m_szAccessorMask;
    std::vector<std::unique_ptr<ReflectedFunction>> m_Functions;
    std::vector<std::unique_ptr<ReflectedProperty>> m_Properties;
    std::vector<std::unique_ptr<ReflectedAlias>> m_Aliases;
};

} // namespace Orvane3D
