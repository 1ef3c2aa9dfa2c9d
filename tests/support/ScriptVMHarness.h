#pragma once

#include "Engine/Scripting.h"
#include "support/ScriptLanguage.h"
#include "support/ScriptTestAPI.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Orvane3D
{

// One language's VM over the test API (two definition constants, the test namespace and classes). A derived fixture
// may set the guard up before it calls Start, which makes the VM and one environment, "first". Environments made
// through NewEnvironment are destroyed before the VM.
class ScriptVMHarness : public ::testing::Test, protected ScriptTestAPI
{
protected:
    explicit ScriptVMHarness(const SScriptLanguage& language) : m_Language(language)
    {
        m_Scripting.RegisterFunctions();
        m_Scripting.GetDefineHandlers().Define("TEST_SIGNED", -5);
        m_Scripting.GetDefineHandlers().Define("TEST_UNSIGNED", 0xFFFFFFFFu);
        RegisterTestAPI(m_Scripting);
    }

    ~ScriptVMHarness() override { StopVM(); }

    void Start()
    {
        m_pVM = m_Language.m_pfnNewVM(&m_Scripting);
        m_Scripting.DefineAllClasses();
        m_pEnvironment = NewEnvironment("first");
    }

    // Drops what the test API holds, the environments and the VM, in that order.
    void StopVM()
    {
        ReleaseTestAPI();
        for (CScriptEnvironment* pEnvironment : m_Environments)
            pEnvironment->Destroy();
        m_Environments.clear();
        m_pEnvironment = nullptr;
        m_pVM.reset();
    }

    CScriptEnvironment* NewEnvironment(const char* szName)
    {
        CScriptEnvironment* pEnvironment = m_pVM->CreateEnvironment(szName);
        m_Environments.push_back(pEnvironment);
        return pEnvironment;
    }

    template <typename TVM> TVM* VM() const { return static_cast<TVM*>(m_pVM.get()); }

    bool Run(const std::string& strCode, CScriptEnvironment* pEnvironment = nullptr)
    {
        return m_Language.m_pfnRun(pEnvironment != nullptr ? pEnvironment : m_pEnvironment, strCode, "test");
    }

    // Runs the code with stdout captured; its result and what it logged.
    std::pair<bool, std::string> RunLogged(const std::string& strCode)
    {
        testing::internal::CaptureStdout();
        bool bResult = Run(strCode);
        return {bResult, testing::internal::GetCapturedStdout()};
    }

    std::string Global(const char* szName, CScriptEnvironment* pEnvironment = nullptr)
    {
        return m_Language.m_pfnGlobal(pEnvironment != nullptr ? pEnvironment : m_pEnvironment, szName);
    }

    // The text of this language.
    const char* Pick(const SPerLanguage& texts) const { return texts.For(m_Language); }

    std::string Assign(const std::string& strName, const std::string& strExpression) const
    {
        return Assignment(m_Language, strName, strExpression);
    }

    // Checks the globals that have an expected value in this language.
    void ExpectGlobals(std::initializer_list<std::pair<const char*, SPerLanguage>> expected,
                       CScriptEnvironment* pEnvironment = nullptr)
    {
        for (const auto& [szName, values] : expected)
        {
            if (const char* szValue = Pick(values))
            {
                EXPECT_EQ(Global(szName, pEnvironment), szValue) << szName;
            }
        }
    }

    const SScriptLanguage& m_Language;
    CScripting m_Scripting;
    std::unique_ptr<CScriptingVM> m_pVM;
    std::vector<CScriptEnvironment*> m_Environments;
    CScriptEnvironment* m_pEnvironment = nullptr;
};

} // namespace Orvane3D
