/*
 * Builds a TypeScript declaration file from an SApiModel so editors can check calls in JavaScript
 * resources. Write starts from a header that declares Referenceable, console, thread and a few
 * globals, then writes the constants as numeric declarations. WriteEvents adds the
 * ServerEventHandlers interface and generic overloads of the two event-binding functions.
 * WriteNamespaceBody then walks the global namespace recursively, writing properties, functions,
 * classes in place and nested namespaces. A name that fails IsDeclarable is not declared; Skipped
 * leaves a "// not declarable:" line in its place.
 */
#include "Scripting/Definitions/TypeScriptDefinitionWriter.h"

namespace Orvane3D
{

namespace
{
// The names this header declares are also listed in RESERVED, so the model cannot declare them a
// second time.
constexpr const char* HEADER =
    R"(// The server's script API as JavaScript resources see it, written by "dumpdoc". Point the editor at this file (a
// jsconfig.json, or /// <reference path="..."/> at the top of a script) and start a script with // @ts-check to
// have its calls checked. Return values and the values behind "any" are whatever the native hands back.

/** The base of every object the server hands to scripts. */
declare class Referenceable {
    protected constructor();
}

declare const global: typeof globalThis;
/** Collects the JavaScript garbage now. */
declare function collectGarbage(): void;
/** Writes to the server's log. */
declare const console: {
    log(message?: any): void;
    info(message?: any): void;
    warn(message?: any): void;
    error(message?: any): void;
    /** Logs the message as an error when the condition is false. */
    assert(condition?: any, message?: any): void;
};
/** Generators that pause without holding up the server. */
declare const thread: {
    /** Runs the generator; each value it yields is a pause in milliseconds. */
    create(generatorFunction: () => Iterator<any>): void;
    /** Use with yield*: pauses the generator for that long. */
    wait(milliseconds: number): Iterable<number>;
};
)";

// Words a declaration may not take as its name in a module or namespace, and the names this file declares itself.
const std::initializer_list<const char*> RESERVED = {
    // clang-format off
    "break", "case", "catch", "class", "const", "continue", "debugger", "default", "delete", "do", "else", "enum",
    "export", "extends", "false", "finally", "for", "function", "if", "import", "in", "instanceof", "new", "null",
    "return", "super", "switch", "this", "throw", "true", "try", "typeof", "var", "void", "while", "with",
    "implements", "interface", "let", "package", "private", "protected", "public", "static", "yield", "await",
    "any", "boolean", "number", "string", "symbol", "never", "unknown", "undefined", "console", "thread",
    "collectGarbage", "Referenceable", "ServerEventHandlers", "constructor", "prototype", "arguments", "eval",
    "global", "globalThis"
    // clang-format on
};

void WriteComment(std::string& strOut, const std::string& strIndent, const std::string& strText)
{
    std::vector<std::string> lines = CDefinitionWriter::CommentLines(strText);
    if (lines.empty())
        return;
    strOut += strIndent + "/**\n";
    for (std::string& strLine : lines)
    {
        // A description must not end the comment early.
        for (size_t i = strLine.find("*/"); i != std::string::npos; i = strLine.find("*/", i))
            strLine.insert(i + 1, " ");
        strOut += strIndent + " * " + strLine + "\n";
    }
    strOut += strIndent + " */\n";
}

// The lines from CommentLines are concatenated without separators, so the marker stays on one
// line.
void Skipped(std::string& strOut, const std::string& strIndent, const std::string& strName)
{
    strOut += strIndent + "// not declarable: ";
    for (const std::string& strLine : CDefinitionWriter::CommentLines(strName))
        strOut += strLine;
    strOut += "\n";
}

// Filled by position into STypeWords. Both the integer and the float slots take "number", and the
// union separator is " | ".
const CDefinitionWriter::STypeWords WORDS = {
    "boolean",  "number", "number", "string", "(...args: any[]) => any", "Referenceable | null",
    "number[]", "any[]",  "any",    " | "};
} // namespace

CTypeScriptDefinitionWriter::CTypeScriptDefinitionWriter(const SApiModel& model) : CDefinitionWriter(model, WORDS) {}

bool CTypeScriptDefinitionWriter::IsDeclarable(const std::string& strName)
{
    return CDefinitionWriter::IsDeclarable(strName, RESERVED);
}

// Builds the typed parameter list; a variadic mask adds ", ...rest: any[]", or just "...rest:
// any[]" when there are no fixed parameters.
std::string CTypeScriptDefinitionWriter::Parameters(const CArgumentMask& mask) const
{
    std::string strOut;
    const auto& parameters = mask.GetParameters();
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        if (i != 0)
            strOut += ", ";
        strOut +=
            mask.ParameterName(i) + (parameters[i].m_bOptional ? "?: " : ": ") + ParameterType(parameters[i].m_cKind);
    }
    if (mask.HasVarArgs())
        strOut += std::string(parameters.empty() ? "" : ", ") + "...rest: any[]";
    return strOut;
}

void CTypeScriptDefinitionWriter::WriteProperty(std::string& strOut, const std::string& strIndent, bool bMember,
                                                const SApiProperty& property) const
{
    // Returning the void call both writes the marker and leaves the function.
    if (!IsDeclarable(property.m_strName))
        return Skipped(strOut, strIndent, property.m_strName);
    // Class members are either readonly or plain. Namespace-level properties become const when
    // read-only and let otherwise.
    const char* szKeyword =
        bMember ? (property.m_bReadOnly ? "readonly " : "") : (property.m_bReadOnly ? "const " : "let ");
    strOut += strIndent + szKeyword + property.m_strName + ": " + PropertyType(property.m_Type) + ";\n";
}

void CTypeScriptDefinitionWriter::WriteClass(std::string& strOut, const std::string& strIndent,
                                             const std::string& strDeclare, const SApiClass& entry) const
{
    if (!IsDeclarable(entry.m_strName))
        return Skipped(strOut, strIndent, entry.m_strName);
    // A class without a base extends Referenceable, so every class shares the header's base.
    std::string strBase = entry.m_strBase.empty() ? "Referenceable" : entry.m_strBase;
    strOut += strIndent + strDeclare + "class " + entry.m_strName + " extends " + strBase + " {\n";
    std::string strInner = strIndent + "    ";
    // A protected constructor lets checked scripts refer to the type but flags any attempt to
    // construct it with new.
    if (entry.m_bConstructible)
        strOut += strInner + "constructor(" + Parameters(entry.m_Constructor) + ");\n";
    else
        strOut += strInner + "protected constructor();\n";
    for (const SApiProperty& property : entry.m_Properties)
        WriteProperty(strOut, strInner, true, property);
    // Vectors also index as v[0] (the binding maps the indices onto x, y and z).
    size_t uiComponents = entry.m_strFullName == m_Model.m_strVec2   ? 2
                          : entry.m_strFullName == m_Model.m_strVec3 ? 3
                                                                     : 0;
    for (size_t i = 0; i < uiComponents; ++i)
        strOut += strInner + std::to_string(i) + ": number;\n";
    for (const SApiFunction& function : entry.m_Statics)
    {
        // Static methods get the same signature as methods, with the static keyword; every return
        // type is any.
        if (IsDeclarable(function.m_strName))
            strOut += strInner + "static " + function.m_strName + "(" + Parameters(function.m_Mask) + "): any;\n";
        else
            Skipped(strOut, strInner, function.m_strName);
    }
    for (const SApiFunction& function : entry.m_Methods)
    {
        if (IsDeclarable(function.m_strName))
            strOut += strInner + function.m_strName + "(" + Parameters(function.m_Mask) + "): any;\n";
        else
            Skipped(strOut, strInner, function.m_strName);
    }
    strOut += strIndent + "}\n";
}

void CTypeScriptDefinitionWriter::WriteNamespaceBody(std::string& strOut, const std::string& strIndent,
                                                     const SApiNamespace& space) const
{
    // In the global scope every declaration needs "declare"; inside a declared namespace none may have it.
    std::string strDeclare = space.m_strFullName.empty() ? "declare " : "";
    // The binding defines functions, then namespaces, then properties, then classes: a later one replaces an earlier
    // one of the same name.
    VisibleMembers visible = Visible(space, {EMember::Function, EMember::Namespace, EMember::Property, EMember::Class});
    for (const SApiProperty& property : space.m_Properties)
    {
        if (IsVisible(visible, property.m_strName, EMember::Property))
            WriteProperty(strOut, strIndent + strDeclare, false, property);
    }
    for (const SApiFunction& function : space.m_Functions)
    {
        if (!IsVisible(visible, function.m_strName, EMember::Function))
            continue;
        // Visibility is checked before declarability, so a hidden function leaves no marker.
        if (!IsDeclarable(function.m_strName))
        {
            Skipped(strOut, strIndent, function.m_strName);
            continue;
        }
        strOut +=
            strIndent + strDeclare + "function " + function.m_strName + "(" + Parameters(function.m_Mask) + "): any;\n";
    }
    // WriteClass makes its own declarability check and writes the marker.
    for (const SApiClass& entry : space.m_Classes)
    {
        if (IsVisible(visible, entry.m_strName, EMember::Class))
            WriteClass(strOut, strIndent, strDeclare, entry);
    }
    for (const SApiNamespace& child : space.m_Namespaces)
    {
        if (!IsVisible(visible, child.m_strName, EMember::Namespace))
            continue;
        if (!IsDeclarable(child.m_strName))
        {
            Skipped(strOut, strIndent, child.m_strName);
            continue;
        }
        // Only the root has a non-empty strDeclare, so members of a nested namespace, whose full
        // name is not empty, are written without "declare".
        strOut += strIndent + strDeclare + "namespace " + child.m_strName + " {\n";
        WriteNamespaceBody(strOut, strIndent + "    ", child);
        strOut += strIndent + "}\n";
    }
}

// Handlers of the known events get the event object and as many arguments as the type says; a name the map does
// not hold falls through to the plain signature.
void CTypeScriptDefinitionWriter::WriteEvents(std::string& strOut) const
{
    // The interface maps each event name to its handler's function type; the generic overloads
    // below index it.
    strOut +=
        "\n/** The events this server knows, with what their handlers receive. */\ninterface ServerEventHandlers {\n";
    for (const SApiEvent& event : m_Model.m_Events)
    {
        if (!IsDeclarable(event.m_strName))
        {
            Skipped(strOut, "    ", event.m_strName);
            continue;
        }
        WriteComment(strOut, "    ", event.m_strDescription);
        // The event object's type depends on whether the event can be cancelled. An empty type
        // name falls back to any.
        const std::string& strEvent = event.m_bCancellable ? m_Model.m_strCancellableEvent : m_Model.m_strEvent;
        std::string strHandler = "(event: " + (strEvent.empty() ? std::string("any") : strEvent);
        // A negative count means any number of arguments, and the loop below then does not run. A
        // count of 2 gives "(event: E, argument1: any, argument2: any) => any".
        if (event.m_iArgumentCount < 0)
            strHandler += ", ...args: any[]";
        for (int32_t i = 0; i < event.m_iArgumentCount; ++i)
            strHandler += ", argument" + std::to_string(i + 1) + ": any";
        strOut += "    " + event.m_strName + ": " + strHandler + ") => any;\n";
    }
    strOut += "}\n";
    // Only global addEventHandler and bindEventHandler get the generic overload, and only when
    // their first parameter is a string ('s') and their last a callback ('c').
    for (const SApiFunction& function : m_Model.m_Global.m_Functions)
    {
        const std::string& strName = function.m_strName;
        if (strName != "addEventHandler" && strName != "bindEventHandler")
            continue;
        const auto& parameters = function.m_Mask.GetParameters();
        if (parameters.size() < 2 || parameters.front().m_cKind != 's' || parameters.back().m_cKind != 'c')
            continue;
        std::string strMiddle;
        // Parameters between the name and the handler keep their names and types. A mask s, x, c
        // yields "name: K" followed by ", " plus the middle parameter's name and type, then the
        // handler.
        for (size_t i = 1; i + 1 < parameters.size(); ++i)
            strMiddle += ", " + function.m_Mask.ParameterName(i) + ": " + ParameterType(parameters[i].m_cKind);
        // K ties the handler type to the event name, so an editor checks the handler against that
        // event's entry in ServerEventHandlers.
        strOut += "declare function " + strName + "<K extends keyof ServerEventHandlers>(name: K" + strMiddle +
                  ", handler: ServerEventHandlers[K]): any;\n";
    }
}

std::string CTypeScriptDefinitionWriter::Write() const
{
    std::string strOut = HEADER;
    strOut += "\n// Constants.\n";
    for (const SApiDefine& define : m_Model.m_Defines)
    {
        if (IsDeclarable(define.m_strName))
            strOut += "declare const " + define.m_strName + ": number; // " + std::to_string(define.m_iValue) + "\n";
    }
    // The events come before the namespaces, so the interface exists ahead of the global
    // declarations.
    WriteEvents(strOut);
    strOut += "\n";
    WriteNamespaceBody(strOut, "", m_Model.m_Global);
    return strOut;
}

} // namespace Orvane3D
