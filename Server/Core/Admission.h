#pragma once

#include "Core/HandshakeDeadlines.h"
#include "Engine/PasswordVerifier.h"
#include "Network/IPAddress.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

class CBanList;
class CServerSettings;

namespace Orvane3D
{
class CBinaryReader;
class CNetMachines;
class CNetServerCompatibilityShim;
class Stream;
} // namespace Orvane3D

// A peer whose handshake passed every check: the server makes it a client.
struct SAdmittedPeer
{
    void* m_pPeer = nullptr;
    Orvane3D::CIPAddress m_Address;
    std::string m_strName;
    uint8_t m_ucGameId = 0;
};

// The game handshake: bans, protocol and client version, the server password (checked on a worker thread, with the
// handshakes that wait for it bounded in all and per address), the name, the game and a free slot; and the deadline
// by which a peer that connected must have finished it.
class CAdmission
{
public:
    // Refusals disconnect through the transport; the player count and the machine table decide whether a place is
    // free.
    CAdmission(Orvane3D::CNetServerCompatibilityShim& transport, const CServerSettings& settings, CBanList& bans,
               const Orvane3D::CNetMachines& machines, const uint64_t& ullPlayerCount);

    // A peer connected: its handshake must come in time.
    void OnPeerConnected(void* pPeer, uint64_t ullNowMs) { m_Deadlines.Add(pPeer, ullNowMs); }
    // The peer is a client now, or it left: it no longer waits for anything.
    void OnPeerAdmitted(void* pPeer) { m_Deadlines.Remove(pPeer); }
    void OnPeerLeft(void* pPeer);
    // The peer to admit when the handshake passed; nothing when it was refused or waits for its password check.
    std::optional<SAdmittedPeer> HandleHandshake(void* pPeer, Orvane3D::Stream* pPayload);
    // Finishes handshakes whose password checks have answered, up to the next one that passes; nothing once no
    // answer is left. The server admits each before asking again, so the next one sees its place taken.
    std::optional<SAdmittedPeer> TakeAnsweredHandshake();
    // Disconnects peers that did not complete the handshake in time.
    void DropSlowHandshakes(uint64_t ullNowMs);
    bool IsNameInUse(const char* szName) const;

private:
    // A handshake waiting for the answer to its password check, with the part after the password.
    struct SPendingHandshake
    {
        void* m_pPeer;
        uint64_t m_ullTicket;
        Orvane3D::CIPAddress m_Address;
        std::string m_strAddress;
        std::vector<uint8_t> m_Rest;
    };

    // Reads the handshake from the name on and admits the client or refuses it.
    std::optional<SAdmittedPeer> CompleteHandshake(void* pPeer, const Orvane3D::CIPAddress& address,
                                                   const char* szAddress, Orvane3D::CBinaryReader& reader);
    // Queues the rest of the handshake behind a password check, or refuses the peer when too many wait.
    void WaitForPassword(void* pPeer, const Orvane3D::CIPAddress& address, const char* szAddress,
                         std::string strPassword, Orvane3D::Stream* pPayload);
    void Refuse(void* pPeer, uint32_t uiReason, const char* szFormat, const char* szSubject);

    Orvane3D::CNetServerCompatibilityShim& m_Transport;
    const CServerSettings& m_Settings;
    CBanList& m_Bans;
    const Orvane3D::CNetMachines& m_Machines;
    const uint64_t& m_ullPlayerCount;
    std::vector<SPendingHandshake> m_PendingHandshakes;
    CHandshakeDeadlines m_Deadlines;
    Orvane3D::CPasswordVerifier m_PasswordVerifier;
    std::deque<Orvane3D::CPasswordVerifier::SResult> m_Answers;
};
