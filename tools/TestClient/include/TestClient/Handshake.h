#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace Orvane3D
{
class Packet;

// The connect request a client sends first. Every field can be set to anything, to provoke each refusal.
class CHandshake
{
public:
    static constexpr uint32_t PROTOCOL_VERSION = 29;

    uint32_t m_uiProtocolVersion = PROTOCOL_VERSION;
    std::array<uint32_t, 4> m_Version = {1, 0, 0, 0};
    std::string m_strPassword;
    // Overrides the password's length prefix (for a body shorter than announced).
    std::optional<uint32_t> m_uiPasswordLength;
    std::string m_strName = "Player";
    // Overrides the name's length field.
    std::optional<uint16_t> m_usNameLength;
    uint8_t m_ucGameId = 1;
    // Drops the game id byte and everything after the name, for truncated requests.
    bool m_bOmitGameId = false;

    // A new connect packet holding this request.
    Packet* CreatePacket() const;
};
} // namespace Orvane3D
