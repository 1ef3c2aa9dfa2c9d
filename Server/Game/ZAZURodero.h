#pragma once

#include "Game/ClientSession.h"
#include "Multiplayer/NetMachine.h"

#include <array>
#include <cstdint>

// The game server's client: a machine that must pass the file verification before its game packets count.
class ZAZURodero : public Orvane3D::CNetMachine
{
public:
    static constexpr size_t NONCE_SIZE = 16;

    explicit ZAZURodero(Orvane3D::CNetObjectMgr* pNetObjectMgr) : Orvane3D::CNetMachine(pNetObjectMgr) {}

    // The client's file verification answer was accepted; its other packets are handled from now on.
    bool m_bVerified = false;
    uint8_t m_ucCameraInterior = 0;
    bool m_bTrainers = true;
    // The random value of the challenge sent to this client; its answer's digests must start from it.
    std::array<uint8_t, NONCE_SIZE> m_Nonce{};
    bool m_bChallengeSent = false;
    // The client's part in the fourth game's own sessions.
    CClientSession m_Session;
};
