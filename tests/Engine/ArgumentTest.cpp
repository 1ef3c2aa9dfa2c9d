#include "Engine/MemoryStream.h"
#include "Engine/ObjectValue.h"
#include "Engine/OrvaneArguments.h"
#include "Engine/OrvaneStream.h"
#include "Engine/UnlimitedStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{

using Bytes = std::vector<uint8_t>;

Bytes Encode(const CArgument& value)
{
    Strong<CUnlimitedStream> pStream(new CUnlimitedStream());
    EXPECT_TRUE(value.Write(pStream));
    size_t uiSize = 0;
    EXPECT_TRUE(value.GetSize(uiSize));
    EXPECT_EQ(uiSize, static_cast<size_t>(pStream->GetLength()));
    return Bytes(pStream->GetData(), pStream->GetData() + pStream->GetLength());
}

bool Decode(CArgument& value, const Bytes& rgBytes)
{
    Strong<CMemoryStream> pStream(new CMemoryStream(rgBytes.data(), rgBytes.size()));
    return value.Read(pStream);
}

// Stands in for a script binding's reference kind, which has no clone of its own here.
class CScriptRef : public CArgument
{
public:
    CScriptRef() : CArgument(ARGUMENT_SQREF) {}
};

// Element references as the element manager makes them: an i32 id.
class CTestNetObject : public CArgumentObject
{
public:
    CTestNetObject() : CArgumentObject(ARGUMENT_NETOBJECT, nullptr) {}
    bool Read(Stream* pStream) override { return CBinaryReader(pStream).ReadInt32(&m_iId); }
    bool GetSize(size_t& size) const override
    {
        size = 4;
        return true;
    }
    bool Write(Stream* pStream) const override { return CBinaryWriter(pStream).WriteInt32(m_iId); }

    int32_t m_iId = -1;
};

class CTestContext : public IArgumentContext
{
public:
    CArgument* CreateArgument(unsigned char type) override
    {
        return type == ARGUMENT_NETOBJECT ? new CTestNetObject() : nullptr;
    }
};

class CTestFunction : public CFunction
{
public:
    bool Call(const CArgumentArray&, CReturnValue*) override { return true; }
};

// Builds n arrays nested inside each other.
Bytes NestedArrays(unsigned int uiDepth)
{
    Bytes rgBytes;
    for (unsigned int i = 1; i < uiDepth; ++i)
    {
        rgBytes.push_back(1);
        rgBytes.push_back(ARGUMENT_ARRAY);
    }
    rgBytes.push_back(0);
    return rgBytes;
}

} // namespace

TEST(Argument, ArrayAndMapEncodeToTheProtocolBytes)
{
    CArgumentArray array;
    array.AddNumber(1);
    array.AddString("ab");
    array.AddBoolean(true);
    EXPECT_EQ(Encode(array), (Bytes{0x03, 0x04, 0x01, 0x00, 0x00, 0x00, 0x02, 0x02, 0x61, 0x62, 0x01, 0x01}));

    CArgumentMap map;
    map.Set("x", new CArgumentFloat(1.0f));
    EXPECT_EQ(Encode(map), (Bytes{0x01, 0x05, 0x01, 0x78, 0x00, 0x00, 0x80, 0x3F}));

    CArgumentArray emptyArray;
    CArgumentMap emptyMap;
    EXPECT_EQ(Encode(emptyArray), Bytes{0x00});
    EXPECT_EQ(Encode(emptyMap), Bytes{0x00});
    EXPECT_TRUE(Decode(emptyArray, {0x00}));
    EXPECT_TRUE(Decode(emptyMap, {0x00}));
    EXPECT_EQ(emptyArray.GetArrayCount(), 0u);
}

TEST(Argument, EveryTransferableKindRoundTrips)
{
    CMatrix4x4 matrix;
    for (int i = 0; i < 16; ++i)
        matrix.m[i / 4][i % 4] = static_cast<float>(i) + 0.5f;
    CArgumentArray array;
    array.AddNull();
    array.AddBoolean(true);
    array.AddString(std::string("a\0b", 3));
    array.AddNumber(-7);
    array.AddNumber(1.25f);
    array.AddVector2D({1.0f, 2.0f});
    array.AddVector3D({3.0f, 4.0f, 5.0f});
    array.AddMatrix4x4(matrix);
    array.AddUndefined();
    array.AddNumber(-5000000000L);
    array.AddNumber(0.1);
    array.AddBytes("\x00\xFF", 2);
    // One entry per map, so the re-encoding below cannot differ by iteration order.
    auto* pInner = new CArgumentMap();
    auto* pNested = new CArgumentArray();
    auto* pLeaf = new CArgumentMap();
    pLeaf->Set("k", new CArgumentString("v"));
    pNested->AddAndOwn(pLeaf);
    pInner->Set("", pNested);
    array.AddAndOwn(pInner);

    Bytes rgEncoded = Encode(array);
    CArgumentArray decoded;
    ASSERT_TRUE(Decode(decoded, rgEncoded));
    ASSERT_EQ(decoded.GetArrayCount(), array.GetArrayCount());
    for (size_t i = 0; i < array.GetArrayCount(); ++i)
        EXPECT_EQ(decoded.GetAt(i)->GetType(), array.GetAt(i)->GetType()) << i;
    EXPECT_EQ(Encode(decoded), rgEncoded);

    size_t uiLength = 0;
    EXPECT_EQ(std::string(decoded.GetAt(2)->ToString(&uiLength), 3), std::string("a\0b", 3));
    EXPECT_EQ(uiLength, 3u);
    int64_t iLong = 0;
    EXPECT_TRUE(decoded.GetAt(9)->ToNumber(iLong));
    EXPECT_EQ(iLong, -5000000000LL);
    CMatrix4x4 decodedMatrix;
    EXPECT_TRUE(decoded.GetAt(7)->ToMatrix4x4(decodedMatrix));
    EXPECT_EQ(decodedMatrix, matrix);
    auto* pDecodedMap = static_cast<CArgumentMap*>(decoded.GetAt(12));
    ASSERT_NE(pDecodedMap->Get(""), nullptr);
    ASSERT_EQ(pDecodedMap->Get("")->GetType(), ARGUMENT_ARRAY);
    auto* pDecodedLeaf = static_cast<CArgumentMap*>(static_cast<CArgumentArray*>(pDecodedMap->Get(""))->GetAt(0));
    EXPECT_STREQ(pDecodedLeaf->Get("k")->ToString(), "v");
}

TEST(Argument, CreateKnowsOnlyTheKindsWithValues)
{
    for (unsigned int uiType = 0; uiType < 256; ++uiType)
    {
        Strong<CArgument> pValue(CArgument::Create(static_cast<unsigned char>(uiType)));
        bool bExpected = uiType <= 21 && uiType != 3 && uiType != 6 && uiType != 7 && uiType != 10 && uiType != 13 &&
                         uiType != 14 && uiType != 20;
        EXPECT_EQ(pValue != nullptr, bExpected) << uiType;
        if (pValue != nullptr)
        {
            EXPECT_EQ(pValue->GetType(), uiType);
        }
    }
    EXPECT_STREQ(CArgument::GetTypeName(ARGUMENT_OBJECT), "ARGUMENT_OBJECT");
    EXPECT_STREQ(CArgument::GetTypeName(22), "unknown");
}

TEST(Argument, ObjectsNeitherTravelNorSize)
{
    Strong<CUnlimitedStream> pObject(new CUnlimitedStream());
    CArgumentArray array;
    array.AddObject(pObject);
    array.AddObject(nullptr);
    EXPECT_EQ(array.GetAt(0)->GetType(), ARGUMENT_OBJECT);
    EXPECT_EQ(array.GetAt(1)->GetType(), ARGUMENT_NIL);
    EXPECT_EQ(pObject->GetRefCount(), 2);
    size_t uiSize = 0;
    EXPECT_TRUE(array.GetSize(uiSize));
    EXPECT_EQ(uiSize, 1u + 2u + 1u); // the object counts one byte
    Strong<CUnlimitedStream> pOut(new CUnlimitedStream());
    EXPECT_FALSE(array.Write(pOut));
    EXPECT_EQ(array.GetAt(0)->ToStream(), pObject.Get());

    CArgumentMap map;
    map.Set("o", pObject->CreateArgument());
    EXPECT_FALSE(map.GetSize(uiSize));
    EXPECT_FALSE(map.Write(pOut));
}

TEST(Argument, OutsideInputCannotNameProcessLocalKinds)
{
    // An array holding one element of each kind, none with a payload.
    for (unsigned char type : {ARGUMENT_TABLE, ARGUMENT_NETOBJECT, ARGUMENT_OBJECT, ARGUMENT_VECTOR4D, ARGUMENT_LUAREF,
                               ARGUMENT_JSVALUE, ARGUMENT_FUNCTION, ARGUMENT_SQREF})
    {
        CArgumentArray array;
        EXPECT_FALSE(Decode(array, {0x01, type})) << CArgument::GetTypeName(type);
        CArgumentMap map;
        EXPECT_FALSE(Decode(map, {0x01, type, 0x00})) << CArgument::GetTypeName(type);
    }
    CArgumentArray unknown;
    EXPECT_FALSE(Decode(unknown, {0x01, 22}));

    // A function value leaves as its kind byte alone.
    CArgumentArray functions;
    functions.AddFunction(nullptr);
    EXPECT_EQ(Encode(functions), (Bytes{0x01, ARGUMENT_FUNCTION}));
}

TEST(Argument, ElementReferencesNeedAContext)
{
    const Bytes rgBytes = {0x02, ARGUMENT_NETOBJECT, 0x2A, 0x00, 0x00, 0x00, ARGUMENT_INTEGER, 0x01, 0x00, 0x00, 0x00};
    CArgumentArray withoutContext;
    EXPECT_FALSE(Decode(withoutContext, rgBytes));

    CTestContext context;
    CArgumentArray array;
    array.SetContext(&context);
    ASSERT_TRUE(Decode(array, rgBytes));
    EXPECT_EQ(static_cast<CTestNetObject*>(array.GetAt(0))->m_iId, 42);
    EXPECT_EQ(array.GetAt(0)->GetContext(), &context);
    EXPECT_TRUE(array.GetAt(0)->IsObject());
    EXPECT_EQ(Encode(array), rgBytes);

    Strong<CArgument> pClone(array.Clone());
    EXPECT_EQ(pClone->GetContext(), &context);
    EXPECT_EQ(static_cast<CArgumentArray*>(pClone.Get())->GetAt(1)->GetContext(), nullptr);
}

TEST(Argument, HostileInputsAreRefused)
{
    struct SCase
    {
        const char* szName;
        bool bMap;
        Bytes rgBytes;
    };
    const SCase rgCases[] = {
        {"array count beyond the data", false, {0x05, 0x00}},
        {"array cut inside a value", false, {0x01, ARGUMENT_INTEGER, 0x01, 0x02}},
        {"string length of 4 GiB", false, {0x01, ARGUMENT_STRING, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
        {"bytes length beyond the data", false, {0x01, ARGUMENT_BYTES, 0x05, 0x01}},
        {"string prefix of five continuation bytes", false, {0x01, ARGUMENT_STRING, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"map count of 4 Gi entries", true, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0x00}},
        {"map count prefix too long", true, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
        {"map count prefix cut", true, {0x80}},
        {"map key missing", true, {0x01, ARGUMENT_NIL}},
        {"map key length beyond the data", true, {0x01, ARGUMENT_NIL, 0x09, 0x61}},
        {"map value cut", true, {0x01, ARGUMENT_DOUBLE, 0x00, 0x01, 0x02}},
        {"map of arrays too deep", true, NestedArrays(40)},
        {"empty input", false, {}},
    };
    for (const SCase& testCase : rgCases)
    {
        Strong<CArgument> pValue(testCase.bMap ? static_cast<CArgument*>(new CArgumentMap())
                                               : static_cast<CArgument*>(new CArgumentArray()));
        EXPECT_FALSE(Decode(*pValue, testCase.rgBytes)) << testCase.szName;
    }
}

TEST(Argument, NestingIsLimited)
{
    CArgumentArray deepest;
    EXPECT_TRUE(Decode(deepest, NestedArrays(CArgument::MAX_NESTING)));
    CArgumentArray tooDeep;
    EXPECT_FALSE(Decode(tooDeep, NestedArrays(CArgument::MAX_NESTING + 1)));

    // What cannot be read back is not written either.
    CArgumentArray root;
    CArgumentArray* pLevel = &root;
    for (unsigned int i = 1; i <= CArgument::MAX_NESTING; ++i)
    {
        auto* pChild = new CArgumentArray();
        pLevel->AddAndOwn(pChild);
        pLevel = pChild;
    }
    Strong<CUnlimitedStream> pOut(new CUnlimitedStream());
    EXPECT_FALSE(root.Write(pOut));
    Strong<CUnlimitedStream> pShallow(new CUnlimitedStream());
    EXPECT_TRUE(static_cast<CArgumentArray*>(root.GetAt(0))->Write(pShallow));
}

TEST(Argument, ArraysBeyondTheCountByteAreRefused)
{
    CArgumentArray array;
    for (int i = 0; i < 256; ++i)
        array.AddNull();
    size_t uiSize = 0;
    EXPECT_FALSE(array.GetSize(uiSize));
    Strong<CUnlimitedStream> pOut(new CUnlimitedStream());
    EXPECT_FALSE(array.Write(pOut));
    EXPECT_EQ(pOut->GetLength(), 0);
}

TEST(Argument, DuplicateMapKeysKeepTheLastValue)
{
    CArgumentMap map;
    ASSERT_TRUE(
        Decode(map, {0x02, ARGUMENT_INTEGER, 0x01, 'a', 0x01, 0x00, 0x00, 0x00, ARGUMENT_BOOLEAN, 0x01, 'a', 0x01}));
    ASSERT_EQ(map.GetCount(), 1u);
    EXPECT_TRUE(map.Get("a")->ToBoolean());
}

TEST(Argument, NumberConversions)
{
    struct SCase
    {
        CArgument* pValue;
        int32_t iExpected;
    };
    const SCase rgCases[] = {
        {new CArgumentDouble(2.9), 2},
        {new CArgumentDouble(-2.9), -2},
        {new CArgumentFloat(7.99f), 7},
        {new CArgumentDouble(1e20), std::numeric_limits<int32_t>::max()},
        {new CArgumentDouble(-1e20), std::numeric_limits<int32_t>::min()},
        {new CArgumentDouble(std::nan("")), 0},
        {new CArgumentLongInteger(0x100000001LL), 1},
        {new CArgumentInteger(-3), -3},
    };
    for (const SCase& testCase : rgCases)
    {
        Strong<CArgument> pValue(testCase.pValue);
        int32_t iValue = 12345;
        EXPECT_TRUE(pValue->ToNumber(iValue));
        EXPECT_EQ(iValue, testCase.iExpected);
    }
    CArgumentInteger minusOne(-1);
    uint32_t uiValue = 0;
    EXPECT_TRUE(minusOne.ToNumber(uiValue));
    EXPECT_EQ(uiValue, 0xFFFFFFFFu);
    uint8_t uiByte = 0;
    CArgumentDouble negative(-5.5);
    EXPECT_TRUE(negative.ToNumber(uiByte));
    EXPECT_EQ(uiByte, 0u);

    CArgumentString text("12");
    int32_t iUntouched = 99;
    EXPECT_FALSE(text.ToNumber(iUntouched));
    EXPECT_EQ(iUntouched, 99);
    CVector2D vector{1, 1};
    EXPECT_FALSE(text.ToVector2D(vector));
    EXPECT_EQ(vector, (CVector2D{1, 1}));
    EXPECT_EQ(text.ToFunction(), nullptr);
    EXPECT_EQ(text.ToObject(), nullptr);
    EXPECT_FALSE(text.ToBoolean());

    CArgumentFloat single(0.0f);
    EXPECT_TRUE(single.SetNumber(3.75));
    EXPECT_EQ(single.GetType(), ARGUMENT_FLOAT);
    EXPECT_EQ(single.GetValue(), 3.75f);
    CArgumentInteger integer(0);
    EXPECT_TRUE(integer.SetNumber(-9.9f));
    EXPECT_EQ(integer.GetValue(), -9);
    EXPECT_FALSE(text.SetNumber(1));
}

TEST(Argument, ContainersOwnTheirValues)
{
    Strong<CArgument> pKept(new CArgumentInteger(5));
    CArgumentMap map;
    ASSERT_TRUE(map.Set("a", Strong<CArgument>::Share(pKept).Detach()));
    EXPECT_EQ(pKept->GetRefCount(), 2);
    EXPECT_TRUE(map.Set("a", pKept.Get())); // same value: nothing changes
    EXPECT_EQ(pKept->GetRefCount(), 2);
    EXPECT_TRUE(map.Set("a", static_cast<const CArgument*>(pKept.Get()))); // a clone replaces it
    EXPECT_EQ(pKept->GetRefCount(), 1);
    EXPECT_NE(map.Get("a"), pKept.Get());
    EXPECT_FALSE(map.Set("b", static_cast<CArgument*>(nullptr)));
    EXPECT_TRUE(map.Remove("a"));
    EXPECT_FALSE(map.Remove("a"));

    CArgumentArray source;
    source.AddAndOwn(Strong<CArgument>::Share(pKept).Detach());
    CArgumentArray target;
    source.Move(&target);
    EXPECT_EQ(source.GetArrayCount(), 0u);
    EXPECT_EQ(target.GetAt(0), pKept.Get());
    EXPECT_EQ(pKept->GetRefCount(), 2);
    target.Clear();
    EXPECT_EQ(pKept->GetRefCount(), 1);
}

TEST(Argument, CloningCopiesValuesAndSharesReferences)
{
    CScriptRef scriptRef;
    CArgumentArray array;
    array.Add(&scriptRef);
    array.Add(nullptr);
    EXPECT_EQ(array.GetAt(0)->GetType(), ARGUMENT_UNDEFINED);
    EXPECT_EQ(array.GetAt(1)->GetType(), ARGUMENT_UNDEFINED);

    Strong<CTestFunction> pFunction(new CTestFunction());
    CArgumentFunction function(pFunction);
    Strong<CArgument> pFunctionClone(function.Clone());
    EXPECT_EQ(pFunctionClone->ToFunction(), pFunction.Get());
    EXPECT_EQ(pFunction->GetRefCount(), 3);

    CArgumentBytes bytes("\x01\x02", 2);
    Strong<CArgument> pBytesClone(bytes.Clone());
    size_t uiLength = 0;
    const uint8_t* pData = pBytesClone->ToBytes(uiLength);
    ASSERT_EQ(uiLength, 2u);
    EXPECT_NE(pData, bytes.GetBytes());
    EXPECT_EQ(pData[1], 0x02);

    CReturnValue result;
    result.AddNumber(1.5);
    CArgumentArray copy;
    result.InsertTo(&copy);
    result.InsertTo(&copy);
    EXPECT_EQ(copy.GetArrayCount(), 2u);
    EXPECT_NE(copy.GetAt(0), result.GetAt(0));
}

TEST(Argument, StreamObjectsConvertToTheirStream)
{
    Strong<Stream> pStream(new CUnlimitedStream());
    Strong<CObjectValue<Strong<Stream>>> pHolder(new CObjectValue<Strong<Stream>>(pStream));
    Strong<CArgument> pValue(pHolder->CreateArgument());
    EXPECT_EQ(pValue->ToStream(), pStream.Get());
    EXPECT_EQ(pValue->ToObject(), pHolder.Get());
}

TEST(Argument, StringsOfferACleanRepresentation)
{
    CArgumentString text(std::string("a\0b\xC3(\xE2\x82\xAC", 8));
    size_t uiLength = 0;
    EXPECT_STREQ(text.GetConsequenceFreeUTF8Representation(&uiLength), "a\xEF\xBF\xBD"
                                                                       "b\xEF\xBF\xBD(\xE2\x82\xAC");
    EXPECT_EQ(uiLength, 12u);
    text.SetString("new");
    EXPECT_STREQ(text.GetConsequenceFreeUTF8Representation(), "new");
    EXPECT_STREQ(text.ToString(), "new");
}

TEST(Argument, MapsRoundTripEveryEntry)
{
    CArgumentMap map;
    map.Set("one", new CArgumentInteger(1));
    map.Set("two", new CArgumentString("2"));
    map.Set("three", new CArgumentVector3D({3, 3, 3}));
    CArgumentMap decoded;
    ASSERT_TRUE(Decode(decoded, Encode(map)));
    ASSERT_EQ(decoded.GetCount(), 3u);
    int32_t iOne = 0;
    EXPECT_TRUE(decoded.Get("one")->ToNumber(iOne));
    EXPECT_EQ(iOne, 1);
    EXPECT_STREQ(decoded.Get("two")->ToString(), "2");
    CVector3D three;
    EXPECT_TRUE(decoded.Get("three")->ToVector3D(three));
    EXPECT_EQ(three, (CVector3D{3, 3, 3}));
    EXPECT_EQ(Encode(decoded).size(), Encode(map).size());
}
