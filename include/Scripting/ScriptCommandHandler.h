#pragma once

#include "Engine/Function.h"
#include "Engine/OrvaneReference.h"
#include "Scripting/CommandHandler.h"

namespace Orvane3D
{
// A command added by a script: calls the function with the command name, the parameters (null when absent) and,
// when the registry passes clients, the calling client (null for none).
class CScriptCommandHandler : public CCommandHandler
{
public:
    explicit CScriptCommandHandler(CFunction* pFunction);

    void Execute(const char* szCommand, const char* szParameters, CNetMachine* pClient) override;

    CFunction* GetFunction() const { return m_pFunction; }

private:
    Strong<CFunction> m_pFunction;
};
} // namespace Orvane3D
