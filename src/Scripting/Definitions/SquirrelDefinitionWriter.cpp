/*
 * Builds a Squirrel source file from an SApiModel so editors can list the server's script symbols.
 * Write sets out the header, the constants as const lines and the events as one-line comments. It
 * then calls WriteTable recursively on the global namespace, which writes properties, functions
 * and child tables and records in a shared set the full names of classes that must not be
 * declared. Last, classes are written in ClassesBasesFirst order, each only when it is not in that
 * set, its path passes IsDeclarablePath and its base, if any, was declared before it. Parameters
 * makes the call list and the typed comment list in one pass, and every function and constructor
 * is written with an empty body under a comment holding its types.
 */
#include "Scripting/Definitions/SquirrelDefinitionWriter.h"

#include <unordered_set>

namespace Orvane3D
{

namespace
{
// Write starts every output with this text.
constexpr const char* HEADER =
    R"(// The server's script API as Squirrel resources see it, written by "dumpdoc", for editors' symbol lists. Every
// function here is an empty stand-in: the types are in the comments, and return values are whatever the native hands
// back.

)";

// Words handed to the base class checks IsDeclarable and IsDeclarablePath; a constant, property,
// function, table or class whose name fails the check is not written.
const std::initializer_list<const char*> RESERVED = {
    "base",       "break",  "case",    "catch",  "class",    "clone",    "continue", "const", "default", "delete",
    "else",       "enum",   "extends", "for",    "foreach",  "function", "if",       "in",    "local",   "null",
    "resume",     "return", "switch",  "this",   "throw",    "try",      "typeof",   "while", "yield",   "constructor",
    "instanceof", "true",   "false",   "static", "__LINE__", "__FILE__", "rawcall"};

// Aggregate initialisation, so each word fills the STypeWords field at the same position and the
// order must follow that struct's declaration.
const CDefinitionWriter::STypeWords WORDS = {"bool",          "integer", "float", "string", "function",
                                             "instance|null", "array",   "array", "any",    "|"};
} // namespace

CSquirrelDefinitionWriter::CSquirrelDefinitionWriter(const SApiModel& model) : CDefinitionWriter(model, WORDS) {}

bool CSquirrelDefinitionWriter::IsDeclarable(const std::string& strName)
{
    return CDefinitionWriter::IsDeclarable(strName, RESERVED);
}

// Returns the list for the function's code and appends the typed form to strTypes. For a required
// a and an optional b the code is "a, b = null" and the types are "a: " plus a's type word, then
// ", b?: " plus b's.
std::string CSquirrelDefinitionWriter::Parameters(const CArgumentMask& mask, std::string& strTypes) const
{
    std::string strCode;
    const auto& parameters = mask.GetParameters();
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        std::string strName = mask.ParameterName(i);
        const char* szSeparator = i == 0 ? "" : ", ";
        // An optional parameter defaults to null so a call may leave it out.
        strCode += szSeparator + strName + (parameters[i].m_bOptional ? " = null" : "");
        strTypes +=
            szSeparator + strName + (parameters[i].m_bOptional ? "?: " : ": ") + ParameterType(parameters[i].m_cKind);
    }
    // Variadic masks end both lists with "..."; with no fixed parameters it stands alone, without
    // a leading comma.
    if (mask.HasVarArgs())
    {
        strCode += parameters.empty() ? "..." : ", ...";
        strTypes += parameters.empty() ? "..." : ", ...";
    }
    return strCode;
}

void CSquirrelDefinitionWriter::WriteFunction(std::string& strOut, const std::string& strIndent, const char* szNote,
                                              const SApiFunction& function) const
{
    // A name that fails the check writes neither the comment nor the function.
    if (!IsDeclarable(function.m_strName))
        return;
    std::string strTypes;
    std::string strCode = Parameters(function.m_Mask, strTypes);
    // The first line is the typed signature as a comment, prefixed by szNote; the second is the
    // declaration with an empty body.
    strOut += strIndent + "// " + szNote + function.m_strName + "(" + strTypes + ")\n" + strIndent + "function " +
              function.m_strName + "(" + strCode + ") {}\n";
}

// Namespaces are tables: their properties are slots, their functions table members, their child namespaces nested
// tables; the global namespace's members are root slots. Classes are declared after every table, each after its base.
void CSquirrelDefinitionWriter::WriteTable(std::string& strOut, const std::string& strIndent,
                                           const SApiNamespace& space, std::unordered_set<std::string>& hidden) const
{
    // An empty full name marks the global namespace. Its members become root slots made with "<-"
    // and ended by ";", while members of nested tables are written as "name = value" entries
    // inside braces.
    const bool bRoot = space.m_strFullName.empty();
    const std::string strInner = bRoot ? "" : strIndent + "    ";
    const char* szSlot = bRoot ? " <- " : " = ";
    const char* szEnd = bRoot ? ";" : "";
    // Functions, classes and namespaces are slots, set in that order; properties are only looked up when no slot has
    // the name.
    VisibleMembers visible = Visible(space, {EMember::Property, EMember::Function, EMember::Class, EMember::Namespace});
    // Classes are not written here. A class hidden by a same-named member goes into hidden, so
    // Write skips it later.
    for (const SApiClass& entry : space.m_Classes)
    {
        if (!IsVisible(visible, entry.m_strName, EMember::Class))
            hidden.insert(entry.m_strFullName);
    }
    for (const SApiProperty& property : space.m_Properties)
    {
        // Each property is a slot set to null, and its type and read-only flag go in a trailing
        // comment.
        if (IsDeclarable(property.m_strName) && IsVisible(visible, property.m_strName, EMember::Property))
            strOut += strInner + property.m_strName + szSlot + "null" + szEnd + " // " + PropertyType(property.m_Type) +
                      (property.m_bReadOnly ? ", read-only" : "") + "\n";
    }
    for (const SApiFunction& function : space.m_Functions)
    {
        // WriteFunction makes its own declarability check.
        if (IsVisible(visible, function.m_strName, EMember::Function))
            WriteFunction(strOut, strInner, "", function);
    }
    for (const SApiNamespace& child : space.m_Namespaces)
    {
        if (!IsDeclarable(child.m_strName) || !IsVisible(visible, child.m_strName, EMember::Namespace))
        {
            // Nothing of an undeclared table can be declared.
            for (const SApiClass& entry : child.m_Classes)
                hidden.insert(entry.m_strFullName);
            continue;
        }
        // The child is opened as a nested table at this level's inner indent and closed with
        // szEnd, so a table hung on the root ends with ";".
        strOut += strInner + child.m_strName + szSlot + "{\n";
        // The recursion receives strInner, and the child, not being root, indents its own members
        // four more spaces.
        WriteTable(strOut, strInner, child, hidden);
        strOut += strInner + "}" + szEnd + "\n";
    }
}

void CSquirrelDefinitionWriter::WriteClass(std::string& strOut, const SApiClass& entry) const
{
    // Declared at column zero by its full name, with m_strBase as written after extends.
    strOut += "class " + entry.m_strFullName + (entry.m_strBase.empty() ? "" : " extends " + entry.m_strBase) + " {\n";
    // A class that cannot be constructed gets no constructor line.
    if (entry.m_bConstructible)
    {
        std::string strTypes;
        std::string strCode = Parameters(entry.m_Constructor, strTypes);
        // The comment names the class by its short name, m_strName.
        strOut += "    // " + entry.m_strName + "(" + strTypes + ")\n    constructor(" + strCode + ") {}\n";
    }
    for (const SApiProperty& property : entry.m_Properties)
    {
        if (IsDeclarable(property.m_strName))
            strOut += "    " + property.m_strName + " = null // " + PropertyType(property.m_Type) +
                      (property.m_bReadOnly ? ", read-only" : "") + "\n";
    }
    // Statics differ from methods only in the note on their comment line.
    for (const SApiFunction& function : entry.m_Statics)
        WriteFunction(strOut, "    ", "called on the class: ", function);
    for (const SApiFunction& function : entry.m_Methods)
        WriteFunction(strOut, "    ", "", function);
    strOut += "}\n\n";
}

std::string CSquirrelDefinitionWriter::Write() const
{
    // Constants come first, each as a const with its decimal value.
    std::string strOut = HEADER;
    strOut += "// Constants.\n";
    for (const SApiDefine& define : m_Model.m_Defines)
    {
        if (IsDeclarable(define.m_strName))
            strOut += "const " + define.m_strName + " = " + std::to_string(define.m_iValue) + ";\n";
    }
    strOut += "\n// The events this server knows (name, arguments after the event object, description):\n";
    // The parts returned by CommentLines are rejoined with single spaces, so each event takes
    // exactly one comment line. A negative argument count prints "any number".
    for (const SApiEvent& event : m_Model.m_Events)
    {
        std::string strLine;
        for (const std::string& strPart : CommentLines(
                 event.m_strName + " (" +
                 (event.m_iArgumentCount < 0 ? std::string("any number") : std::to_string(event.m_iArgumentCount)) +
                 ") " + event.m_strDescription))
            strLine += (strLine.empty() ? "" : " ") + strPart;
        strOut += "//   " + strLine + "\n";
    }
    strOut += "\n";
    // hidden must be filled by WriteTable before the class loop reads it.
    std::unordered_set<std::string> hidden;
    WriteTable(strOut, "", m_Model.m_Global, hidden);
    strOut += "\n";
    std::unordered_set<std::string> declared;
    // Because bases come first, a base that was written is already in declared when its derived
    // class is reached.
    for (const SApiClass* pClass : ClassesBasesFirst())
    {
        // A class of an undeclared table, or whose base was left out, cannot be declared either.
        if (hidden.count(pClass->m_strFullName) != 0 || !IsDeclarablePath(pClass->m_strFullName, RESERVED) ||
            (!pClass->m_strBase.empty() && declared.count(pClass->m_strBase) == 0))
            continue;
        // Recorded before writing, and only for classes that are written, so a left-out base also
        // leaves out all of its descendants.
        declared.insert(pClass->m_strFullName);
        WriteClass(strOut, *pClass);
    }
    return strOut;
}

} // namespace Orvane3D
