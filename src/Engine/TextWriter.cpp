/*
 * Writes UTF-8 text to a stream and re-encodes it as UTF-16 or UTF-32 in the chosen byte order
 * when asked. A byte-order mark is written whenever a Write starts at stream position 0, so the
 * first write to a fresh stream puts the mark first. Print and WriteCharacter both produce UTF-8
 * and go through Write.
 */
#include "Engine/TextWriter.h"

#include "Engine/UTF8Codec.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace Orvane3D
{

namespace
{
constexpr size_t PRINT_BUFFER = 4096;
} // namespace

CTextWriter::CTextWriter(Stream* pStream) : m_pStream(Strong<Stream>::Share(pStream)) {}

CTextWriter::CTextWriter(Stream* pStream, eEncoding encoding, bool bBigEndian)
    : m_Encoding(encoding), m_bBigEndian(bBigEndian), m_pStream(Strong<Stream>::Share(pStream))
{
}

// Writes the low width bytes of the unit: 0xFEFF as 2 bytes is FE FF big-endian and FF FE
// little-endian.
bool CTextWriter::WriteUnit(uint32_t uiUnit, size_t width)
{
    unsigned char rgBytes[4];
    for (size_t i = 0; i < width; ++i)
    {
        size_t uiShift = m_bBigEndian ? (width - 1 - i) * 8 : i * 8;
        rgBytes[i] = static_cast<unsigned char>(uiUnit >> uiShift);
    }
    return m_pStream->Write(rgBytes, width) == width;
}

bool CTextWriter::WriteBOM()
{
    if (m_pStream == nullptr)
        return false;
    switch (m_Encoding)
    {
    case ENCODING_UTF16:
        return WriteUnit(0xFEFF, 2);
    case ENCODING_UTF32:
        return WriteUnit(0xFEFF, 4);
    // Any other encoding, UTF-8 included, gets the three-byte UTF-8 mark.
    default:
    {
        static constexpr unsigned char rgMark[] = {0xEF, 0xBB, 0xBF};
        return m_pStream->Write(rgMark, sizeof(rgMark)) == sizeof(rgMark);
    }
    }
}

bool CTextWriter::WriteEncoded(const char* pText, size_t n)
{
    if (m_Encoding != ENCODING_UTF16 && m_Encoding != ENCODING_UTF32)
        return m_pStream->Write(pText, n) == n;
    for (size_t i = 0; i < n;)
    {
        size_t uiConsumed = 0;
        char32_t character = 0;
        if (UTF8::Decode(pText + i, n - i, uiConsumed, character) != UTF8::eDecodeResult::OK)
            character = UTF8::REPLACEMENT_CHARACTER;
        // Undecodable bytes become the replacement character, and at least one byte is consumed,
        // so the loop always advances.
        i += std::max<size_t>(uiConsumed, 1);
        if (m_Encoding == ENCODING_UTF32)
        {
            if (!WriteUnit(character, 4))
                return false;
            continue;
        }
        if (character < 0x10000)
        {
            if (!WriteUnit(character, 2))
                return false;
            continue;
        }
        // Characters above 0xFFFF become surrogate pairs: 0x1F600 minus 0x10000 is 0xF600, which
        // gives 0xD83D and then 0xDE00.
        character -= 0x10000;
        if (!WriteUnit(0xD800 + (character >> 10), 2) || !WriteUnit(0xDC00 + (character & 0x3FF), 2))
            return false;
    }
    return true;
}

bool CTextWriter::Write(const char* pText, size_t n)
{
    if (m_pStream == nullptr || (pText == nullptr && n > 0))
        return false;
    if (m_pStream->Tell() == 0 && !WriteBOM())
        return false;
    // A zero-length write at position 0 still emits the mark.
    return n == 0 || WriteEncoded(pText, n);
}

bool CTextWriter::Print(const char* szFormat, ...)
{
    char szBuffer[PRINT_BUFFER];
    va_list args;
    va_start(args, szFormat);
    int iLength = std::vsnprintf(szBuffer, sizeof(szBuffer), szFormat, args);
    va_end(args);
    if (iLength < 0)
        return false;
    // Output longer than PRINT_BUFFER - 1 bytes is cut to that length.
    return Write(szBuffer, std::min<size_t>(static_cast<size_t>(iLength), sizeof(szBuffer) - 1));
}

bool CTextWriter::WriteCharacter(char32_t character)
{
    std::string strEncoded;
    UTF8::Append(strEncoded, character);
    return Write(strEncoded.data(), strEncoded.size());
}

} // namespace Orvane3D
