#pragma once

#include "Scripting/CommandHandler.h"

class CBaseServer;

// The fallback for commands that no handler takes: the console is told, remote clients are not.
class CUnhandledCommandHandler2 : public Orvane3D::CCommandHandler
{
public:
    explicit CUnhandledCommandHandler2(CBaseServer* pServer) : m_pServer(pServer) {}
    void Execute(const char* szCommand, const char* szParameters, Orvane3D::CNetMachine* pClient) override;

private:
    CBaseServer* m_pServer;
};
