#pragma once

#include "Scripting/CommandHandler.h"

class CBaseServer;

// "say": sends the text as chat from the calling client (the console included).
class CSayCommandHandler : public Orvane3D::CCommandHandler
{
public:
    explicit CSayCommandHandler(CBaseServer* pServer) : m_pServer(pServer) {}
    void Execute(const char* szCommand, const char* szParameters, Orvane3D::CNetMachine* pClient) override;

private:
    CBaseServer* m_pServer;
};
