#pragma once

#include "Scripting/ResourceCommandHandler.h"

namespace Orvane3D
{

// The console command "restart": stops a started resource and starts it again with its meta.xml reloaded.
class CRestartResourceCommandHandler : public CResourceCommandHandler
{
public:
    using CResourceCommandHandler::CResourceCommandHandler;

    void Execute(const char* szCommand, const char* szParameters, CNetMachine* pClient) override;
};

} // namespace Orvane3D
