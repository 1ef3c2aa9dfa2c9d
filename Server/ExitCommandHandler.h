#pragma once

#include "Scripting/CommandHandler.h"

class CBaseServer;

// "quit" and "exit": end the main loop at the next frame, silently.
class CExitCommandHandler : public Orvane3D::CCommandHandler
{
public:
    explicit CExitCommandHandler(CBaseServer* pServer) : m_pServer(pServer) {}
    void Execute(const char* szCommand, const char* szParameters, Orvane3D::CNetMachine* pClient) override;

private:
    CBaseServer* m_pServer;
};
