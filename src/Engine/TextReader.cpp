/*
 * Reads a whole stream into memory as UTF-8 text on first use. It detects a byte-order mark to
 * choose UTF-8, UTF-16 or UTF-32 and converts the latter two to UTF-8. Every read, seek and length
 * call first goes through EnsureLoaded, so positions and lengths refer to the decoded UTF-8 bytes,
 * not to the underlying stream. Once loaded, all calls work only on m_strText and m_uiPosition.
 */
#include "Engine/TextReader.h"

#include "Engine/UTF8Codec.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Orvane3D
{

namespace
{
constexpr size_t READ_CHUNK = 64 * 1024;
// Caps the up-front reservation at 16 MiB, however large the stream claims to be.
constexpr int64_t MAX_RESERVE = 16 * 1024 * 1024;

// Assembles a 2- or 4-byte code unit. For bytes 12 34, a big-endian read gives 0x1234 and a
// little-endian read gives 0x3412.
uint32_t ReadUnit(const unsigned char* pBytes, size_t uiWidth, bool bBigEndian)
{
    uint32_t uiUnit = 0;
    for (size_t i = 0; i < uiWidth; ++i)
    {
        size_t uiShift = bBigEndian ? (uiWidth - 1 - i) * 8 : i * 8;
        uiUnit |= static_cast<uint32_t>(pBytes[i]) << uiShift;
    }
    return uiUnit;
}

std::string DecodeUTF16(const std::string& strBytes, bool bBigEndian)
{
    std::string strText;
    strText.reserve(strBytes.size() / 2);
    const auto* pBytes = reinterpret_cast<const unsigned char*>(strBytes.data());
    // An odd trailing byte is ignored.
    size_t uiUnits = strBytes.size() / 2;
    for (size_t i = 0; i < uiUnits; ++i)
    {
        char32_t unit = ReadUnit(pBytes + i * 2, 2, bBigEndian);
        // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. A lone surrogate is passed to Append, which turns it into the
        // replacement character.
        bool bHigh = unit >= 0xD800 && unit <= 0xDBFF;
        char32_t next = i + 1 < uiUnits ? ReadUnit(pBytes + (i + 1) * 2, 2, bBigEndian) : 0;
        if (bHigh && next >= 0xDC00 && next <= 0xDFFF)
        {
            UTF8::Append(strText, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
            ++i;
            continue;
        }
        UTF8::Append(strText, unit);
    }
    return strText;
}

std::string DecodeUTF32(const std::string& strBytes, bool bBigEndian)
{
    std::string strText;
    const auto* pBytes = reinterpret_cast<const unsigned char*>(strBytes.data());
    // Bytes after the last full group of four are dropped; values Append cannot encode become the
    // replacement character.
    for (size_t i = 0; i + 4 <= strBytes.size(); i += 4)
        UTF8::Append(strText, ReadUnit(pBytes + i, 4, bBigEndian));
    return strText;
}
} // namespace

CTextReader::CTextReader(Stream* pStream) : m_pStream(Strong<Stream>::Share(pStream)) {}

void CTextReader::DetermineEncoding()
{
    // Falls back to UTF-8 when no mark is found or there is no stream.
    m_Encoding = ENCODING_UTF8;
    m_bBigEndian = false;
    if (m_pStream == nullptr)
        return;
    int64_t iStart = m_pStream->Tell();
    unsigned char rgMark[4] = {};
    uint64_t uiRead = m_pStream->Read(rgMark, sizeof(rgMark));
    struct SMark
    {
        unsigned char rgBytes[4];
        size_t uiLength;
        eEncoding encoding;
        bool bBigEndian;
    };
    // Marks are tried in order, and the first whose bytes all arrived wins.
    static constexpr SMark rgMarks[] = {
        {{0xEF, 0xBB, 0xBF}, 3, ENCODING_UTF8, false},
        {{0xFF, 0xFE}, 2, ENCODING_UTF16, false},
        {{0xFE, 0xFF}, 2, ENCODING_UTF16, true},
        {{0x00, 0x00, 0xFE, 0xFF}, 4, ENCODING_UTF32, true},
    };
    size_t uiSkip = 0;
    for (const SMark& mark : rgMarks)
    {
        if (uiRead >= mark.uiLength && std::memcmp(rgMark, mark.rgBytes, mark.uiLength) == 0)
        {
            m_Encoding = mark.encoding;
            m_bBigEndian = mark.bBigEndian;
            uiSkip = mark.uiLength;
            break;
        }
    }
    // Moves the stream to just after the mark, or back to the start when there is none. The bound
    // keeps the start plus a skip of up to 4 within long.
    bool bRewound = iStart >= 0 && iStart <= std::numeric_limits<long>::max() - 4 &&
                    m_pStream->Seek(static_cast<long>(iStart + static_cast<int64_t>(uiSkip)), SEEK_ORIGIN_BEGIN);
    // A stream that cannot move back (a pipe) keeps the bytes after the mark here, so no text is lost.
    if (!bRewound && uiRead > uiSkip)
        m_strPending.assign(reinterpret_cast<const char*>(rgMark) + uiSkip, uiRead - uiSkip);
}

bool CTextReader::ReadRemaining(std::string& strBytes)
{
    // Bytes kept by DetermineEncoding come first; clear gives the moved-from string a defined
    // empty state.
    strBytes = std::move(m_strPending);
    m_strPending.clear();
    if (m_pStream == nullptr)
        return false;
    // Reserve what the stream announces, within reason, and read until it runs dry: a window that claims more
    // than its inner stream holds costs no more than the bytes that really come.
    int64_t iRemaining = m_pStream->GetRemaining();
    if (iRemaining > 0)
        strBytes.reserve(static_cast<size_t>(std::min<int64_t>(iRemaining, MAX_RESERVE)));
    for (;;)
    {
        size_t uiOld = strBytes.size();
        strBytes.resize(uiOld + READ_CHUNK);
        uint64_t uiRead = m_pStream->Read(strBytes.data() + uiOld, READ_CHUNK);
        // Shrinks back to the bytes actually read, so the buffer never keeps unread padding.
        strBytes.resize(uiOld + uiRead);
        if (uiRead == 0)
            return true;
    }
}

bool CTextReader::Load()
{
    // Detection runs only when no encoding was set beforehand; otherwise the given encoding is
    // used and no mark is skipped.
    if (m_Encoding == ENCODING_UNKNOWN)
        DetermineEncoding();
    std::string strBytes;
    if (!ReadRemaining(strBytes))
        return false;
    switch (m_Encoding)
    {
    case ENCODING_UTF16:
        m_strText = DecodeUTF16(strBytes, m_bBigEndian);
        break;
    case ENCODING_UTF32:
        m_strText = DecodeUTF32(strBytes, m_bBigEndian);
        break;
    default:
        m_strText = std::move(strBytes);
        break;
    }
    m_uiPosition = 0;
    m_bLoaded = true;
    return true;
}

bool CTextReader::EnsureLoaded()
{
    // A failed Load leaves m_bLoaded false, so the next call tries again.
    return m_bLoaded || Load();
}

size_t CTextReader::Read(void* pDst, size_t n)
{
    if (!EnsureLoaded() || m_uiPosition >= m_strText.size())
        return 0;
    size_t uiCount = std::min(n, m_strText.size() - m_uiPosition);
    std::memcpy(pDst, m_strText.data() + m_uiPosition, uiCount);
    m_uiPosition += uiCount;
    return uiCount;
}

bool CTextReader::ReadCharacter(char32_t& character)
{
    if (!EnsureLoaded() || m_uiPosition >= m_strText.size())
        return false;
    size_t uiConsumed = 0;
    char32_t value = 0;
    UTF8::eDecodeResult result =
        UTF8::Decode(m_strText.data() + m_uiPosition, m_strText.size() - m_uiPosition, uiConsumed, value);
    // The position advances even on a broken sequence, so a false return does not stall the
    // reader. An invalid start byte yields the replacement character and true.
    m_uiPosition += uiConsumed;
    if (result == UTF8::eDecodeResult::BROKEN_SEQUENCE)
        return false;
    character = result == UTF8::eDecodeResult::OK ? value : UTF8::REPLACEMENT_CHARACTER;
    return true;
}

bool CTextReader::ReadLine(std::string& strLine)
{
    if (!EnsureLoaded() || m_uiPosition >= m_strText.size())
        return false;
    // Both "\n" and "\r\n" end a line and are removed: "a\r\nb" gives "a", then "b". A final line
    // without a newline is still returned.
    size_t uiEnd = m_strText.find('\n', m_uiPosition);
    size_t uiNext = uiEnd == std::string::npos ? m_strText.size() : uiEnd + 1;
    if (uiEnd == std::string::npos)
        uiEnd = m_strText.size();
    else if (uiEnd > m_uiPosition && m_strText[uiEnd - 1] == '\r')
        --uiEnd;
    strLine.assign(m_strText, m_uiPosition, uiEnd - m_uiPosition);
    m_uiPosition = uiNext;
    return true;
}

bool CTextReader::ReadLine(char* pBuffer, size_t size, size_t* pLength)
{
    if (pBuffer == nullptr || size == 0)
        return false;
    std::string strLine;
    if (!ReadLine(strLine))
        return false;
    // A longer line is cut to size - 1 bytes, and the rest of it is skipped, not kept for the next
    // call.
    size_t uiKept = std::min(strLine.size(), size - 1);
    std::memcpy(pBuffer, strLine.data(), uiKept);
    pBuffer[uiKept] = '\0';
    if (pLength != nullptr)
        *pLength = uiKept;
    return true;
}

int64_t CTextReader::Tell()
{
    if (!EnsureLoaded())
        return -1;
    return static_cast<int64_t>(m_uiPosition);
}

bool CTextReader::Seek(long lOffset, int iWhence)
{
    uint64_t uiPosition = 0;
    if (!EnsureLoaded() || !ResolveSeek(lOffset, iWhence, m_uiPosition, m_strText.size(), uiPosition) ||
        uiPosition > m_strText.size())
        return false;
    m_uiPosition = static_cast<size_t>(uiPosition);
    return true;
}

int64_t CTextReader::GetLength()
{
    if (!EnsureLoaded())
        return -1;
    return static_cast<int64_t>(m_strText.size());
}

const char* CTextReader::LoadText(size_t* pLength)
{
    if (!EnsureLoaded())
        return nullptr;
    if (pLength != nullptr)
        *pLength = m_strText.size();
    // The pointer stays valid only while m_strText is unchanged.
    return m_strText.c_str();
}

} // namespace Orvane3D
