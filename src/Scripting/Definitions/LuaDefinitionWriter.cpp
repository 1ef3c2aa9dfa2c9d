/*
 * Writes the API model as a Lua annotation file for a Lua language server: a fixed header,
 * constants, an alias of event names, then the namespace tree with classes, fields and function
 * stubs. Each name is checked against Lua identifier rules and keywords, and whatever fails is
 * left out, a namespace or class taking its whole contents with it. Function bodies are empty and
 * every return is typed any, since masks describe only arguments.
 */
#include "Scripting/Definitions/LuaDefinitionWriter.h"

namespace Orvane3D
{

namespace
{
constexpr const char* HEADER = R"(---@meta
-- The server's script API as Lua resources see it, written by "dumpdoc". Add this folder to the language server's
-- workspace.library. Return values and the values behind "any" are whatever the native hands back.

---The base of every object the server hands to scripts.
---@class Referenceable
)";

// Lua keywords; a name equal to one is never declared.
const std::initializer_list<const char*> RESERVED = {
    "and", "break", "do",  "else", "elseif", "end",    "false",  "for",  "function", "goto",  "if",
    "in",  "local", "nil", "not",  "or",     "repeat", "return", "then", "true",     "until", "while"};

// The Lua spelling for each kind of value, filled in by the shared ParameterType and PropertyType.
const CDefinitionWriter::STypeWords WORDS = {"boolean",           "integer",  "number", "string", "function",
                                             "Referenceable|nil", "number[]", "any[]",  "any",    "|"};
} // namespace

CLuaDefinitionWriter::CLuaDefinitionWriter(const SApiModel& model) : CDefinitionWriter(model, WORDS) {}

bool CLuaDefinitionWriter::IsDeclarable(const std::string& strName)
{
    return CDefinitionWriter::IsDeclarable(strName, RESERVED);
}

// Writes one @param line per parameter and appends its name to strList: mask "sf|b" gives text
// string, number number, flag? boolean and the list "text, number, flag"; varargs add "...".
std::string CLuaDefinitionWriter::Annotations(const CArgumentMask& mask, std::string& strList) const
{
    std::string strOut;
    const auto& parameters = mask.GetParameters();
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        std::string strName = mask.ParameterName(i);
        strOut += "---@param " + strName + (parameters[i].m_bOptional ? "? " : " ") +
                  ParameterType(parameters[i].m_cKind) + "\n";
        strList += (i == 0 ? "" : ", ") + strName;
    }
    if (mask.HasVarArgs())
    {
        strOut += "---@param ... any\n";
        strList += parameters.empty() ? "..." : ", ...";
    }
    return strOut;
}

void CLuaDefinitionWriter::WriteFunction(std::string& strOut, const std::string& strOwner, const char* szSeparator,
                                         const SApiFunction& function) const
{
    // A name that is not a Lua identifier gets no stub.
    if (!IsDeclarable(function.m_strName))
        return;
    std::string strList;
    // szSeparator is "." for statics, ":" for methods so self stays implicit, and empty for
    // globals.
    strOut += Annotations(function.m_Mask, strList) + "---@return any\nfunction " + strOwner + szSeparator +
              function.m_strName + "(" + strList + ") end\n\n";
}

void CLuaDefinitionWriter::WriteClass(std::string& strOut, const SApiClass& entry) const
{
    // Any undeclarable segment drops the class with all its members.
    if (!IsDeclarablePath(entry.m_strFullName, RESERVED))
        return;
    // Classes without a base derive from Referenceable, which the header declares.
    strOut += "---@class " + entry.m_strFullName + ": " +
              (entry.m_strBase.empty() ? "Referenceable" : entry.m_strBase) + "\n";
    for (const SApiProperty& property : entry.m_Properties)
    {
        if (IsDeclarable(property.m_strName))
            strOut += "---@field " + property.m_strName + " " + PropertyType(property.m_Type) +
                      (property.m_bReadOnly ? " read-only" : "") + "\n";
    }
    if (entry.m_bConstructible)
    {
        // The class table is called to make an instance.
        std::string strParameters;
        const auto& parameters = entry.m_Constructor.GetParameters();
        // Mask "ff" on a class Vec2 gives "fun(number1: number, number2: number): Vec2".
        for (size_t i = 0; i < parameters.size(); ++i)
            strParameters += std::string(i == 0 ? "" : ", ") + entry.m_Constructor.ParameterName(i) +
                             (parameters[i].m_bOptional ? "?: " : ": ") + ParameterType(parameters[i].m_cKind);
        if (entry.m_Constructor.HasVarArgs())
            strParameters += parameters.empty() ? "...: any" : ", ...: any";
        strOut += "---@overload fun(" + strParameters + "): " + entry.m_strFullName + "\n";
    }
    // The class table is declared before the stubs that are assigned into it.
    strOut += entry.m_strFullName + " = {}\n\n";
    for (const SApiFunction& function : entry.m_Statics)
        WriteFunction(strOut, entry.m_strFullName, ".", function);
    for (const SApiFunction& function : entry.m_Methods)
        WriteFunction(strOut, entry.m_strFullName, ":", function);
}

void CLuaDefinitionWriter::WriteNamespace(std::string& strOut, const SApiNamespace& space) const
{
    const std::string& strOwner = space.m_strFullName;
    // The global namespace has an empty full name and no table, so its functions and properties
    // become globals.
    if (!strOwner.empty())
    {
        // An undeclarable namespace hides its whole subtree.
        if (!IsDeclarablePath(strOwner, RESERVED))
            return;
        strOut += strOwner + " = {}\n\n";
    }
    // Functions, classes and namespaces are fields of the table, set in that order; properties are only looked up
    // when no field has the name.
    VisibleMembers visible = Visible(space, {EMember::Property, EMember::Function, EMember::Class, EMember::Namespace});
    for (const SApiProperty& property : space.m_Properties)
    {
        if (!IsDeclarable(property.m_strName) || !IsVisible(visible, property.m_strName, EMember::Property))
            continue;
        // Properties become nil-valued fields typed with @type.
        strOut += "---@type " + PropertyType(property.m_Type) + "\n" + (strOwner.empty() ? "" : strOwner + ".") +
                  property.m_strName + " = nil\n\n";
    }
    for (const SApiFunction& function : space.m_Functions)
    {
        if (IsVisible(visible, function.m_strName, EMember::Function))
            WriteFunction(strOut, strOwner, strOwner.empty() ? "" : ".", function);
    }
    for (const SApiClass& entry : space.m_Classes)
    {
        if (IsVisible(visible, entry.m_strName, EMember::Class))
            WriteClass(strOut, entry);
    }
    for (const SApiNamespace& child : space.m_Namespaces)
    {
        if (IsVisible(visible, child.m_strName, EMember::Namespace))
            WriteNamespace(strOut, child);
    }
}

std::string CLuaDefinitionWriter::Write() const
{
    std::string strOut = HEADER;
    strOut += "\n-- Constants.\n";
    for (const SApiDefine& define : m_Model.m_Defines)
    {
        if (IsDeclarable(define.m_strName))
            strOut += define.m_strName + " = " + std::to_string(define.m_iValue) + "\n";
    }
    // Each event becomes one alternative of the alias, its description cleaned and joined onto the
    // same line after " # ".
    strOut += "\n---The events this server knows, for addEventHandler and its kin.\n---@alias ServerEventName\n";
    for (const SApiEvent& event : m_Model.m_Events)
    {
        if (!IsDeclarable(event.m_strName))
            continue;
        std::string strNote;
        for (const std::string& strLine : CommentLines(event.m_strDescription))
            strNote += (strNote.empty() ? "" : " ") + strLine;
        strOut += "---| \"" + event.m_strName + "\"" + (strNote.empty() ? "" : " # " + strNote) + "\n";
    }
    strOut += "\n";
    WriteNamespace(strOut, m_Model.m_Global);
    return strOut;
}

} // namespace Orvane3D
