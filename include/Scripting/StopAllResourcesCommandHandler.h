#pragma once

#include "Scripting/ResourceCommandHandler.h"

namespace Orvane3D
{

// The console command "stopall": stops every started resource with force; clients are not told.
class CStopAllResourcesCommandHandler : public CResourceCommandHandler
{
public:
    using CResourceCommandHandler::CResourceCommandHandler;

    void Execute(const char* szCommand, const char* szParameters, CNetMachine* pClient) override;
};

} // namespace Orvane3D
