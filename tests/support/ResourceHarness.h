/*
 * Sets up a resource manager over the test's resources folder, with the Lua VM and, when the
 * harness language is another one, that language's VM beside it, so resources in both can be
 * started and probed. Tests write resources through ResourceTree, then StartAll refreshes the
 * manager and starts them by name. RunIn and Global reach a started resource's environment in the
 * harness language, or in the language passed to them. Every helper falls back to the harness
 * language when given none.
 */
#pragma once

#include "Engine/FileSystem.h"
#include "Engine/Scripting.h"
#include "Scripting/ResourceMgr.h"
#include "support/LuaLanguage.h"
#include "support/ResourceTree.h"
#include "support/ScriptLanguage.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

namespace Orvane3D
{

// Resources of one language, and Lua ones beside them, on one resource manager: exports and calls cross the
// languages.
class ResourceHarness : public ::testing::Test, protected ResourceTree
{
protected:
    // ResourceTree is constructed first, so m_Root already names the directory that is mounted
    // here.
    explicit ResourceHarness(const SScriptLanguage& language) : m_Language(language)
    {
        m_FileSystem.Mount(m_Root.string());
        m_Scripting.RegisterFunctions();
        m_pMgr = std::make_unique<CResourceMgr>(&m_Scripting, &m_FileSystem);
        m_pMgr->RegisterCommands();
        m_pLua = g_LuaLanguage.m_pfnNewVM(&m_Scripting);
        // For Lua the VM made just above already serves the harness language, so m_pVM stays null.
        if (language.m_Type != CLIENT_SCRIPT_LUA)
            m_pVM = language.m_pfnNewVM(&m_Scripting);
        m_Scripting.DefineAllClasses();
    }

    ~ResourceHarness() override
    {
        // The manager goes first, before both VMs; declaration order alone would destroy it after
        // them.
        m_pMgr.reset();
        m_pVM.reset();
        m_pLua.reset();
    }

    // The meta.xml entry of a server script in the language, and its file name.
    std::string LanguageScript(const std::string& strStem) const
    {
        return Script(FileName(strStem), "server", m_Language.m_szMetaName);
    }
    std::string FileName(const std::string& strStem) const { return strStem + "." + m_Language.m_szExtension; }

    CResource* Find(const char* szName) { return m_pMgr->FindResourceByName(szName); }

    void StartAll(std::initializer_list<const char*> names)
    {
        // Rescans the folder so that resources the test wrote are known before they start;
        // ASSERT_TRUE returns from StartAll at the first resource that fails to start.
        m_pMgr->RefreshResources(false);
        for (const char* szName : names)
            ASSERT_TRUE(Find(szName)->Start()) << szName;
    }

    // With Lua as the harness language m_pVM is null, so the Lua VM is returned.
    CScriptingVM* LanguageVM() const { return m_pVM != nullptr ? m_pVM.get() : m_pLua.get(); }

    CScriptEnvironment* Environment(const char* szResource, const SScriptLanguage* pLanguage = nullptr)
    {
        CResource* pResource = Find(szResource);
        return pResource != nullptr ? pResource->GetEnvironment(Of(pLanguage).m_Type) : nullptr;
    }

    // Runs code in a started resource's environment of the language (the resource's own by default).
    bool RunIn(const char* szResource, const std::string& strCode, const SScriptLanguage* pLanguage = nullptr)
    {
        CScriptEnvironment* pEnvironment = Environment(szResource, pLanguage);
        return pEnvironment != nullptr && Of(pLanguage).m_pfnRun(pEnvironment, strCode, "probe");
    }

    // A global of a started resource's environment, as text.
    std::string Global(const char* szResource, const char* szName, const SScriptLanguage* pLanguage = nullptr)
    {
        CScriptEnvironment* pEnvironment = Environment(szResource, pLanguage);
        return pEnvironment != nullptr ? Of(pLanguage).m_pfnGlobal(pEnvironment, szName) : "(no environment)";
    }

    // Passing &g_LuaLanguage reaches the Lua environment of a resource in a harness of another
    // language.
    const SScriptLanguage& Of(const SScriptLanguage* pLanguage) const
    {
        return pLanguage != nullptr ? *pLanguage : m_Language;
    }

    const char* Pick(const SPerLanguage& texts) const { return texts.For(m_Language); }
    std::string Assign(const std::string& strName, const std::string& strExpression) const
    {
        return Assignment(m_Language, strName, strExpression);
    }

    const SScriptLanguage& m_Language;
    CFileSystem m_FileSystem;
    CScripting m_Scripting;
    std::unique_ptr<CResourceMgr> m_pMgr;
    std::unique_ptr<CScriptingVM> m_pLua;
    std::unique_ptr<CScriptingVM> m_pVM;
};

} // namespace Orvane3D
