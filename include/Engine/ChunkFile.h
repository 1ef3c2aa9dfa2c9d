#pragma once

#include "Engine/RootChunk.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane3D
{
class Stream;
class CChunk;
class CElementChunk;

// The binary chunk file: a short header, then the top chunk's body, plain or zlib-compressed.
class CChunkFile
{
public:
    static constexpr uint8_t BODY_PLAIN = 0xFF;
    static constexpr uint8_t BODY_COMPRESSED = 'Z';
    // Largest body a compressed file may inflate to; bigger claims are refused before anything is allocated.
    static constexpr uint32_t MAX_INFLATED_SIZE = uint32_t{64} << 20;
    // Deflate cannot expand data by more than about this ratio, so a larger announced size is a lie.
    static constexpr uint64_t MAX_INFLATE_RATIO = 1032;

    struct SHeader
    {
        uint8_t ucBodyKind = BODY_PLAIN;
        uint32_t uiVersion = CChunk::VERSION_COMPACT;
    };

    // Reads the file header; false when the stream does not begin with a complete header of a known version.
    static bool ReadHeader(Stream* pStream, SHeader& header);
    // Reads the body that follows the header; the top chunk, or null (and the reason in *pError when given) when the
    // body is malformed.
    static std::unique_ptr<CRootChunk> ReadBody(Stream* pStream, const SHeader& header, std::string* pError = nullptr);
    // Reads the body and detaches the top chunk's first child when it is an element.
    static std::unique_ptr<CElementChunk> ReadElement(Stream* pStream, const SHeader& header,
                                                      std::string* pError = nullptr);
    // Stores a failure's reason for a caller that asked for it.
    static void SetError(std::string* pError, std::string_view reason);

    // Writes a version 7 file whose top chunk holds chunk as its only child.
    static bool Write(Stream* pStream, const CChunk& chunk, bool bCompressed);

private:
    static bool Inflate(Stream* pStream, std::vector<uint8_t>& body, std::string* pError);
    static bool ReadPlainBody(Stream* pStream, CRootChunk& root);
    static bool WritePlainBody(Stream* pStream, const CChunk& chunk);
    static bool WriteCompressedBody(Stream* pStream, const CChunk& chunk);
};

} // namespace Orvane3D
