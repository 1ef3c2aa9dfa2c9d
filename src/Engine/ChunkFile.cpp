/*
 * Reads and writes chunk files. The layout is a 3-byte magic, a body-kind byte, a 32-bit version,
 * one more field from version 8 on, and then the body, either plain or zlib-compressed behind a
 * header of three 32-bit values. Callers run ReadHeader first, then ReadBody or ReadElement with
 * the header it filled. The body is parsed into a CRootChunk, and ReadElement detaches its first
 * child. Writing always uses VERSION_COMPACT and places the chunk under a nameless root with one
 * child.
 */
#include "Engine/ChunkFile.h"

#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/ElementChunk.h"
#include "Engine/MemoryStream.h"
#include "Engine/UnlimitedStream.h"

#include <cstring>
#include <zlib.h>

namespace Orvane3D
{

namespace
{
constexpr char MAGIC[3] = {'H', 'B', 'F'};
// Version 8 headers carry one more 32-bit field.
constexpr uint32_t VERSION_WITH_EXTRA_FIELD = 8;
// Inflating with the full 32 KiB window of RFC 1950 streams.
constexpr int ZLIB_WINDOW_BITS = 15;
} // namespace

bool CChunkFile::ReadHeader(Stream* pStream, SHeader& header)
{
    CBinaryReader reader(pStream);
    char magic[sizeof(MAGIC)] = {};
    if (!reader.Read(magic, sizeof(magic)) || memcmp(magic, MAGIC, sizeof(MAGIC)) != 0)
        return false;
    if (!reader.ReadUInt8(&header.ucBodyKind) ||
        (header.ucBodyKind != BODY_PLAIN && header.ucBodyKind != BODY_COMPRESSED))
        return false;
    if (!reader.ReadUInt32(&header.uiVersion) || !CChunk::IsKnownVersion(header.uiVersion))
        return false;
    uint32_t uiIgnored = 0;
    // From version 8 on, the extra field is read and discarded.
    return header.uiVersion < VERSION_WITH_EXTRA_FIELD || reader.ReadUInt32(&uiIgnored);
}

std::unique_ptr<CRootChunk> CChunkFile::ReadBody(Stream* pStream, const SHeader& header, std::string* pError)
{
    auto pRoot = std::make_unique<CRootChunk>(header.uiVersion);
    std::vector<uint8_t> body;
    // A plain body is read straight from the caller's stream; a compressed body is replaced by a
    // memory stream over the inflated bytes.
    Strong<Stream> pBody = Strong<Stream>::Share(pStream);
    if (header.ucBodyKind == BODY_COMPRESSED)
    {
        if (!Inflate(pStream, body, pError))
            return nullptr;
        // body is declared before pBody, so it is destroyed after the stream that reads from it.
        pBody = Strong<Stream>(new CMemoryStream(static_cast<const void*>(body.data()), body.size()));
    }
    if (!ReadPlainBody(pBody, *pRoot))
    {
        SetError(pError, "malformed chunk");
        return nullptr;
    }
    return pRoot;
}

std::unique_ptr<CElementChunk> CChunkFile::ReadElement(Stream* pStream, const SHeader& header, std::string* pError)
{
    std::unique_ptr<CRootChunk> pRoot = ReadBody(pStream, header, pError);
    if (pRoot == nullptr)
        return nullptr;
    auto* pElement = dynamic_cast<CElementChunk*>(pRoot->GetChild(0));
    if (pElement == nullptr)
    {
        SetError(pError, "no element");
        return nullptr;
    }
    // Orphan takes the element out of the root's list, so the root's destruction does not delete
    // it, and the returned pointer becomes its only owner.
    pElement->Orphan();
    return std::unique_ptr<CElementChunk>(pElement);
}

bool CChunkFile::ReadPlainBody(Stream* pStream, CRootChunk& root)
{
    // The top chunk's type is stored but the top chunk is always a root chunk.
    uint32_t uiTopType = 0;
    // The stored top type is read and discarded.
    return CBinaryReader(pStream).ReadUInt32(&uiTopType) && root.Read(pStream);
}

void CChunkFile::SetError(std::string* pError, std::string_view reason)
{
    if (pError != nullptr)
        *pError = reason;
}

bool CChunkFile::Inflate(Stream* pStream, std::vector<uint8_t>& body, std::string* pError)
{
    CBinaryReader reader(pStream);
    uint32_t uiInflatedSize = 0;
    uint32_t uiCompressedSize = 0;
    uint32_t uiIgnored = 0;
    const bool bHeaderRead =
        reader.ReadUInt32(&uiInflatedSize) && reader.ReadUInt32(&uiCompressedSize) && reader.ReadUInt32(&uiIgnored);
    const int64_t iRemaining = pStream->GetRemaining();
    if (!bHeaderRead || iRemaining < 0 || uiCompressedSize > static_cast<uint64_t>(iRemaining))
    {
        SetError(pError, "truncated compressed body");
        return false;
    }
    // Both limits are checked before any buffer is allocated: an absolute cap and a ratio to the
    // compressed size.
    if (uiInflatedSize > MAX_INFLATED_SIZE || uiInflatedSize > uiCompressedSize * MAX_INFLATE_RATIO)
    {
        SetError(pError, "compressed body announces too large a size");
        return false;
    }
    std::vector<uint8_t> compressed(uiCompressedSize);
    if (!reader.Read(compressed.data(), compressed.size()))
        return false;

    // The body may inflate to less than announced, never to more: output stops at the announced size.
    body.resize(uiInflatedSize);
    z_stream zs{};
    // A positive window-bits value makes zlib expect the zlib header and checksum around the
    // deflate data.
    if (inflateInit2(&zs, ZLIB_WINDOW_BITS) != Z_OK)
        return false;
    zs.next_in = compressed.data();
    zs.avail_in = uiCompressedSize;
    zs.next_out = body.data();
    zs.avail_out = uiInflatedSize;
    // A single call with Z_FINISH returns Z_STREAM_END only if the whole stream finished inside
    // the announced output space. A body that inflates to more fails here.
    const int iResult = inflate(&zs, Z_FINISH);
    // The buffer shrinks to the bytes actually produced, which may be fewer than announced.
    body.resize(zs.total_out);
    inflateEnd(&zs);
    if (iResult != Z_STREAM_END)
    {
        SetError(pError, "damaged compressed body");
        return false;
    }
    return true;
}

bool CChunkFile::Write(Stream* pStream, const CChunk& chunk, bool bCompressed)
{
    CBinaryWriter writer(pStream);
    if (!writer.Write(MAGIC, sizeof(MAGIC)) || !writer.WriteUInt8(bCompressed ? BODY_COMPRESSED : BODY_PLAIN) ||
        !writer.WriteUInt32(CChunk::VERSION_COMPACT))
        return false;
    return bCompressed ? WriteCompressedBody(pStream, chunk) : WritePlainBody(pStream, chunk);
}

bool CChunkFile::WritePlainBody(Stream* pStream, const CChunk& chunk)
{
    // A nameless top chunk without data and with one child.
    CBinaryWriter writer(pStream);
    // This matches what ReadPlainBody and CChunk::Read expect: root type, empty name, zero data
    // size, one child, then the child's type and body.
    return writer.WriteUInt32(CRootChunk::TYPE) && writer.WriteString(std::string_view()) && writer.WriteUInt32(0) &&
           writer.WriteUInt32(1) && writer.WriteUInt32(chunk.GetType()) && chunk.Write(pStream);
}

bool CChunkFile::WriteCompressedBody(Stream* pStream, const CChunk& chunk)
{
    Strong<CUnlimitedStream> pBody(new CUnlimitedStream());
    // Checking the size first keeps the later casts to uLong and uint32_t within range, and lets
    // Inflate accept the result.
    if (!WritePlainBody(pBody, chunk) || pBody->GetLength() > MAX_INFLATED_SIZE)
        return false;
    const auto uiBodySize = static_cast<uLong>(pBody->GetLength());
    // compressBound gives the worst-case compressed size, so compress2 cannot run out of room.
    std::vector<uint8_t> compressed(compressBound(uiBodySize));
    uLongf uiCompressedSize = compressed.size();
    if (compress2(compressed.data(), &uiCompressedSize, pBody->GetData(), uiBodySize, Z_BEST_COMPRESSION) != Z_OK)
        return false;
    CBinaryWriter writer(pStream);
    // The header is the inflated size, the compressed size and a zero, in the order Inflate reads
    // them.
    return writer.WriteUInt32(static_cast<uint32_t>(uiBodySize)) &&
           writer.WriteUInt32(static_cast<uint32_t>(uiCompressedSize)) && writer.WriteUInt32(0) &&
           writer.Write(compressed.data(), uiCompressedSize);
}

} // namespace Orvane3D
