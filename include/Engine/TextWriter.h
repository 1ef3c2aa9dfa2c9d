#pragma once

#include "Engine/Encoding.h"
#include "Engine/OrvaneReference.h"
#include "Engine/OrvaneString.h"
#include "Engine/Stream.h"

#include <cstddef>

namespace Orvane3D
{

// Writes UTF-8 text, converting it to the chosen encoding; a byte-order mark goes first when writing at position 0.
class CTextWriter
{
public:
    explicit CTextWriter(Stream* pStream);
    CTextWriter(Stream* pStream, eEncoding encoding, bool bBigEndian);

    bool Write(const char* pText, size_t n);
    bool Write(const UTF8String& text) { return Write(text.GetData(), text.GetLength()); }
    // Formats into a 4096-byte buffer; longer output is cut.
    bool Print(const char* szFormat, ...) __attribute__((format(printf, 2, 3)));
    bool WriteCharacter(char32_t character);
    bool WriteBOM();

    eEncoding GetEncoding() const { return m_Encoding; }
    bool IsBigEndian() const { return m_bBigEndian; }
    Stream* GetStream() const { return m_pStream; }

private:
    bool WriteEncoded(const char* pText, size_t n);
    bool WriteUnit(uint32_t uiUnit, size_t width);

    eEncoding m_Encoding = ENCODING_UTF8;
    bool m_bBigEndian = false;
    Strong<Stream> m_pStream;
};

} // namespace Orvane3D
