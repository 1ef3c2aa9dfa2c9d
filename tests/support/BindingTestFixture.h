#pragma once

#include "Engine/Scripting.h"
#include "support/ScriptTestAPI.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace Orvane3D
{

// A language binding's VM over the test API (two definition constants, the test namespace and classes) with one
// environment ready, "first". Environments made through NewEnvironment are destroyed before the VM.
template <typename TVM, typename TEnvironment>
class BindingTestFixture : public ::testing::Test, protected ScriptTestAPI
{
protected:
    BindingTestFixture()
    {
        m_Scripting.RegisterFunctions();
        m_Scripting.GetDefineHandlers().Define("TEST_SIGNED", -5);
        m_Scripting.GetDefineHandlers().Define("TEST_UNSIGNED", 0xFFFFFFFFu);
        RegisterTestAPI(m_Scripting);
        m_pVM = std::make_unique<TVM>(&m_Scripting);
        m_Scripting.DefineAllClasses();
        m_pEnvironment = NewEnvironment("first");
    }

    ~BindingTestFixture() override
    {
        ReleaseTestAPI();
        for (TEnvironment* pEnvironment : m_Environments)
            pEnvironment->Destroy();
        m_pVM.reset();
    }

    TEnvironment* NewEnvironment(const char* szName)
    {
        auto* pEnvironment = static_cast<TEnvironment*>(m_pVM->CreateEnvironment(szName));
        m_Environments.push_back(pEnvironment);
        return pEnvironment;
    }

    CScripting m_Scripting;
    std::unique_ptr<TVM> m_pVM;
    std::vector<TEnvironment*> m_Environments;
    TEnvironment* m_pEnvironment = nullptr;
};

} // namespace Orvane3D
