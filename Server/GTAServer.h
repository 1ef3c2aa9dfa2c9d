#pragma once

#include "BaseServer.h"

// The game server: the base server with the game layer on top.
class CGTAServer : public CBaseServer
{
public:
    CGTAServer();
    ~CGTAServer() override;
};
