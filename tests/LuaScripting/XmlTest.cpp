/*
 * Checks the Lua XML binding. Scripts create XmlDocument objects and load them from streams made
 * by the native stream function, over either the XML text or the binary chunk file that binaryOf
 * writes from it. The Lua dump helper flattens an element tree into a string, so one expected
 * string can check both text and binary loads. Further cases cover attribute getters, elements a
 * script still holds after their tree is cleared or replaced, and loads that fail.
 */
#include "Engine/ChunkFile.h"
#include "Engine/ElementChunk.h"
#include "Engine/MemoryStream.h"
#include "Engine/UnlimitedStream.h"
#include "LuaResourceFixture.h"
#include "Scripting/XmlInterface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Orvane3D;

namespace
{
// The dump of this map shows what loading keeps. The comment and declaration do not appear, and
// the run of spaces in "Start  here" becomes one. The text "after", which follows a child element,
// is not the note's text.
const char* MAP_XML = R"(<?xml version="1.0"?>
<!-- a comment -->
<map version="2">
    <spawn x="1.5" y="-2" team="red">Start  here<marker/></spawn>
    <vehicle model="411abc" locked="true" plate="LS 1" big="99999999999" none="abc"/>
    <note><inner/>after</note>
</map>)";

// Lua helpers: a stream over a string and a text dump of an element tree.
const char* HELPERS = R"lua(
    function dump(element)
        local names = {}
        for name in pairs(element.attributes) do names[#names + 1] = name end
        table.sort(names)
        local parts = {}
        for _, name in ipairs(names) do parts[#parts + 1] = name .. "=" .. element.attributes[name] end
        local text = element.name .. "[" .. table.concat(parts, ",") .. "]'" .. element.text .. "'"
        for index, child in ipairs(element.children) do
            assert(child.parent == element, "parent of child " .. index)
            text = text .. " (" .. dump(child) .. ")"
        end
        return text .. "#" .. element.childrenCount
    end
)lua";

class XmlTest : public LuaResourceFixture
{
protected:
    XmlTest()
    {
        m_Scripting.GetGlobal()->RegisterFunction("stream", "s", FunctionStream, this);
        m_Scripting.GetGlobal()->RegisterFunction("binaryOf", "sb", FunctionBinaryOf, this);
        StartLua();
        m_pEnvironment = NewEnvironment(nullptr, "xml");
        EXPECT_TRUE(Run(m_pEnvironment, HELPERS));
        // The level-2 long bracket keeps the XML verbatim as long as it never contains "]==]".
        EXPECT_TRUE(Run(m_pEnvironment, std::string("MAP = [==[") + MAP_XML + "]==]"));
    }

    std::string Eval(const std::string& strExpression)
    {
        // On failure, "<error>" is returned, which no expected value in these tests equals.
        if (!Run(m_pEnvironment, "result = " + strExpression))
            return "<error>";
        return Global(m_pEnvironment, "result");
    }

    // A readable stream holding a copy of the string.
    static bool FunctionStream(CNativeState* pState, int argc, void* pUser)
    {
        size_t uiLength = 0;
        const char* pText = pState->CheckString(0, &uiLength);
        if (pText == nullptr)
            return false;
        Strong<CMemoryStream> pStream(new CMemoryStream(uiLength, true, false));
        // For an empty string the stream stays empty; the failed load of '' further down relies on
        // this.
        if (uiLength > 0)
            memcpy(pStream->GetData(), pText, uiLength);
        pState->ReturnStream(pStream);
        return true;
    }

    // The binary element chunk file of an XML text.
    static bool FunctionBinaryOf(CNativeState* pState, int argc, void* pUser)
    {
        const char* szText = pState->CheckString(0);
        bool bCompressed = false;
        if (szText == nullptr || !pState->CheckBoolean(1, bCompressed))
            return false;
        // A null tree (text that does not parse) and a failed write both raise "no binary".
        std::unique_ptr<CElementChunk> pTree = CElementChunk::LoadXml(szText);
        Strong<CUnlimitedStream> pStream(new CUnlimitedStream());
        if (!pTree || !CChunkFile::Write(pStream, *pTree, bCompressed))
            return pState->Error("no binary");
        // The length is passed explicitly, so the Lua string keeps every byte of the chunk file,
        // zeros included.
        pState->ReturnString(reinterpret_cast<const char*>(pStream->GetData()),
                             static_cast<size_t>(pStream->GetLength()));
        return true;
    }

    CXmlInterface m_Xml{&m_Scripting};
    CLuaScriptEnvironment* m_pEnvironment = nullptr;
};
} // namespace

TEST_F(XmlTest, DocumentsFromXmlAndBinaryFilesReadAlike)
{
    const std::string strExpected = "map[version=2]'' (spawn[team=red,x=1.5,y=-2]'Start here' (marker[]''#0)#1) "
                                    "(vehicle[big=99999999999,locked=true,model=411abc,none=abc,plate=LS 1]''#0) "
                                    "(note[]'' (inner[]''#0)#1)#3";
    ASSERT_TRUE(Run(m_pEnvironment, R"(
        document = XmlDocument()
        empty = document.rootElement
        loaded = document:load(stream(MAP))
        root = document.rootElement
    )"));
    // A new document has no root element until something loads into it.
    EXPECT_EQ(Global(m_pEnvironment, "empty"), "nil");
    EXPECT_EQ(Global(m_pEnvironment, "loaded"), "true");
    EXPECT_EQ(Eval("root.parent"), "nil");
    EXPECT_EQ(Eval("dump(root)"), strExpected);
    EXPECT_EQ(Eval("root.children[2].name .. root.children[3].name"), "vehiclenote");
    // Both the compressed and uncompressed chunk files must give exactly the text dump.
    for (const char* szCompressed : {"false", "true"})
    {
        ASSERT_TRUE(
            Run(m_pEnvironment, std::string("binary = XmlDocument() loaded = binary:load(stream(binaryOf(MAP, ") +
                                    szCompressed + ")))"));
        EXPECT_EQ(Global(m_pEnvironment, "loaded"), "true");
        EXPECT_EQ(Eval("dump(binary.rootElement)"), strExpected) << szCompressed;
    }
}

TEST_F(XmlTest, AttributeGettersParseOrRaiseTheMissingAttributeError)
{
    ASSERT_TRUE(Run(m_pEnvironment, R"(
        document = XmlDocument()
        document:load(stream(MAP))
        spawn = document.rootElement.children[1]
        vehicle = document.rootElement.children[2]
    )"));
    struct tCase
    {
        const char* m_szExpression;
        const char* m_szResult;
    };
    // Traced: "411abc" reads as 411, "abc" as 0 or 0.0, and 99999999999 is clamped to 2147483647.
    const tCase cases[] = {
        {"spawn:getStringAttribute('team')", "red"},     {"spawn:getFloatAttribute('x')", "1.5"},
        {"spawn:getIntegerAttribute('y')", "-2"},        {"vehicle:getIntegerAttribute('model')", "411"},
        {"vehicle:getIntegerAttribute('none')", "0"},    {"vehicle:getIntegerAttribute('big')", "2147483647"},
        {"vehicle:getFloatAttribute('none')", "0.0"},    {"vehicle:getBoolAttribute('locked')", "true"},
        {"vehicle:getStringAttribute('plate')", "LS 1"},
    };
    for (const tCase& test : cases)
        EXPECT_EQ(Eval(test.m_szExpression), test.m_szResult) << test.m_szExpression;

    // A value that is not a boolean ("LS 1") raises the same missing-attribute error as an absent
    // name, and names are matched with case.
    const tCase errors[] = {
        {"vehicle:getBoolAttribute('plate')", "attribute plate doesn't exist"},
        {"vehicle:getBoolAttribute('missing')", "attribute missing doesn't exist"},
        {"vehicle:getStringAttribute('Model')", "attribute Model doesn't exist"},
        {"vehicle:getIntegerAttribute('missing')", "attribute missing doesn't exist"},
        {"vehicle:getFloatAttribute('missing')", "attribute missing doesn't exist"},
    };
    for (const tCase& test : errors)
    {
        // select(2, pcall(...)) yields the error message alone, compared as the whole string.
        EXPECT_EQ(Eval(std::string("select(2, pcall(function() return ") + test.m_szExpression + " end))"),
                  test.m_szResult);
    }
}

TEST_F(XmlTest, HeldElementsStaySafeWhenTheirTreeIsClearedOrReplaced)
{
    ASSERT_TRUE(Run(m_pEnvironment, R"(
        document = XmlDocument()
        document:load(stream(MAP))
        oldRoot = document.rootElement
        spawn = oldRoot.children[1]
        marker = spawn.children[1]
        inner = oldRoot.children[3].children[1]
        oldRoot:clear()
    )"));
    // Clearing the root empties it, but held children keep their subtrees. The held child's parent
    // becomes nil, while links inside its subtree stay.
    EXPECT_EQ(Eval("oldRoot.childrenCount .. #oldRoot.children"), "00");
    EXPECT_EQ(Eval("dump(spawn)"), "spawn[team=red,x=1.5,y=-2]'Start here' (marker[]''#0)#1");
    EXPECT_EQ(Eval("tostring(spawn.parent) .. ' ' .. marker.parent.name .. ' ' .. inner.name"), "nil spawn inner");

    // Clearing the held child, then letting go of the document and everything but the innermost elements.
    ASSERT_TRUE(Run(m_pEnvironment, R"(
        spawn:clear()
        spawn = nil
        oldRoot = nil
        replaced = document:load(stream("<other a='1'><b/></other>"))
        collectgarbage()
        collectgarbage()
    )"));
    // After the owners are dropped and two collections run, the innermost held elements are still
    // readable. marker lost its parent when spawn was cleared.
    EXPECT_EQ(Eval("dump(marker) .. ' ' .. dump(inner) .. ' ' .. tostring(marker.parent)"),
              "marker[]''#0 inner[]''#0 nil");
    EXPECT_EQ(Eval("dump(document.rootElement)"), "other[a=1]'' (b[]''#0)#1");

    // Input that is not a document leaves the loaded one in place.
    testing::internal::CaptureStdout();
    // Both loads return false for an unclosed tag and for empty input, so the "or" chain reaches
    // the name of the document already loaded.
    EXPECT_EQ(Eval("document:load(stream('<unclosed>')) or document:load(stream('')) or document.rootElement.name"),
              "other");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("XmlDocument.load"), std::string::npos);
    // A string in place of a stream raises an argument error instead of returning false.
    EXPECT_EQ(Eval("select(2, pcall(document.load, document, 'not a stream'))"), "Expected Stream for argument 1");
}

TEST_F(XmlTest, ANewElementIsEmpty)
{
    // A new element has an empty name, no attributes, empty text, no children and a nil parent,
    // and clear on it raises no error.
    EXPECT_EQ(Eval("(function() local e = XmlElement() e:clear() return dump(e) .. tostring(e.parent) end)()"),
              "[]''#0nil");
}
