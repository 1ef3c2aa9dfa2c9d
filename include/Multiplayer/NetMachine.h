#pragma once

#include "Engine/BaseObject.h"
#include "Network/IPAddress.h"

#include <cstdint>
#include <string>

namespace Orvane3D
{
class Stream;

constexpr int CONSOLE_MACHINE_INDEX = 255;
constexpr int MAX_MACHINES = 256;

// The server's record of one connected client, or of the server console in slot 255.
class CNetMachine : public CBaseObject
{
public:
    CNetMachine() = default;

    // The client record that the client list and the joined notice carry.
    bool Write(Stream* pStream) const;

    CIPAddress m_Address;
    void* m_pPeer = nullptr;
    std::string m_sGameName;
    int32_t m_GameId = -1;
    int32_t m_iIndex = -1;
    std::string m_sName;
    bool m_bJoined = false;
    bool m_bAdministrator = false;
    bool m_bConsole = false;
    bool m_bStreamingEnabled = true;
};
} // namespace Orvane3D
