#pragma once

#include "Engine/UnlimitedStream.h"

#include <cstddef>
#include <cstdint>

namespace Orvane3D
{
constexpr uint32_t PACKET_MAGIC = 0x54523402;
constexpr size_t PACKET_HEADER_SIZE = 8;

// One game-protocol message: the magic, a 32-bit id, then the payload. Payload writes append at the position.
class Packet : public CUnlimitedStream
{
public:
    // Without the header the packet is a plain growable buffer, for messages framed otherwise.
    explicit Packet(uint32_t uiId, bool bHeader = true);

    uint32_t GetId() const { return m_uiId; }
    const uint8_t* GetBytes() const { return GetData(); }
    size_t GetSize() { return static_cast<size_t>(GetLength()); }

    // Reads the framing from a stream positioned at its start. False when the magic is missing or wrong or no id
    // byte follows; an id cut short reads its missing high bytes as zero. The stream is left at the payload.
    static bool ReadHeader(Stream* pStream, uint32_t& uiId);

private:
    uint32_t m_uiId;
};
} // namespace Orvane3D
