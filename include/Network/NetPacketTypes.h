#pragma once

#include <cstdint>

namespace Orvane3D
{
// What a transport has carried since it started: game packets and their payload bytes, per direction (a broadcast
// counts once per peer it reaches).
struct SNetStatistics
{
    uint64_t m_ullPacketsIn = 0;
    uint64_t m_ullBytesIn = 0;
    uint64_t m_ullPacketsOut = 0;
    uint64_t m_ullBytesOut = 0;
    // Unreliable packets not queued because their client was already behind.
    uint64_t m_ullPacketsDropped = 0;
};

// Carried with every send request; it changes nothing about how or when a packet goes out.
enum ePacketPriority
{
    PRIORITY_IMMEDIATE = 0,
    PRIORITY_HIGH = 1,
    PRIORITY_MEDIUM = 2,
    PRIORITY_LOW = 3,
};

// Bit set. Only the reliable and unsequenced bits reach the transport; neither means unreliable and sequenced.
enum ePacketFlags : uint32_t
{
    PACKET_RELIABLE = 1,
    PACKET_UNSEQUENCED = 2,
    PACKET_BROADCAST = 4,
};
} // namespace Orvane3D
