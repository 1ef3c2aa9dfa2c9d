/*
 * Tests CArgumentMask parsing and the three definition writers built on it. A mask string holds
 * one character per argument kind, plus markers for this-calls, optional tails and variable
 * arguments. The writers map each kind to a declared type and emit whole declarations for their
 * language.
 */
#include "Scripting/Definitions/LuaDefinitionWriter.h"
#include "Scripting/Definitions/SquirrelDefinitionWriter.h"
#include "Scripting/Definitions/TypeScriptDefinitionWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{

struct SMaskCase
{
    const char* m_szMask;
    bool m_bThisCall;
    bool m_bVarArgs;
    std::string m_strParameters; // each kind, upper case when optional
};

TEST(ArgumentMaskTest, ReadsThisOptionalAndVarArgs)
{
    // A leading 't' sets IsThisCall and a trailing '*' sets HasVarArgs, and neither becomes a
    // parameter. Everything after '|' is optional, so "iii|i" reads as "iiiI". A '.' stays '.'
    // when upper-cased, so "t|s." cannot show whether the '.' is optional.
    const SMaskCase cases[] = {
        {"", false, false, ""},
        {"iii|i", false, false, "iiiI"},
        {"tx*", true, true, "x"},
        {"sc|b", false, false, "scB"},
        {"t|s.", true, false, "S."},
        {"z*", false, true, "z"},
        // A mask the registry would refuse says nothing about its arguments.
        {"q", false, true, ""},
        {"i|s|b", false, true, ""},
    };
    for (const SMaskCase& test : cases)
    {
        CArgumentMask mask(test.m_szMask);
        std::string strParameters;
        for (const auto& parameter : mask.GetParameters())
            strParameters +=
                parameter.m_bOptional ? static_cast<char>(std::toupper(parameter.m_cKind)) : parameter.m_cKind;
        EXPECT_EQ(mask.IsThisCall(), test.m_bThisCall) << test.m_szMask;
        EXPECT_EQ(mask.HasVarArgs(), test.m_bVarArgs) << test.m_szMask;
        EXPECT_EQ(strParameters, test.m_strParameters) << test.m_szMask;
    }
    // Names come from the kind. A kind used more than once is numbered in order (text1, text2,
    // text3), while the lone integer gets no number.
    CArgumentMask mask("ssi|s");
    EXPECT_EQ(mask.ParameterName(0), "text1");
    EXPECT_EQ(mask.ParameterName(1), "text2");
    EXPECT_EQ(mask.ParameterName(2), "integer");
    EXPECT_EQ(mask.ParameterName(3), "text3");
}

// Each mask character in each language: only what the argument check accepts, and "any" where the mask says no more.
TEST(ArgumentMaskTest, EachKindMapsToTheTypeTheCheckAccepts)
{
    struct SKindCase
    {
        char m_cKind;
        const char* m_szTypeScript;
        const char* m_szLua;
        const char* m_szSquirrel;
    };
    const SKindCase cases[] = {
        {'b', "boolean", "boolean", "bool"},
        {'i', "number", "integer", "integer"},
        {'f', "number", "number", "float"},
        {'s', "string", "string", "string"},
        {'c', "(...args: any[]) => any", "function", "function"},
        {'x', "Referenceable | null", "Referenceable|nil", "instance|null"},
        {'z', "Vec2 | number[]", "Vec2|number[]", "Vec2|array"},
        {'v', "Vec3 | number[]", "Vec3|number[]", "Vec3|array"},
        {'.', "any", "any", "any"},
    };
    // Setting the vector class names lets 'z' and 'v' accept either the class or a plain array.
    SApiModel model;
    model.m_strVec2 = "Vec2";
    model.m_strVec3 = "Vec3";
    CTypeScriptDefinitionWriter typeScript(model);
    CLuaDefinitionWriter lua(model);
    CSquirrelDefinitionWriter squirrel(model);
    for (const SKindCase& test : cases)
    {
        EXPECT_EQ(typeScript.ParameterType(test.m_cKind), test.m_szTypeScript) << test.m_cKind;
        EXPECT_EQ(lua.ParameterType(test.m_cKind), test.m_szLua) << test.m_cKind;
        EXPECT_EQ(squirrel.ParameterType(test.m_cKind), test.m_szSquirrel) << test.m_cKind;
    }
    // Without vector classes, only the array forms are left.
    SApiModel bare;
    // With no vector class set, the union collapses to its array form.
    EXPECT_EQ(CTypeScriptDefinitionWriter(bare).ParameterType('v'), "number[]");
    EXPECT_EQ(CLuaDefinitionWriter(bare).ParameterType('z'), "number[]");
}

TEST(ArgumentMaskTest, SignaturesCarryOptionalAndRestParameters)
{
    SApiModel model;
    // Parameter names follow the kinds, so "sc|b" declares text, callback and an optional flag.
    model.m_Global.m_Functions.push_back({"addCommandHandler", CArgumentMask("sc|b")});
    model.m_Global.m_Functions.push_back({"setTimeout", CArgumentMask("ci*")});
    // Names a language cannot declare are left out rather than breaking the file.
    model.m_Global.m_Functions.push_back({"end", CArgumentMask("")});
    model.m_Global.m_Functions.push_back({"two words", CArgumentMask("")});
    // Only substrings are checked, so these tests hold whatever else the writer emits around the
    // declarations.
    std::string strTypeScript = CTypeScriptDefinitionWriter(model).Write();
    EXPECT_NE(strTypeScript.find("declare function addCommandHandler(text: string, callback: (...args: any[]) => "
                                 "any, flag?: boolean): any;"),
              std::string::npos)
        << strTypeScript;
    EXPECT_NE(strTypeScript.find("declare function setTimeout(callback: (...args: any[]) => any, integer: number, "
                                 "...rest: any[]): any;"),
              std::string::npos);
    // "end" is an ordinary name in TypeScript and is kept there, while the Lua file must leave it
    // out. A name containing a space is left out of TypeScript.
    EXPECT_NE(strTypeScript.find("declare function end(): any;"), std::string::npos);
    EXPECT_EQ(strTypeScript.find("two words("), std::string::npos);

    std::string strLua = CLuaDefinitionWriter(model).Write();
    // Lua marks an optional parameter as flag? in its annotation, and a rest parameter as "..."
    // with an any annotation.
    EXPECT_NE(strLua.find("---@param text string\n---@param callback function\n---@param flag? boolean\n"
                          "---@return any\nfunction addCommandHandler(text, callback, flag) end"),
              std::string::npos)
        << strLua;
    EXPECT_NE(strLua.find("---@param ... any\n---@return any\nfunction setTimeout(callback, integer, ...) end"),
              std::string::npos);
    EXPECT_EQ(strLua.find("function end("), std::string::npos);

    std::string strSquirrel = CSquirrelDefinitionWriter(model).Write();
    // Squirrel gives an optional parameter a null default and keeps the typed signature in a
    // comment line above the function.
    EXPECT_NE(strSquirrel.find("// addCommandHandler(text: string, callback: function, flag?: bool)\n"
                               "function addCommandHandler(text, callback, flag = null) {}"),
              std::string::npos)
        << strSquirrel;
    EXPECT_NE(strSquirrel.find("function setTimeout(callback, integer, ...) {}"), std::string::npos);
}

} // namespace
