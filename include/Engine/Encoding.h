/*
 * Text encoding ids: -1 marks an unknown one; known ones start at 1.
 */
#pragma once

namespace Orvane3D
{

enum eEncoding
{
    ENCODING_UNKNOWN = -1,
    ENCODING_UTF8 = 1,
    ENCODING_UTF16 = 2,
    ENCODING_UTF32 = 3,
};

} // namespace Orvane3D
