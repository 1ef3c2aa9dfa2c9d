#pragma once

#include <functional>
#include <string>

struct SServerStatus;
class CPersistentBans;

namespace Orvane3D
{
class CCommandHandlers;
class CDatabase;
class CEventHandlers;
class CFrameProfile;
class CHttpServer;
class CNetMachine;
class CNetMachines;
class CNetServerCompatibilityShim;
class CResourceMgr;
} // namespace Orvane3D

// What the panel is handed of the server. Everything is the server's and outlives the panel.
struct SWebAdminHost
{
    Orvane3D::CHttpServer& m_Http;
    // Refreshed by the server every frame.
    const SServerStatus& m_Status;
    Orvane3D::CNetMachines& m_Machines;
    Orvane3D::CNetServerCompatibilityShim& m_Transport;
    CPersistentBans& m_Bans;
    Orvane3D::CCommandHandlers& m_Commands;
    Orvane3D::CResourceMgr& m_Resources;
    Orvane3D::CEventHandlers& m_Events;
    const Orvane3D::CFrameProfile& m_Profile;
    // Null when the server runs without one (accounts then live in memory only).
    Orvane3D::CDatabase* m_pDatabase;
    // A chat line to one client, or to every client when it is null.
    std::function<void(Orvane3D::CNetMachine*, const std::string&)> m_Tell;
    // Hands the next line typed on the console to the function instead of running it (a password prompt).
    std::function<void(std::function<void(const std::string&)>)> m_ReadConsoleLine;
};
