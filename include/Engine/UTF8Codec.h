#pragma once

#include <cstddef>
#include <string>

namespace Orvane3D::UTF8
{

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

enum class eDecodeResult
{
    OK,
    // The first byte cannot start a sequence (a stray continuation byte or 0xF8 and above).
    INVALID_START,
    // A continuation byte is missing or the text ends inside the sequence.
    BROKEN_SEQUENCE,
};

// Decodes one sequence at pText[0..uiLength). uiConsumed is at least 1 whenever uiLength > 0: a broken sequence
// consumes its offending byte (the one that is not a continuation), a bad start byte consumes itself.
eDecodeResult Decode(const char* pText, size_t uiLength, size_t& uiConsumed, char32_t& character);

// Appends the UTF-8 form of a code point; surrogates and values above U+10FFFF become U+FFFD.
void Append(std::string& strOut, char32_t character);

} // namespace Orvane3D::UTF8
