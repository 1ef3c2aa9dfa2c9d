/*
 * Pins CRC32Hash to standard CRC-32 check values and shows that CRC32HashLowerCase hashes text as
 * if it were lowercase.
 */
#include "Engine/CRC32.h"

#include <gtest/gtest.h>

using namespace Orvane3D;

TEST(CRC32Test, KnownValuesAndCaseFolding)
{
    EXPECT_EQ(CRC32Hash(""), 0x00000000u);
    EXPECT_EQ(CRC32Hash("123456789"), 0xCBF43926u);
    EXPECT_EQ(CRC32Hash("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    EXPECT_EQ(CRC32HashLowerCase("START"), CRC32Hash("start"));
    EXPECT_NE(CRC32Hash("START"), CRC32Hash("start"));
}
