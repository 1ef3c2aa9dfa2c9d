#pragma once

#include "TestClient/TestClient.h"

#include <cstdint>
#include <memory>

// A test-client bot joined to a server on the loopback address under the name, or null when it could not join.
inline std::unique_ptr<Orvane3D::CTestClient> JoinBot(uint16_t usPort, const char* szName)
{
    auto pBot = std::make_unique<Orvane3D::CTestClient>();
    Orvane3D::CHandshake handshake;
    handshake.m_strName = szName;
    if (!pBot->Join("127.0.0.1", usPort, handshake))
        return nullptr;
    return pBot;
}
