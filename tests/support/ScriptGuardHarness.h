#pragma once

#include "support/ScriptVMHarness.h"

namespace Orvane3D
{

// A language's VM under a short time budget and the language's heap cap for these tests.
class ScriptGuardHarness : public ScriptVMHarness
{
protected:
    explicit ScriptGuardHarness(const SScriptLanguage& language) : ScriptVMHarness(language)
    {
        m_Scripting.GetGuard().SetTimeout(200);
        m_Scripting.GetGuard().SetMemoryLimit(HeapCap());
        Start();
    }

    size_t HeapCap() const { return m_Language.m_uiGuardHeapCap; }
};

} // namespace Orvane3D
