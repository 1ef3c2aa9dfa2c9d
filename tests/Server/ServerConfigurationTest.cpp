/*
 * Checks how CServerConfiguration reads typed values from an XML chunk, and how ReadSettings fills
 * CServerSettings with database defaults or refuses a bad database location.
 */
#include "Core/ServerConfiguration.h"
#include "Core/ServerSettings.h"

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
    // The long value is 66 characters and is read back cut to 63.
    CServerConfiguration config = Load("<server><a>TRUE</a><b>1</b><c>false</c><d></d><n>  42  </n><x>abc</x>"
                                       "<f>2.5</f><long>0123456789012345678901234567890123456789012345678901234567"
                                       "89012345</long><a>true</a></server>");
    // Only the exact words and digits count, and the first element of a name is the key.
    EXPECT_FALSE(config.GetBoolValue("a", false));
    EXPECT_TRUE(config.GetBoolValue("b", false));
    EXPECT_FALSE(config.GetBoolValue("c", true));
    // An empty element acts as missing for booleans and integers and yields the default, while
    // non-digit text reads as 0 rather than the default.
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

TEST(ServerConfigurationTest, DatabaseSettingsHaveDefaultsAndABadLocationStopsTheStart)
{
    CServerSettings defaults;
    // With no settings given, ReadSettings succeeds and fills in the defaults checked below.
    ASSERT_TRUE(Load("<server/>").ReadSettings(defaults));
    EXPECT_EQ(defaults.m_strDatabase, "sqlite:server.db");
    EXPECT_TRUE(defaults.m_bPersistentBans);
    EXPECT_EQ(defaults.m_DatabaseLimits.m_uiTimeoutMs, 5000u);
    EXPECT_EQ(defaults.m_DatabaseLimits.m_ullMaxRows, 100000u);

    CServerSettings set;
    ASSERT_TRUE(
        Load("<server><database>postgresql://game@database.example.internal:5432/fleet?connect_timeout=5</database>"
             "<persistentbans>false</persistentbans><dbtimeout>250</dbtimeout><dbmaxrows>0</dbmaxrows></server>")
            .ReadSettings(set));
    // Longer than the 63 characters most texts are cut to.
    EXPECT_EQ(set.m_strDatabase, "postgresql://game@database.example.internal:5432/fleet?connect_timeout=5");
    EXPECT_FALSE(set.m_bPersistentBans);
    EXPECT_EQ(set.m_DatabaseLimits.m_uiTimeoutMs, 250u);
    // A row limit of 0 is kept as 0 rather than replaced by the default.
    EXPECT_EQ(set.m_DatabaseLimits.m_ullMaxRows, 0u);

    CServerSettings bad;
    // A bare file name as the database location makes ReadSettings return false.
    EXPECT_FALSE(Load("<server><database>server.db</database></server>").ReadSettings(bad));
}
