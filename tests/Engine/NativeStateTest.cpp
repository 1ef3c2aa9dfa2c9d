/*
 * Checks CNativeState, the per-call view a native function gets of its arguments, its 'this' and
 * its return values. The Check accessors read the argument at a zero-based index and either fill
 * an output or fail. On failure they report "Expected <kind> for argument <n>" with a one-based n
 * and set both m_bHasError and g_szError. The fixture builds the state over m_Arguments, so each
 * test adds arguments first and then calls accessors. ExpectFailure clears the error state before
 * each failing check, so a leftover message cannot satisfy it.
 */
#include "Engine/NativeState.h"
#include "Engine/Error.h"
#include "Engine/Function.h"
#include "Engine/MemoryStream.h"
#include "Engine/OrvaneArguments.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/ScriptStream.h"
#include "Engine/Scripting.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Orvane3D;

namespace
{

class NativeStateTest : public ::testing::Test
{
protected:
    // m_State is declared after m_Scripting and m_Arguments, so both exist when the initializer
    // passes their addresses; RegisterFunctions fills the scripting registry before any test body
    // runs.
    NativeStateTest() : m_State(&m_Scripting, nullptr, &m_Arguments) { m_Scripting.RegisterFunctions(); }

    // Runs one accessor and reports whether it failed with exactly the given message.
    void ExpectFailure(const std::function<bool()>& check, const char* szMessage)
    {
        // Clearing both first means the assertions see only what this check set.
        g_szError[0] = '\0';
        m_State.m_bHasError = false;
        EXPECT_FALSE(check());
        EXPECT_TRUE(m_State.m_bHasError);
        EXPECT_STREQ(g_szError, szMessage);
    }

    CScripting m_Scripting;
    CArgumentArray m_Arguments;
    CNativeState m_State;
};

TEST_F(NativeStateTest, AccessorsAcceptTheirKinds)
{
    m_Arguments.AddBoolean(true);
    m_Arguments.AddNumber(2.9);
    m_Arguments.AddString("ab");
    // 2^40 does not fit in 32 bits, so this argument exercises the 64-bit path.
    m_Arguments.AddNumber(static_cast<long>(1) << 40);
    bool bValue = false;
    int32_t iValue = 0;
    float fValue = 0.0f;
    int64_t llValue = 0;
    size_t uiLength = 0;
    EXPECT_TRUE(m_State.CheckBoolean(0, bValue));
    EXPECT_TRUE(bValue);
    EXPECT_TRUE(m_State.CheckNumber(1, iValue));
    // 2.9 read as an integer is truncated to 2.
    EXPECT_EQ(iValue, 2);
    EXPECT_TRUE(m_State.CheckNumber(1, fValue));
    EXPECT_FLOAT_EQ(fValue, 2.9f);
    EXPECT_STREQ(m_State.CheckString(2, &uiLength), "ab");
    // The string's length comes back through the optional pointer.
    EXPECT_EQ(uiLength, 2u);
    EXPECT_TRUE(m_State.CheckNumber(3, llValue));
    EXPECT_EQ(llValue, int64_t{1} << 40);
    EXPECT_FALSE(m_State.IsNull(0));
    // A missing index reads as null rather than failing, and GetArgument gives nullptr for it; the
    // last check shows that no error flag was set.
    EXPECT_TRUE(m_State.IsNull(9));
    EXPECT_EQ(m_State.GetArgument(9), nullptr);
    EXPECT_FALSE(m_State.m_bHasError);
}

TEST_F(NativeStateTest, WrongOrMissingArgumentsReportTheExpectedWordAndOneBasedIndex)
{
    m_Arguments.AddNumber(1);
    m_Arguments.AddString("x");
    bool bValue = false;
    int32_t iValue = 0;
    uint8_t ucValue = 0;
    double dValue = 0.0;
    size_t uiLength = 0;
    CVector2D vector2;
    CVector3D vector3;
    CMatrix4x4 matrix;
    CBaseObject* pObject = nullptr;
    ExpectFailure([&] { return m_State.CheckBoolean(0, bValue); }, "Expected boolean for argument 1");
    ExpectFailure([&] { return m_State.CheckNumber(1, iValue); }, "Expected integer for argument 2");
    // Index 5 is past the two arguments, so a missing argument fails just like a wrong one, and an
    // 8-bit output still asks for an integer.
    ExpectFailure([&] { return m_State.CheckNumber(5, ucValue); }, "Expected integer for argument 6");
    // The word is "number" for floating outputs and "integer" for integral ones.
    ExpectFailure([&] { return m_State.CheckNumber(1, dValue); }, "Expected number for argument 2");
    ExpectFailure([&] { return m_State.CheckString(0) != nullptr; }, "Expected string for argument 1");
    ExpectFailure([&] { return m_State.CheckBytes(1, uiLength) != nullptr; }, "Expected bytes for argument 2");
    ExpectFailure([&] { return m_State.CheckVector2D(0, vector2); }, "Expected Vector2D for argument 1");
    ExpectFailure([&] { return m_State.CheckVector3D(1, vector3); }, "Expected Vector3D for argument 2");
    ExpectFailure([&] { return m_State.CheckMatrix4x4(0, matrix); }, "Expected Matrix4x4 for argument 1");
    ExpectFailure([&] { return m_State.CheckFunction(0) != nullptr; }, "Expected Function for argument 1");
    ExpectFailure([&] { return m_State.CheckReferenceable(1) != nullptr; }, "Expected Instance for argument 2");
    // CheckClass names the class it wanted in the message, here the function class.
    ExpectFailure([&] { return m_State.CheckClass(m_Scripting.GetFunctionClass(), 0, false, &pObject); },
                  "Expected Function for argument 1");
    ExpectFailure([&] { return m_State.CheckStream(0) != nullptr; }, "Expected Stream for argument 1");
}

TEST_F(NativeStateTest, VectorsAcceptArraysOfExactlyTheirSize)
{
    // Once added, each array is owned by m_Arguments.
    auto* pThree = new CArgumentArray();
    pThree->AddNumber(1);
    pThree->AddNumber(2.0f);
    // Integer, float and double elements all convert to the vector's float components.
    pThree->AddNumber(3.5);
    m_Arguments.AddAndOwn(pThree);
    auto* pTwo = new CArgumentArray();
    pTwo->AddNumber(1);
    pTwo->AddNumber(2);
    m_Arguments.AddAndOwn(pTwo);
    auto* pText = new CArgumentArray();
    pText->AddString("1");
    pText->AddNumber(2);
    m_Arguments.AddAndOwn(pText);

    CVector3D vector3;
    EXPECT_TRUE(m_State.CheckVector3D(0, vector3));
    EXPECT_EQ(vector3, (CVector3D{1.0f, 2.0f, 3.5f}));
    // The size must match exactly: two elements do not make a Vector3D, and three do not make a
    // Vector2D.
    ExpectFailure([&] { return m_State.CheckVector3D(1, vector3); }, "Expected Vector3D for argument 2");
    CVector2D vector2;
    EXPECT_TRUE(m_State.CheckVector2D(1, vector2));
    EXPECT_EQ(vector2, (CVector2D{1.0f, 2.0f}));
    ExpectFailure([&] { return m_State.CheckVector2D(0, vector2); }, "Expected Vector2D for argument 1");
    // One string element fails the whole vector.
    ExpectFailure([&] { return m_State.CheckVector2D(2, vector2); }, "Expected Vector2D for argument 3");
}

TEST_F(NativeStateTest, CheckClassFollowsBasesAndNullability)
{
    ReflectedNamespace* pGlobal = m_Scripting.GetGlobal();
    ReflectedClass* pBase = pGlobal->NewClass("Element");
    // Vehicle derives from Element.
    ReflectedClass* pDerived = pGlobal->NewClass("Vehicle", pBase);
    Strong<CBaseObject> pVehicle(new CBaseObject());
    pVehicle->m_pClass = pDerived;
    m_Arguments.AddObject(pVehicle);
    m_Arguments.AddUndefined();

    CBaseObject* pObject = nullptr;
    // An instance of a derived class passes a check for its base class.
    EXPECT_TRUE(m_State.CheckClass(pBase, 0, false, &pObject));
    EXPECT_EQ(pObject, pVehicle.Get());
    // With nullable set, an undefined argument is accepted and the output is set to null.
    EXPECT_TRUE(m_State.CheckClass(pBase, 1, true, &pObject));
    EXPECT_EQ(pObject, nullptr);
    ExpectFailure([&] { return m_State.CheckClass(pBase, 1, false, &pObject); }, "Expected Element for argument 2");
    ReflectedClass* pOther = pGlobal->NewClass("Blip", pBase);
    // A sibling class that shares the same base is rejected and named in the message.
    ExpectFailure([&] { return m_State.CheckClass(pOther, 0, false, &pObject); }, "Expected Blip for argument 1");
    EXPECT_EQ(m_State.CheckReferenceable(0), pVehicle.Get());
}

TEST_F(NativeStateTest, ThisIsCheckedAgainstTheClassChain)
{
    ReflectedNamespace* pGlobal = m_Scripting.GetGlobal();
    ReflectedClass* pBase = pGlobal->NewClass("Element");
    ReflectedClass* pDerived = pGlobal->NewClass("Vehicle", pBase);
    CBaseObject* pThis = nullptr;
    // With no instance set, 'this' fails even when any class would do.
    ExpectFailure([&] { return m_State.GetThis(nullptr, &pThis); }, "'this' is null");

    Strong<CBaseObject> pElement(new CBaseObject());
    pElement->m_pClass = pBase;
    m_State.SetThis(pElement);
    EXPECT_TRUE(m_State.GetThis(pBase, &pThis));
    // The message for 'this' puts the class name first, unlike the argument checks.
    ExpectFailure([&] { return m_State.GetThis(pDerived, &pThis); }, "Vehicle expected for 'this'");

    // 'this' is weak: an instance that dies during the call reads as null.
    pElement = nullptr;
    ExpectFailure([&] { return m_State.GetThis(nullptr, &pThis); }, "'this' is null");
}

TEST_F(NativeStateTest, StreamsAreReturnedAsScriptObjectsAndClosedOnesRefused)
{
    Strong<CMemoryStream> pStream(new CMemoryStream(16, true, true));
    // Wraps the stream in a script object of the global stream class; ToStream gets the stream
    // back from it.
    m_State.ReturnStream(pStream);
    CArgument* pResult = m_State.m_RVal.GetAt(0);
    ASSERT_TRUE(pResult->IsObject());
    EXPECT_EQ(pResult->ToObject()->GetReflectedClass(), m_Scripting.GetGlobal()->GetStreamClass());
    EXPECT_EQ(pResult->ToStream(), pStream.Get());

    m_Arguments.Add(pResult);
    EXPECT_EQ(m_State.CheckStream(0), pStream.Get());
    // Closing through the script wrapper makes later stream checks fail.
    static_cast<CScriptStream*>(pResult->ToObject())->Close();
    ExpectFailure([&] { return m_State.CheckStream(0) != nullptr; }, "Stream closed");
}

TEST_F(NativeStateTest, ErrorFormatsAndMarksTheCall)
{
    // Error returns false so that a native function can return it directly.
    EXPECT_FALSE(m_State.Error("bad %s %d", "thing", 3));
    EXPECT_TRUE(m_State.m_bHasError);
    EXPECT_STREQ(g_szError, "bad thing 3");
    std::string strLong(5000, 'x');
    m_State.Error("%s", strLong.c_str());
    // Text beyond the buffer is cut to its size minus one, which leaves room for the terminator.
    EXPECT_EQ(strlen(g_szError), sizeof(g_szError) - 1);
}

} // namespace
