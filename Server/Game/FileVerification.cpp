/*
 * Builds the file verification challenge and checks a client's answer against salted SHA-256
 * digests the server computes itself. The nonce from MakeNonce must be kept per client and passed
 * unchanged to MakeChallenge and then to Judge. Judge reads a version, a count, then one digest
 * per file in the order of the Files list.
 */
#include "Game/FileVerification.h"

#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/FileSystem.h"
#include "Engine/SaltedDigest.h"
#include "Network/Packet.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

using namespace Orvane3D;

namespace
{
bool ReadWhole(CFileSystem* pFileSystem, const std::string& strSource, std::vector<uint8_t>& bytes)
{
    if (pFileSystem == nullptr)
        return false;
    Strong<Stream> pStream = pFileSystem->Open(strSource, false);
    if (!pStream)
        return false;
    uint8_t buffer[16384];
    // Reads in 16 KiB chunks until a read returns 0; the whole file is held in memory.
    while (uint64_t uiRead = pStream->Read(buffer, sizeof(buffer)))
        bytes.insert(bytes.end(), buffer, buffer + uiRead);
    return true;
}
} // namespace

bool CFileVerification::MakeNonce(Nonce& nonce)
{
    return RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) == 1;
}

Strong<Packet> CFileVerification::MakeChallenge(const Nonce& nonce, const Files& files)
{
    Strong<Packet> pPacket = Strong<Packet>::Adopt(new Packet(PACKET_ID));
    CBinaryWriter writer(pPacket);
    writer.WriteUInt8(VERSION);
    writer.Write(nonce.data(), nonce.size());
    writer.WriteUInt16(static_cast<uint16_t>(files.size()));
    // Only the paths go to the client; the sources stay on the server.
    for (const auto& [strPath, strSource] : files)
        writer.WriteString(strPath);
    return pPacket;
}

bool CFileVerification::Judge(const Nonce& nonce, const Files& files, CFileSystem* pFileSystem, Stream* pAnswer,
                              std::string& strFailed)
{
    CBinaryReader reader(pAnswer);
    uint8_t ucVersion = 0;
    uint16_t usCount = 0;
    if (!reader.ReadUInt8(&ucVersion) || ucVersion != VERSION)
    {
        strFailed = "unsupported answer version";
        return false;
    }
    if (!reader.ReadUInt16(&usCount) || usCount != files.size())
    {
        strFailed = "wrong file count";
        return false;
    }
    for (const auto& [strPath, strSource] : files)
    {
        // Set before each file, so every early return below names the file being checked.
        strFailed = strPath;
        Sha256Digest answer{};
        if (!reader.Read(answer.data(), answer.size()))
            return false;
        std::vector<uint8_t> bytes;
        Sha256Digest expected{};
        if (!ReadWhole(pFileSystem, strSource, bytes) || !SaltedSha256(nonce, bytes, expected) ||
            CRYPTO_memcmp(answer.data(), expected.data(), expected.size()) != 0)
            return false;
    }
    strFailed.clear();
    return true;
}
