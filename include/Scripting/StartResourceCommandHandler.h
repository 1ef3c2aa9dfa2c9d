#pragma once

#include "Scripting/ResourceCommandHandler.h"

namespace Orvane3D
{

// The console command "start": starts a resource and tells the clients.
class CStartResourceCommandHandler : public CResourceCommandHandler
{
public:
    using CResourceCommandHandler::CResourceCommandHandler;

    void Execute(const char* szCommand, const char* szParameters, CNetMachine* pClient) override;
};

} // namespace Orvane3D
