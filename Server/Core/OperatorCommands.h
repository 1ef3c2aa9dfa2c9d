#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace Orvane3D
{
class CCommandHandlers;
class CNetMachine;
class CNetMachines;
class CNetServerCompatibilityShim;
class Logger;
} // namespace Orvane3D

class CPersistentBans;

// The operators' console commands: "ban", "unban", "bans", "kick" and "players". They go through the same ban code
// as the script natives and answer through the commands' logger, so the remote console sees what the console does.
class COperatorCommands
{
public:
    static constexpr size_t MAX_SLOTS = 256;

    // Sends a chat line to one client (the reason of a kick).
    using Tell = std::function<void(Orvane3D::CNetMachine*, const std::string&)>;

    // Everything stays the server's and must outlive the commands.
    COperatorCommands(Orvane3D::CCommandHandlers& commands, CPersistentBans& bans, Orvane3D::CNetMachines& machines,
                      Orvane3D::CNetServerCompatibilityShim& transport, Tell tell)
        : m_Commands(commands), m_Bans(bans), m_Machines(machines), m_Transport(transport), m_Tell(std::move(tell))
    {
    }

    void Register();
    // When a client takes the slot, for the join time "players" shows.
    void OnJoined(int iSlot);

    // Who an operator action is recorded as: the console, the remote console, or the admin's name.
    static std::string DescribeOperator(const Orvane3D::CNetMachine* pClient);
    // How long until the end in words ("12 min", "never").
    static std::string DescribeTimeLeft(uint64_t ullExpiry, uint64_t ullNow);

private:
    // Each command: its parameters (blank-separated words) and who typed it (null for the remote console).
    void Ban(const std::string& strParameters, Orvane3D::CNetMachine* pClient);
    void Unban(const std::string& strParameters, Orvane3D::CNetMachine* pClient);
    void ListBans(const std::string& strParameters, Orvane3D::CNetMachine* pClient);
    void Kick(const std::string& strParameters, Orvane3D::CNetMachine* pClient);
    void ListPlayers(const std::string& strParameters, Orvane3D::CNetMachine* pClient);
    // The player a command names by slot or by name, and the text after the name.
    Orvane3D::CNetMachine* FindClient(const std::string& strParameters, std::string& strRest);
    // The commands' logger: what the console or the remote console that ran the command reads.
    Orvane3D::Logger& Out();

    Orvane3D::CCommandHandlers& m_Commands;
    CPersistentBans& m_Bans;
    Orvane3D::CNetMachines& m_Machines;
    Orvane3D::CNetServerCompatibilityShim& m_Transport;
    Tell m_Tell;
    std::array<uint64_t, MAX_SLOTS> m_JoinTimes{};
};
