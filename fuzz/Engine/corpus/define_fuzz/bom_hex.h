// bom
#pragma once
#include <inttypes.h>
/* block
 comment */
enum eFlags : unsigned int
{
    FLAG_A = 0x8000,
    FLAG_B = 0xFFFFFFFF,
    // The leading zero makes this octal, so it is fifteen.
    FLAG_C = 017,
    FLAG_D = -3,
    FLAG_E = FLAG_A,
};
