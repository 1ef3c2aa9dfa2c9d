#pragma once

#include "Engine/Logger.h"
#include "RConServer.h"

// Sends what a command prints to the one remote-console client that ran it; nothing is printed locally.
class CRConLogger : public Orvane3D::Logger
{
public:
    CRConLogger(CRConServer* pServer, Orvane3D::WebConnection::ConnectionId connection)
        : m_pServer(pServer), m_Connection(connection)
    {
    }

    void Log(Orvane3D::eLogType type, const char* szText) override { m_pServer->Log(m_Connection, type, szText); }

private:
    CRConServer* m_pServer;
    Orvane3D::WebConnection::ConnectionId m_Connection;
};
