/*
 * Decodes one UTF-8 sequence at a time and appends code points as UTF-8. Decode reports how many
 * bytes it consumed in every case, errors included, so callers can step past bad input. Append
 * replaces values that have no UTF-8 form with the replacement character.
 */
#include "Engine/UTF8Codec.h"

namespace Orvane3D::UTF8
{

namespace
{
bool IsContinuation(unsigned char uiByte)
{
    // Continuation bytes have the form 10xxxxxx.
    return (uiByte & 0xC0) == 0x80;
}

// Number of bytes a sequence starting with this byte has, 0 when it cannot start one.
size_t SequenceLength(unsigned char uiByte)
{
    if (uiByte < 0x80)
        return 1;
    if ((uiByte & 0xE0) == 0xC0)
        return 2;
    if ((uiByte & 0xF0) == 0xE0)
        return 3;
    if ((uiByte & 0xF8) == 0xF0)
        return 4;
    return 0;
}
} // namespace

eDecodeResult Decode(const char* pText, size_t uiLength, size_t& uiConsumed, char32_t& character)
{
    uiConsumed = 0;
    if (uiLength == 0)
        return eDecodeResult::BROKEN_SEQUENCE;
    auto uiFirst = static_cast<unsigned char>(pText[0]);
    size_t uiSequence = SequenceLength(uiFirst);
    // An invalid start byte consumes exactly one byte.
    uiConsumed = 1;
    if (uiSequence == 0)
        return eDecodeResult::INVALID_START;
    static constexpr unsigned char rgMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // The mask keeps the payload bits of the lead byte: E2 82 AC builds 0x2, then 0x82, then
    // 0x20AC.
    char32_t value = uiFirst & rgMask[uiSequence];
    for (size_t i = 1; i < uiSequence; ++i)
    {
        // Input that ends mid-sequence consumes the bytes seen so far.
        if (i >= uiLength)
            return eDecodeResult::BROKEN_SEQUENCE;
        auto uiByte = static_cast<unsigned char>(pText[i]);
        // A non-continuation byte is counted in uiConsumed as well.
        uiConsumed = i + 1;
        if (!IsContinuation(uiByte))
            return eDecodeResult::BROKEN_SEQUENCE;
        value = (value << 6) | (uiByte & 0x3F);
    }
    character = value;
    return eDecodeResult::OK;
}

void Append(std::string& strOut, char32_t character)
{
    // Surrogate halves and values above 0x10FFFF cannot be encoded.
    if ((character >= 0xD800 && character <= 0xDFFF) || character > 0x10FFFF)
        character = REPLACEMENT_CHARACTER;
    if (character < 0x80)
    {
        strOut += static_cast<char>(character);
        return;
    }
    if (character < 0x800)
    {
        strOut += static_cast<char>(0xC0 | (character >> 6));
        strOut += static_cast<char>(0x80 | (character & 0x3F));
        return;
    }
    if (character < 0x10000)
    {
        strOut += static_cast<char>(0xE0 | (character >> 12));
        strOut += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        strOut += static_cast<char>(0x80 | (character & 0x3F));
        return;
    }
    // Four bytes cover 0x10000 through 0x10FFFF.
    strOut += static_cast<char>(0xF0 | (character >> 18));
    strOut += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
    strOut += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    strOut += static_cast<char>(0x80 | (character & 0x3F));
}

} // namespace Orvane3D::UTF8
