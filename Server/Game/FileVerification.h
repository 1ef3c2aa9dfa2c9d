#pragma once

#include "Engine/OrvaneReference.h"
#include "Game/GamePacketId.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Orvane3D
{
class CFileSystem;
class Packet;
class Stream;
} // namespace Orvane3D

// The server's end of the file verification exchange (see docs/file-verification.md): the challenge names the
// files and carries a fresh random value; the answer holds one SHA-256 per file over that value and the file's bytes.
class CFileVerification
{
public:
    // The challenge and the answer share this packet id.
    static constexpr uint32_t PACKET_ID = PACKET_FILE_VERIFICATION;
    static constexpr uint8_t VERSION = 1;
    static constexpr size_t NONCE_SIZE = 16;
    using Nonce = std::array<uint8_t, NONCE_SIZE>;

    // Files to check: the path the client is told, the source the server hashes through its file system.
    using Files = std::vector<std::pair<std::string, std::string>>;

    // A fresh nonce from the cryptographic generator; false when it failed.
    static bool MakeNonce(Nonce& nonce);
    static Orvane3D::Strong<Orvane3D::Packet> MakeChallenge(const Nonce& nonce, const Files& files);

    // True when the answer matches the server's own digests; otherwise false with what failed first in strFailed
    // (a file's path, or what was wrong with the answer).
    static bool Judge(const Nonce& nonce, const Files& files, Orvane3D::CFileSystem* pFileSystem,
                      Orvane3D::Stream* pAnswer, std::string& strFailed);
};
