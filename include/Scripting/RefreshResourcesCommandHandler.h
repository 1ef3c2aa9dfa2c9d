#pragma once

#include "Scripting/ResourceCommandHandler.h"

namespace Orvane3D
{

// The console command "refresh": rescans the resource directory.
class CRefreshResourcesCommandHandler : public CResourceCommandHandler
{
public:
    using CResourceCommandHandler::CResourceCommandHandler;

    void Execute(const char* szCommand, const char* szParameters, CNetMachine* pClient) override;
};

} // namespace Orvane3D
