#pragma once

#include "Admin/AddressRateLimiter.h"
#include "Core/HandshakeDeadlines.h"
#include "Engine/PasswordVerifier.h"
#include "Network/IPAddress.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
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
// handshakes that wait for it bounded in all and per address, and addresses that guessed wrong lately checked last),
// the name, the game and a free slot; and the deadline by which a peer that connected must have finished it, with the
// peers still handshaking bounded (the oldest goes first).
class CAdmission
{
public:
    // Refusals disconnect through the transport; the player count and the machine table decide whether a place is
    // free.
    CAdmission(Orvane3D::CNetServerCompatibilityShim& transport, const CServerSettings& settings, CBanList& bans,
               const Orvane3D::CNetMachines& machines, const uint64_t& ullPlayerCount);

    static constexpr size_t MAX_PENDING_HANDSHAKES = 64;
    // Checks handed to the worker at a time: the rest wait here, where the next can be chosen fairly.
    static constexpr size_t MAX_CHECKS_IN_FLIGHT = 2;
    // How long a wrong password counts against its address.
    static constexpr uint64_t FAILURE_MEMORY_MS = 60000;

    // A peer connected: its handshake must come in time. Past the bound on handshaking peers the oldest is dropped.
    void OnPeerConnected(void* pPeer, uint64_t ullNowMs);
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
        // 0 until the check is handed to the worker; the password is dropped then.
        uint64_t m_ullTicket;
        Orvane3D::CIPAddress m_Address;
        std::string m_strAddress;
        std::string m_strPassword;
        std::vector<uint8_t> m_Rest;
    };
    struct SFailures
    {
        unsigned m_uiCount = 0;
        uint64_t m_ullLastMs = 0;
    };

    // Reads the handshake from the name on and admits the client or refuses it.
    std::optional<SAdmittedPeer> CompleteHandshake(void* pPeer, const Orvane3D::CIPAddress& address,
                                                   const char* szAddress, Orvane3D::CBinaryReader& reader);
    // Queues the rest of the handshake behind a password check, or refuses the peer when too many wait.
    void WaitForPassword(void* pPeer, const Orvane3D::CIPAddress& address, const char* szAddress,
                         std::string strPassword, Orvane3D::Stream* pPayload);
    void Refuse(void* pPeer, uint32_t uiReason, const char* szFormat, const char* szSubject);
    // Refuses the peer with a line at most once in a while for its address: refusals an outsider can repeat.
    void RefuseQuietly(void* pPeer, uint32_t uiReason, const char* szFormat, const std::string& strAddress);
    // Wrong passwords from the address within the failure memory.
    unsigned RecentFailures(const std::string& strAddress, uint64_t ullNowMs) const;
    void CountFailure(const std::string& strAddress, uint64_t ullNowMs);
    // Hands waiting checks to the worker, those from addresses with the fewest recent failures first.
    void SubmitChecks();
    // Makes room for a handshake from an address with this many failures by refusing a waiting one from an address
    // with more; false when none has more.
    bool MakeRoom(unsigned uiFailures, uint64_t ullNowMs);

    Orvane3D::CNetServerCompatibilityShim& m_Transport;
    const CServerSettings& m_Settings;
    CBanList& m_Bans;
    const Orvane3D::CNetMachines& m_Machines;
    const uint64_t& m_ullPlayerCount;
    std::vector<SPendingHandshake> m_PendingHandshakes;
    CHandshakeDeadlines m_Deadlines;
    Orvane3D::CPasswordVerifier m_PasswordVerifier;
    // Tickets the worker has not answered yet, whether or not their peers still wait.
    std::set<uint64_t> m_InFlight;
    std::deque<Orvane3D::CPasswordVerifier::SResult> m_Answers;
    std::unordered_map<std::string, SFailures> m_Failures;
    CAddressRateLimiter m_RefusalLines{{1.0, 0.1}};
};
