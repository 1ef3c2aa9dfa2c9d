/*
 * Gives modules the scripting registry as an IScripting object holding a plain pointer to it; the
 * static Unwrap takes such an interface and returns a CScripting.
 */
#pragma once

#include "Engine/ModuleObject.h"

namespace Orvane3D
{

class CScripting;

// The scripting registry handed to a module.
class CScriptingImpl : public TModuleObject<IScripting, ID_Scripting>
{
public:
    explicit CScriptingImpl(CScripting* pScripting) : m_pScripting(pScripting) {}

    static CScripting* Unwrap(IScripting* pScripting);

    int32_t GetGlobal(IReflectedNamespace** ppOut) override;
    int32_t CollectGarbage() override;
    int32_t GetDefineHandlers(IDefineHandlers** ppOut) override;

private:
    CScripting* m_pScripting;
};

} // namespace Orvane3D
