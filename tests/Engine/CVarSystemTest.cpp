/*
 * Tests that CVarSystem stores named string variables whose names match regardless of case, keeps
 * the read-only flag across updates and caps its size at MAX_VARIABLES. It serialises to a 16-bit
 * little-endian count followed by one length-prefixed record per variable. Serialised captures the
 * written bytes and Parse decodes them on its own, so the tests check the wire format rather than
 * a matching reader.
 */
#include "Engine/CVarSystem.h"
#include "Engine/OrvaneReference.h"
#include "Engine/UnlimitedStream.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{

// Writes into a growable stream and copies out exactly GetLength bytes, so the vector holds the
// whole message and nothing more.
std::vector<uint8_t> Serialised(const CVarSystem& system)
{
    Strong<CUnlimitedStream> stream(new CUnlimitedStream());
    EXPECT_TRUE(system.Serialise(stream));
    return std::vector<uint8_t>(stream->GetData(), stream->GetData() + stream->GetLength());
}

// Reads what Serialise wrote, the way a client would, checking each record's length against its contents.
std::map<std::string, std::string> Parse(const std::vector<uint8_t>& bytes)
{
    size_t position = 0;
    // Decodes a variable-length number: seven bits per byte, lowest group first, with the high bit
    // set on every byte but the last. Five bytes cover 32 bits, hence the limit of 35 shifts; for
    // example 0xC8 0x01 gives 0x48 + (1 << 7) = 200.
    auto readLength = [&]()
    {
        uint32_t value = 0;
        for (int shift = 0; shift < 35; shift += 7)
        {
            uint8_t byte = bytes.at(position++);
            value |= uint32_t(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                break;
        }
        return value;
    };
    auto readString = [&]()
    {
        uint32_t length = readLength();
        std::string text(bytes.begin() + position, bytes.begin() + position + length);
        position += length;
        return text;
    };
    std::map<std::string, std::string> result;
    // The count is 16 bits, little-endian; bytes.at throws rather than reading past a short
    // message.
    size_t count = bytes.at(0) | (bytes.at(1) << 8);
    position = 2;
    for (size_t i = 0; i < count; i++)
    {
        // A record's length covers its name and value including their own length prefixes, so it
        // can be checked against the bytes consumed.
        uint32_t recordLength = readLength();
        size_t recordStart = position;
        std::string name = readString();
        result[name] = readString();
        EXPECT_EQ(position - recordStart, recordLength) << name;
    }
    // Every byte must belong to a record; trailing data fails the test.
    EXPECT_EQ(position, bytes.size());
    return result;
}

} // namespace

TEST(CVarSystem, NamesCompareWithoutCaseAndKeepTheirFirstSpelling)
{
    CVarSystem system;
    EXPECT_TRUE(system.Set("Trainers", "1"));
    // A name that differs only in case updates the existing variable instead of adding one, and
    // the stored name keeps the spelling it was created with.
    EXPECT_TRUE(system.Set("trainers", "0"));
    EXPECT_EQ(system.GetCount(), 1u);
    CVar* pVariable = system.Find("TRAINERS");
    ASSERT_NE(pVariable, nullptr);
    EXPECT_EQ(pVariable->GetName(), "Trainers");
    EXPECT_EQ(pVariable->GetValue(), "0");
    // Lookup is by whole name, so a prefix does not match.
    EXPECT_EQ(system.Find("trainer"), nullptr);
    EXPECT_FALSE(system.Set(nullptr, "x"));
    EXPECT_FALSE(system.Set("x", nullptr));
}

TEST(CVarSystem, ReadOnlyFlagSurvivesNewValues)
{
    CVarSystem system;
    system.Set("gamemode", "race");
    system.Find("gamemode")->SetReadOnly(true);
    // A new value under any spelling leaves the flag as it was, while a newly created variable
    // starts writable.
    system.Set("GameMode", "dm");
    EXPECT_TRUE(system.Find("gamemode")->IsReadOnly());
    EXPECT_EQ(system.Find("gamemode")->GetValue(), "dm");

    system.Set("fresh", "1");
    EXPECT_FALSE(system.Find("fresh")->IsReadOnly());
}

TEST(CVarSystem, SerialiseWritesCountAndLengthPrefixedRecords)
{
    CVarSystem system;
    EXPECT_EQ(Serialised(system), (std::vector<uint8_t>{0x00, 0x00}));

    system.Set("a", "");
    // One record: count 1, record length 3 (name prefix 1, the byte 'a', value prefix 0), then
    // those three bytes.
    EXPECT_EQ(Serialised(system), (std::vector<uint8_t>{0x01, 0x00, 0x03, 0x01, 'a', 0x00}));

    // 200 exceeds 127, so this value's length prefix takes two bytes, which the Parse round trip
    // exercises.
    std::string longValue(200, 'v');
    system.Set("Weather", "sunny");
    system.Set("long", longValue.c_str());
    std::map<std::string, std::string> expected = {{"a", ""}, {"Weather", "sunny"}, {"long", longValue}};
    EXPECT_EQ(Parse(Serialised(system)), expected);
}

TEST(CVarSystem, RefusesToGrowBeyondTheWireCount)
{
    CVarSystem system;
    for (size_t i = 0; i < CVarSystem::MAX_VARIABLES; i++)
        ASSERT_TRUE(system.Set(std::to_string(i).c_str(), ""));
    ASSERT_EQ(system.GetCount(), CVarSystem::MAX_VARIABLES);
    // At the cap a new name is refused, but an existing name can still take a new value.
    EXPECT_FALSE(system.Set("one more", "x"));
    EXPECT_TRUE(system.Set("0", "still settable"));
    std::vector<uint8_t> bytes = Serialised(system);
    // When full, the count field reads 0xFFFF, the largest value 16 bits can carry.
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), 0xFFFF);
}
