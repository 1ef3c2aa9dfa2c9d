#include "Engine/Error.h"
#include "Engine/MemoryStream.h"
#include "Engine/NativeState.h"
#include "Engine/ObjectValue.h"
#include "Engine/OrvaneArguments.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Reflection.h"
#include "Engine/ScriptStream.h"
#include "Engine/Scripting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

using namespace Orvane3D;

namespace
{

constexpr float EPSILON = 1e-5f;

class BuiltinClassesTest : public ::testing::Test
{
protected:
    void SetUp() override { m_Scripting.RegisterFunctions(); }

    ReflectedNamespace* Global() { return m_Scripting.GetGlobal(); }

    // Calls a member (or, with a null class, a global function) with the arguments; the first result goes to
    // m_Result.
    bool Call(ReflectedClass* pClass, const char* szName, CBaseObject* pThis, CArgumentArray& arguments)
    {
        ReflectedFunction* pFunction = pClass != nullptr ? pClass->GetFunction(szName) : Global()->GetFunction(szName);
        EXPECT_NE(pFunction, nullptr) << szName;
        return Run(pFunction->GetFunction(), pFunction->GetUser(), pThis, arguments);
    }

    bool Run(const ScriptFunction& function, void* pUser, CBaseObject* pThis, CArgumentArray& arguments)
    {
        m_Result.Clear();
        CNativeState state(&m_Scripting, nullptr, &arguments);
        state.SetThis(pThis);
        bool bResult = function.Call(&state, static_cast<int>(arguments.GetArrayCount()), pUser);
        state.m_RVal.Move(&m_Result);
        return bResult;
    }

    bool CallNumbers(ReflectedClass* pClass, const char* szName, CBaseObject* pThis, std::initializer_list<float> args)
    {
        CArgumentArray arguments;
        for (float f : args)
            arguments.AddNumber(f);
        return Call(pClass, szName, pThis, arguments);
    }

    bool CallVector(ReflectedClass* pClass, const char* szName, CBaseObject* pThis, const CVector3D& vector,
                    std::initializer_list<float> extra = {})
    {
        CArgumentArray arguments;
        arguments.AddVector3D(vector);
        for (float f : extra)
            arguments.AddNumber(f);
        return Call(pClass, szName, pThis, arguments);
    }

    Strong<CBaseObject> Construct(ReflectedClass* pClass, std::initializer_list<float> args = {})
    {
        CArgumentArray arguments;
        for (float f : args)
            arguments.AddNumber(f);
        return Strong<CBaseObject>(Reflection::Construct(&m_Scripting, pClass, &arguments));
    }

    CVector3D ResultVector3D()
    {
        CVector3D vector;
        EXPECT_TRUE(m_Result.GetAt(0) != nullptr && m_Result.GetAt(0)->IsVector3D());
        if (m_Result.GetAt(0) != nullptr)
            m_Result.GetAt(0)->ToVector3D(vector);
        return vector;
    }

    float ResultNumber()
    {
        float fValue = NAN;
        if (m_Result.GetAt(0) != nullptr && m_Result.GetAt(0)->IsNumber())
            m_Result.GetAt(0)->ToNumber(fValue);
        return fValue;
    }

    static void ExpectNear(const CVector3D& actual, const CVector3D& expected)
    {
        EXPECT_NEAR(actual.x, expected.x, EPSILON);
        EXPECT_NEAR(actual.y, expected.y, EPSILON);
        EXPECT_NEAR(actual.z, expected.z, EPSILON);
    }

    CScripting m_Scripting;
    CReturnValue m_Result;
};

TEST_F(BuiltinClassesTest, ToColourPacksAlphaRedGreenBlue)
{
    struct SCase
    {
        std::initializer_list<float> m_Arguments;
        int32_t m_iExpected;
    };
    const SCase rgCases[] = {
        {{255, 0, 0}, -65536},
        {{0, 0, 255, 0}, 255},
        {{1, 2, 3, 128}, static_cast<int32_t>(0x80010203u)},
    };
    for (const SCase& testCase : rgCases)
    {
        ASSERT_TRUE(CallNumbers(nullptr, "toColour", nullptr, testCase.m_Arguments));
        int32_t iColour = 0;
        m_Result.GetAt(0)->ToNumber(iColour);
        EXPECT_EQ(iColour, testCase.m_iExpected);
    }
    EXPECT_FALSE(CallNumbers(nullptr, "toColour", nullptr, {1, 2}));
    EXPECT_STREQ(g_szError, "Expected integer for argument 3");
}

TEST_F(BuiltinClassesTest, InPolyCountsCrossings)
{
    auto inPoly = [&](CVector2D point, std::initializer_list<CVector2D> polygon)
    {
        CArgumentArray arguments;
        arguments.AddVector2D(point);
        for (const CVector2D& corner : polygon)
            arguments.AddVector2D(corner);
        EXPECT_TRUE(Call(nullptr, "inPoly", nullptr, arguments));
        return m_Result.GetAt(0)->ToBoolean();
    };
    std::initializer_list<CVector2D> square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    EXPECT_TRUE(inPoly({1, 1}, square));
    EXPECT_FALSE(inPoly({3, 1}, square));
    EXPECT_FALSE(inPoly({1, 3}, square));
    EXPECT_TRUE(inPoly({1.5f, 0.5f}, {{0, 0}, {2, 0}, {2, 2}}));
    EXPECT_FALSE(inPoly({0.5f, 1.5f}, {{0, 0}, {2, 0}, {2, 2}}));
    EXPECT_FALSE(inPoly({1, 1}, {}));

    CArgumentArray tooMany;
    for (int i = 0; i < 130; ++i)
        tooMany.AddVector2D({static_cast<float>(i), 0.0f});
    EXPECT_FALSE(Call(nullptr, "inPoly", nullptr, tooMany));
    EXPECT_STREQ(g_szError, "Too many points");
}

TEST_F(BuiltinClassesTest, VectorConstructionPropertiesAndToString)
{
    Strong<CBaseObject> pZero = Construct(Global()->GetVec3Class());
    EXPECT_EQ(static_cast<CObjectValue<CVector3D>*>(pZero.Get())->m_Value, CVector3D{});
    Strong<CBaseObject> pVector = Construct(Global()->GetVec3Class(), {1, 2});
    EXPECT_EQ(static_cast<CObjectValue<CVector3D>*>(pVector.Get())->m_Value, (CVector3D{1, 2, 0}));

    ReflectedClass* pVec3 = Global()->GetVec3Class();
    ReflectedProperty* pZ = pVec3->GetProperty("z");
    CArgumentArray value;
    value.AddNumber(5.5f);
    ASSERT_TRUE(Run(pZ->GetSetter(), pZ->GetUser(), pVector, value));
    CArgumentArray none;
    ASSERT_TRUE(Run(pZ->GetGetter(), pZ->GetUser(), pVector, none));
    EXPECT_FLOAT_EQ(ResultNumber(), 5.5f);

    ReflectedProperty* pLength = pVec3->GetProperty("length");
    EXPECT_TRUE(pLength->IsReadOnly());
    ASSERT_TRUE(Run(pLength->GetGetter(), pLength->GetUser(), pVector, none));
    EXPECT_NEAR(ResultNumber(), std::sqrt(1.0f + 4.0f + 30.25f), EPSILON);

    ASSERT_TRUE(Run(pVec3->GetToString().m_Function, nullptr, pVector, none));
    EXPECT_STREQ(m_Result.GetAt(0)->ToString(), "X: 1.000 Y: 2.000 Z: 5.500");
    static_cast<CObjectValue<CVector3D>*>(pVector.Get())->m_Value = {3e38f, 3e38f, 3e38f};
    EXPECT_FALSE(Run(pVec3->GetToString().m_Function, nullptr, pVector, none));
    EXPECT_STREQ(g_szError, "Unable to generate the string");

    Strong<CBaseObject> pVec2 = Construct(Global()->GetVec2Class(), {3, 4});
    ASSERT_TRUE(Run(Global()->GetVec2Class()->GetToString().m_Function, nullptr, pVec2, none));
    EXPECT_STREQ(m_Result.GetAt(0)->ToString(), "X: 3.000 Y: 4.000");
    EXPECT_FALSE(CallNumbers(pVec3, "normalise", pVec2, {}));
    EXPECT_STREQ(g_szError, "Vec3 expected for 'this'");
}

TEST_F(BuiltinClassesTest, Vec3Maths)
{
    ReflectedClass* pVec3 = Global()->GetVec3Class();
    Strong<CBaseObject> pA = Construct(pVec3, {1, 0, 0});
    CVector3D b{0, 1, 0};

    ASSERT_TRUE(CallVector(pVec3, "crossProduct", pA, b));
    ExpectNear(ResultVector3D(), {0, 0, 1});
    ASSERT_TRUE(CallVector(pVec3, "dotProduct", pA, {2, 3, 4}));
    EXPECT_FLOAT_EQ(ResultNumber(), 2.0f);
    ASSERT_TRUE(CallVector(pVec3, "absDotProduct", pA, {-2, 3, 4}));
    EXPECT_FLOAT_EQ(ResultNumber(), 2.0f);
    ASSERT_TRUE(CallVector(pVec3, "distance", pA, {4, 4, 0}));
    EXPECT_FLOAT_EQ(ResultNumber(), 5.0f);
    ASSERT_TRUE(CallVector(pVec3, "squaredDistance", pA, {4, 4, 0}));
    EXPECT_FLOAT_EQ(ResultNumber(), 25.0f);
    ASSERT_TRUE(CallVector(pVec3, "midPoint", pA, {3, 2, 2}));
    ExpectNear(ResultVector3D(), {2, 1, 1});

    // interpolate clamps t to [-1, 1], extrapolate does not.
    ASSERT_TRUE(CallVector(pVec3, "interpolate", pA, {3, 0, 0}, {2}));
    ExpectNear(ResultVector3D(), {3, 0, 0});
    ASSERT_TRUE(CallVector(pVec3, "interpolate", pA, {3, 0, 0}, {-2}));
    ExpectNear(ResultVector3D(), {-1, 0, 0});
    ASSERT_TRUE(CallVector(pVec3, "extrapolate", pA, {3, 0, 0}, {2}));
    ExpectNear(ResultVector3D(), {5, 0, 0});
    ASSERT_TRUE(CallVector(pVec3, "sphericalInterpolate", pA, b, {0.5f}));
    ExpectNear(ResultVector3D(), {std::sqrt(0.5f), std::sqrt(0.5f), 0});

    ASSERT_TRUE(CallNumbers(pVec3, "addPolar", pA, {2, static_cast<float>(M_PI / 2)}));
    ExpectNear(ResultVector3D(), {1, 2, 0});
    ASSERT_TRUE(CallNumbers(pVec3, "addSpherical", pA, {2, 0, 0}));
    ExpectNear(ResultVector3D(), {1, 0, 2});

    Strong<CBaseObject> pC = Construct(pVec3, {0, 3, 4});
    ASSERT_TRUE(CallNumbers(pVec3, "cartesianToSpherical", pC, {}));
    ExpectNear(ResultVector3D(), {5, std::acos(0.8f), static_cast<float>(M_PI / 2)});
    ASSERT_TRUE(CallNumbers(pVec3, "cartesianToPolar", pC, {}));
    ExpectNear(ResultVector3D(), {3, static_cast<float>(M_PI / 2), 4});

    // The only members that change 'this': normalise and the setters.
    ASSERT_TRUE(CallNumbers(pVec3, "normalise", pC, {}));
    EXPECT_FLOAT_EQ(ResultNumber(), 5.0f);
    ExpectNear(static_cast<CObjectValue<CVector3D>*>(pC.Get())->m_Value, {0, 0.6f, 0.8f});
    Strong<CBaseObject> pZero = Construct(pVec3);
    ASSERT_TRUE(CallNumbers(pVec3, "normalise", pZero, {}));
    EXPECT_FLOAT_EQ(ResultNumber(), 0.0f);
    EXPECT_EQ(static_cast<CObjectValue<CVector3D>*>(pZero.Get())->m_Value, CVector3D{});
    EXPECT_EQ(static_cast<CObjectValue<CVector3D>*>(pA.Get())->m_Value, (CVector3D{1, 0, 0}));
}

TEST_F(BuiltinClassesTest, Vec2Maths)
{
    ReflectedClass* pVec2 = Global()->GetVec2Class();
    Strong<CBaseObject> pA = Construct(pVec2, {3, 4});
    CArgumentArray none;
    ASSERT_TRUE(Call(pVec2, "cartesianToPolar", pA, none));
    CVector2D polar;
    m_Result.GetAt(0)->ToVector2D(polar);
    EXPECT_FLOAT_EQ(polar.x, 5.0f);
    EXPECT_FLOAT_EQ(polar.y, std::atan2(4.0f, 3.0f));

    CArgumentArray arguments;
    arguments.AddVector2D({5, 4});
    arguments.AddNumber(0.5f);
    ASSERT_TRUE(Call(pVec2, "interpolate", pA, arguments));
    CVector2D middle;
    m_Result.GetAt(0)->ToVector2D(middle);
    EXPECT_EQ(middle, (CVector2D{4, 4}));
}

TEST_F(BuiltinClassesTest, MatrixTransformsInverseAndIndexChecks)
{
    ReflectedClass* pMatrixClass = Global()->GetMatrix4x4Class();
    Strong<CBaseObject> pMatrix = Construct(pMatrixClass);
    auto& matrix = static_cast<CObjectValue<CMatrix4x4>*>(pMatrix.Get())->m_Value;
    EXPECT_EQ(matrix.m[0][0], 1.0f);
    EXPECT_EQ(matrix.m[3][3], 1.0f);
    EXPECT_EQ(matrix.m[0][1], 0.0f);

    ASSERT_TRUE(CallNumbers(pMatrixClass, "setRotateZ", pMatrix, {static_cast<float>(M_PI / 2)}));
    ASSERT_TRUE(CallVector(pMatrixClass, "transformCoordinate", pMatrix, {1, 0, 0}));
    ExpectNear(ResultVector3D(), {0, 1, 0});

    ASSERT_TRUE(CallVector(pMatrixClass, "setTranslate", pMatrix, {1, 2, 3}));
    ASSERT_TRUE(CallVector(pMatrixClass, "transformCoordinate", pMatrix, {1, 1, 1}));
    ExpectNear(ResultVector3D(), {2, 3, 4});
    ASSERT_TRUE(CallNumbers(pMatrixClass, "getVector3", pMatrix, {3}));
    ExpectNear(ResultVector3D(), {1, 2, 3});

    // The inverse of a translation moves back; a singular matrix gives null.
    CArgumentArray source;
    source.AddMatrix4x4(matrix);
    Strong<CBaseObject> pInverse = Construct(pMatrixClass);
    ASSERT_TRUE(Call(pMatrixClass, "setInverse", pInverse, source));
    EXPECT_TRUE(m_Result.GetArrayCount() == 0);
    ASSERT_TRUE(CallVector(pMatrixClass, "transformCoordinate", pInverse, {2, 3, 4}));
    ExpectNear(ResultVector3D(), {1, 1, 1});
    CArgumentArray singular;
    singular.AddMatrix4x4(CMatrix4x4{});
    ASSERT_TRUE(Call(pMatrixClass, "setInverse", pInverse, singular));
    ASSERT_EQ(m_Result.GetArrayCount(), 1u);
    EXPECT_TRUE(m_Result.GetAt(0)->IsNull());

    // Scale then translate, in row-vector order.
    CMatrix4x4 scale{};
    scale.m[0][0] = scale.m[1][1] = scale.m[2][2] = 2.0f;
    scale.m[3][3] = 1.0f;
    CArgumentArray factors;
    factors.AddMatrix4x4(scale);
    factors.AddMatrix4x4(matrix);
    ASSERT_TRUE(Call(pMatrixClass, "setMultiply", pInverse, factors));
    ASSERT_TRUE(CallVector(pMatrixClass, "transformCoordinate", pInverse, {1, 1, 1}));
    ExpectNear(ResultVector3D(), {3, 4, 5});

    ASSERT_TRUE(CallNumbers(pMatrixClass, "setElement", pMatrix, {5, 7}));
    ASSERT_TRUE(CallNumbers(pMatrixClass, "getElement", pMatrix, {5}));
    EXPECT_FLOAT_EQ(ResultNumber(), 7.0f);
    ReflectedProperty* pM22 = pMatrixClass->GetProperty("m22");
    CArgumentArray none;
    ASSERT_TRUE(Run(pM22->GetGetter(), pM22->GetUser(), pMatrix, none));
    EXPECT_FLOAT_EQ(ResultNumber(), 7.0f);
    for (float fIndex : {16.0f, -1.0f})
    {
        EXPECT_FALSE(CallNumbers(pMatrixClass, "getElement", pMatrix, {fIndex}));
        EXPECT_STREQ(g_szError, "invalid index");
    }
    EXPECT_FALSE(CallNumbers(pMatrixClass, "getVector3", pMatrix, {4}));
    EXPECT_STREQ(g_szError, "invalid index");
}

TEST_F(BuiltinClassesTest, StreamReadsWritesAndClosedMessages)
{
    ReflectedClass* pStreamClass = Global()->GetStreamClass();
    Strong<CMemoryStream> pMemory(new CMemoryStream(64, true, true));
    Strong<CScriptStream> pStream(new CScriptStream(pMemory));
    pStream->m_pClass = pStreamClass;

    CArgumentArray value;
    value.AddNumber(-2);
    ASSERT_TRUE(Call(pStreamClass, "writeInt16", pStream, value));
    ASSERT_TRUE(Call(pStreamClass, "writeUInt32", pStream, value));
    CArgumentArray text;
    text.AddString("hi");
    ASSERT_TRUE(Call(pStreamClass, "writeString", pStream, text));
    ASSERT_TRUE(Call(pStreamClass, "writeBytes", pStream, text));
    CArgumentArray wrong;
    wrong.AddNumber(1);
    EXPECT_FALSE(Call(pStreamClass, "writeBytes", pStream, wrong));
    EXPECT_STREQ(g_szError, "Expected bytes for argument 1");

    pMemory->Seek(0, SEEK_ORIGIN_BEGIN);
    CArgumentArray none;
    ASSERT_TRUE(Call(pStreamClass, "readInt16", pStream, none));
    EXPECT_FLOAT_EQ(ResultNumber(), -2.0f);
    ASSERT_TRUE(Call(pStreamClass, "readUInt32", pStream, none));
    int64_t llValue = 0;
    m_Result.GetAt(0)->ToNumber(llValue);
    EXPECT_EQ(llValue, 0xFFFFFFFEll);
    ASSERT_TRUE(Call(pStreamClass, "readString", pStream, none));
    EXPECT_STREQ(m_Result.GetAt(0)->ToString(), "hi");
    CArgumentArray two;
    two.AddNumber(2);
    ASSERT_TRUE(Call(pStreamClass, "readBytes", pStream, two));
    size_t uiLength = 0;
    EXPECT_EQ(memcmp(m_Result.GetAt(0)->ToBytes(uiLength), "hi", 2), 0);

    CArgumentArray huge;
    huge.AddNumber(static_cast<long>(1) << 40);
    EXPECT_FALSE(Call(pStreamClass, "readBytes", pStream, huge));
    EXPECT_STREQ(g_szError, "unable to read");

    ReflectedProperty* pPosition = pStreamClass->GetProperty("position");
    ASSERT_TRUE(Run(pPosition->GetGetter(), pPosition->GetUser(), pStream, none));
    EXPECT_FLOAT_EQ(ResultNumber(), 11.0f);

    ASSERT_TRUE(Call(pStreamClass, "close", pStream, none));
    EXPECT_FALSE(Call(pStreamClass, "close", pStream, none));
    EXPECT_STREQ(g_szError, "stream already closed");
    EXPECT_FALSE(Call(pStreamClass, "readInt8", pStream, none));
    EXPECT_STREQ(g_szError, "stream closed");
    EXPECT_FALSE(Run(pPosition->GetGetter(), pPosition->GetUser(), pStream, none));
    EXPECT_STREQ(g_szError, "stream already closed");
}

TEST_F(BuiltinClassesTest, TextReaderReadsLinesAndRefusesUseAfterClose)
{
    const char szText[] = "first\r\nsecond\n";
    Strong<CMemoryStream> pMemory(new CMemoryStream(szText, sizeof(szText) - 1));
    Strong<CScriptStream> pStream(new CScriptStream(pMemory));
    pStream->m_pClass = Global()->GetStreamClass();

    ReflectedClass* pReaderClass = m_Scripting.GetTextReaderClass();
    CArgumentArray streamArgument;
    streamArgument.AddObject(pStream);
    Strong<CBaseObject> pReader(Reflection::Construct(&m_Scripting, pReaderClass, &streamArgument));
    ASSERT_NE(pReader, nullptr);

    CArgumentArray none;
    ASSERT_TRUE(Call(pReaderClass, "readLine", pReader, none));
    EXPECT_STREQ(m_Result.GetAt(0)->ToString(), "first");
    ASSERT_TRUE(Call(pReaderClass, "readCharacter", pReader, none));
    EXPECT_FLOAT_EQ(ResultNumber(), 's');
    ASSERT_TRUE(Call(pReaderClass, "readLine", pReader, none));
    EXPECT_STREQ(m_Result.GetAt(0)->ToString(), "econd");
    ASSERT_TRUE(Call(pReaderClass, "readLine", pReader, none));
    EXPECT_TRUE(m_Result.GetAt(0)->IsNull());

    ASSERT_TRUE(Call(pReaderClass, "close", pReader, none));
    ASSERT_TRUE(Call(pReaderClass, "close", pReader, none));
    EXPECT_FALSE(Call(pReaderClass, "loadText", pReader, none));
    EXPECT_STREQ(g_szError, "TextReader is closed");

    pStream->Close();
    EXPECT_EQ(Reflection::Construct(&m_Scripting, pReaderClass, &streamArgument), nullptr);
    EXPECT_STREQ(g_szError, "Stream closed");
}

} // namespace
