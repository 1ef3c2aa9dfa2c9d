#pragma once

#include "Engine/Function.h"
#include "Engine/OrvaneReference.h"
#include "Multiplayer/NetworkHandler.h"

namespace Orvane3D
{
// A network handler that calls a script function: the sending client first (when the registry passes the source),
// then the event's arguments.
class CScriptNetworkHandler : public CNetworkHandler
{
public:
    explicit CScriptNetworkHandler(CFunction* pFunction) : m_pFunction(Strong<CFunction>::Share(pFunction)) {}

    void Execute(CBaseObject* pSource, const char* szName, const CArgumentArray& arguments) override;

private:
    Strong<CFunction> m_pFunction;
};
} // namespace Orvane3D
