#include "Core/ServerConfiguration.h"

#include <gtest/gtest.h>

using namespace Orvane3D;

namespace
{
CServerConfiguration Load(const char* szXml)
{
    return CServerConfiguration(CElementChunk::LoadXml(szXml));
}
} // namespace

TEST(ServerConfigurationTest, ValuesFollowTheirReadingRules)
{
    CServerConfiguration config = Load("<server><a>TRUE</a><b>1</b><c>false</c><d></d><n>  42  </n><x>abc</x>"
                                       "<f>2.5</f><long>0123456789012345678901234567890123456789012345678901234567"
                                       "89012345</long><a>true</a></server>");
    // Only the exact words and digits count, and the first element of a name is the key.
    EXPECT_FALSE(config.GetBoolValue("a", false));
    EXPECT_TRUE(config.GetBoolValue("b", false));
    EXPECT_FALSE(config.GetBoolValue("c", true));
    EXPECT_TRUE(config.GetBoolValue("d", true));
    EXPECT_TRUE(config.GetBoolValue("missing", true));
    EXPECT_EQ(config.GetIntValue("n", 7), 42);
    EXPECT_EQ(config.GetIntValue("x", 7), 0);
    EXPECT_EQ(config.GetIntValue("d", 7), 7);
    EXPECT_EQ(config.GetIntValue("missing", 7), 7);
    EXPECT_FLOAT_EQ(config.GetFloatValue("f", 1.0f), 2.5f);
    EXPECT_EQ(config.GetTextValue("long", "").size(), 63u);
    EXPECT_EQ(config.GetTextValue("missing", "dflt"), "dflt");
}
