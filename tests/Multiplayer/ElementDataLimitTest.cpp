/*
 * Checks that an element refuses any data value that would make its create record too large,
 * leaving its stored data, create record and sent packets as they were.
 */
#include "Engine/ArgumentString.h"
#include "Multiplayer/NetObjectTestSupport.h"

#include <gtest/gtest.h>

using namespace Orvane3D;
using namespace Orvane3D::Testing;

namespace
{
class ElementDataLimitTest : public ::testing::Test, public NetObjectFixture
{
};

// Builds a string argument of uLength 'd' characters, so a test can choose how many bytes a value
// adds to the create record.
Strong<CArgumentString> Text(size_t uLength)
{
    auto pText = Strong<CArgumentString>::Adopt(new CArgumentString());
    pText->SetString(std::string(uLength, 'd'));
    return pText;
}
} // namespace

TEST_F(ElementDataLimitTest, DataThatWouldOverflowTheCreateRecordIsRefusedWhenSet)
{
    CTestElement* pElement = AddElement();
    ASSERT_TRUE(pElement->SetData("small", Text(1000), true));
    // Packets sent so far, so the refused calls can be shown to send nothing.
    size_t uSent = m_Sender.m_Sent.size();

    EXPECT_FALSE(pElement->SetData("huge", Text(70000), true));
    EXPECT_EQ(pElement->GetData().Get("huge"), nullptr);
    EXPECT_EQ(m_Sender.m_Sent.size(), uSent) << "nothing announced for refused data";

    // Replacing an existing value with one too large keeps the old value.
    EXPECT_FALSE(pElement->SetData("small", Text(70000), true));
    ASSERT_NE(pElement->GetData().Get("small"), nullptr);
    // Only the 1000-character value remains, so the record stays under 2000 bytes.
    EXPECT_LT(pElement->GetCreateRecordSize(), 2000u);
}
