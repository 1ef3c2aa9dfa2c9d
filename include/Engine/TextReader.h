#pragma once

#include "Engine/Encoding.h"
#include "Engine/OrvaneReference.h"
#include "Engine/Stream.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Orvane3D
{

// Reads text from the stream's current position, detecting a byte-order mark, and decodes it to UTF-8 on the
// first read.
class CTextReader
{
public:
    explicit CTextReader(Stream* pStream);

    // Raw bytes of the decoded text.
    size_t Read(void* pDst, size_t n);
    // One UTF-8 sequence; false on a broken sequence (its offending byte is consumed) or at the end.
    bool ReadCharacter(char32_t& character);
    // One line without its LF (and a CR before it). Lines longer than size - 1 are cut: the rest of the line is
    // skipped. False at the end of the text.
    bool ReadLine(char* pBuffer, size_t size, size_t* pLength = nullptr);
    bool ReadLine(std::string& strLine);

    int64_t Tell();
    bool Seek(long lOffset, int iWhence);
    int64_t GetLength();
    // The whole decoded text (NUL-terminated), loading it when needed.
    const char* LoadText(size_t* pLength = nullptr);

    eEncoding GetEncoding() const { return m_Encoding; }
    bool IsBigEndian() const { return m_bBigEndian; }
    Stream* GetStream() const { return m_pStream; }

    // Reads a byte-order mark at the stream's position; without one the stream is moved back.
    void DetermineEncoding();
    bool Load();

private:
    bool EnsureLoaded();
    bool ReadRemaining(std::string& strBytes);

    eEncoding m_Encoding = ENCODING_UNKNOWN;
    bool m_bBigEndian = false;
    Strong<Stream> m_pStream;
    bool m_bLoaded = false;
    size_t m_uiPosition = 0;
    std::string m_strText;
    // Bytes read while looking for a mark on a stream that could not move back.
    std::string m_strPending;
};

} // namespace Orvane3D
