#pragma once

// What the Squirrel fuzz targets run scripts in: a state with the libraries that reach no host resource, an
// instruction budget, a regexp step limit and a memory cap, all lifted again when the sandbox goes.
#include "SqStdLib.h"

#include <string_view>

class CFuzzSandbox
{
public:
    CFuzzSandbox()
    {
        Sq::MemoryBudget::s_uLimit = Sq::MemoryBudget::s_uUsed + 64 * 1024 * 1024;
        Sq::MemoryBudget::s_uTakenLimit = Sq::MemoryBudget::s_uTaken + 256 * 1024 * 1024;
        m_pState = new Sq::CState;
        m_pState->m_fnPrint = [](std::string_view) {};
        m_pState->m_fnError = [](std::string_view) {};
        m_pState->SetInstructionBudget(100000);
        m_pState->m_uRegexpStepLimit = 100000;
        m_Root = Sq::Value(new Sq::CTable(m_pState));
        m_Thread = Sq::Value(new Sq::CVM(m_pState, m_Root));
        Sq::RegisterBaseLib(Vm());
        // Everything but the file objects and host access: blobs, math, time, format, regexp.
        Sq::RegisterBlobLib(Vm());
        Sq::RegisterMathLib(Vm());
        Sq::RegisterSystemLib(Vm());
        Sq::RegisterStringLib(Vm());
    }
    ~CFuzzSandbox()
    {
        m_Thread = Sq::Value();
        m_Root = Sq::Value();
        delete m_pState;
        Sq::MemoryBudget::s_uLimit = 0;
        Sq::MemoryBudget::s_uTakenLimit = 0;
    }
    CFuzzSandbox(const CFuzzSandbox&) = delete;
    CFuzzSandbox& operator=(const CFuzzSandbox&) = delete;

    Sq::CState& State() { return *m_pState; }
    Sq::CVM& Vm() { return *m_Thread.Thr(); }
    // Runs the closure as the main script, then collects what it left in cycles.
    void Run(const Sq::Value& closure)
    {
        Vm().Call(closure, m_Root, nullptr, 0, nullptr);
        m_pState->CollectGarbage(nullptr);
    }

private:
    Sq::CState* m_pState;
    Sq::Value m_Root;
    Sq::Value m_Thread;
};
