/*
 * Holds what every definition writer shares: type words for mask kinds and property types,
 * identifier checks, comment cleaning, name clash resolution and a base-first class order. The
 * words come from the STypeWords a subclass passes in, so one switch serves each target language;
 * vector and matrix class names come from the model and give way to generic words when the model
 * has none.
 */
#include "Scripting/Definitions/DefinitionWriter.h"

#include "Engine/ArgumentType.h"

#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace Orvane3D
{

// With a known class the vector type joins class, or-word and numbers word, so "Vec3", "|" and
// "number[]" give "Vec3|number[]"; without a class only the numbers word is used.
std::string CDefinitionWriter::ParameterType(char cKind) const
{
    // A vector argument may also be given as an array; one of another length is the native's to refuse.
    auto vector = [&](const std::string& strClass)
    { return strClass.empty() ? std::string(m_Words.m_szNumbers) : strClass + m_Words.m_szOr + m_Words.m_szNumbers; };
    switch (cKind)
    {
    case 'b':
        return m_Words.m_szBoolean;
    case 'i':
        return m_Words.m_szInteger;
    case 'f':
        return m_Words.m_szNumber;
    case 's':
        return m_Words.m_szString;
    case 'c':
        return m_Words.m_szFunction;
    case 'x':
        return m_Words.m_szObject;
    case 'z':
        return vector(m_Model.m_strVec2);
    case 'v':
        return vector(m_Model.m_strVec3);
    default:
        return m_Words.m_szAny;
    }
}

// Class-typed kinds fall back to the any word when the model lacks the class.
std::string CDefinitionWriter::PropertyType(unsigned char type) const
{
    auto known = [&](const std::string& strClass)
    { return strClass.empty() ? std::string(m_Words.m_szAny) : strClass; };
    switch (type)
    {
    case ARGUMENT_BOOLEAN:
        return m_Words.m_szBoolean;
    case ARGUMENT_STRING:
        return m_Words.m_szString;
    case ARGUMENT_INTEGER:
    case ARGUMENT_LONGINTEGER:
        return m_Words.m_szInteger;
    case ARGUMENT_FLOAT:
    case ARGUMENT_DOUBLE:
        return m_Words.m_szNumber;
    case ARGUMENT_VECTOR2D:
        return known(m_Model.m_strVec2);
    case ARGUMENT_VECTOR3D:
        return known(m_Model.m_strVec3);
    case ARGUMENT_MATRIX4X4:
        return known(m_Model.m_strMatrix);
    case ARGUMENT_ARRAY:
        return m_Words.m_szArray;
    default:
        // Objects of any class, maps and the rest: the kind does not say more.
        return m_Words.m_szAny;
    }
}

// Accepts only ASCII identifiers: letters, digits and underscore, not empty, not starting with a
// digit and not in reserved; "2d", "a-b" and names with non-ASCII bytes are refused.
bool CDefinitionWriter::IsDeclarable(const std::string& strName, std::initializer_list<const char*> reserved)
{
    if (strName.empty() || (strName[0] >= '0' && strName[0] <= '9'))
        return false;
    for (char c : strName)
    {
        bool bWord = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!bWord)
            return false;
    }
    for (const char* szReserved : reserved)
    {
        if (strName == szReserved)
            return false;
    }
    return true;
}

// Each dot-separated part must pass, so "a..b" or a trailing dot fails on the empty part; at the
// last part npos makes substr take the rest.
bool CDefinitionWriter::IsDeclarablePath(const std::string& strPath, std::initializer_list<const char*> reserved)
{
    size_t uiStart = 0;
    while (true)
    {
        size_t uiDot = strPath.find('.', uiStart);
        if (!IsDeclarable(strPath.substr(uiStart, uiDot - uiStart), reserved))
            return false;
        if (uiDot == std::string::npos)
            return true;
        uiStart = uiDot + 1;
    }
}

// Splits at LF and drops other control characters (CR, tab) and DEL; trailing empty lines go,
// inner ones stay, and empty text gives no lines.
std::vector<std::string> CDefinitionWriter::CommentLines(const std::string& strText)
{
    std::vector<std::string> lines(1);
    for (char c : strText)
    {
        if (c == '\n')
            lines.emplace_back();
        else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f)
            lines.back() += c;
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// Later kinds in weakestFirst overwrite earlier ones, so each name maps to the kind that wins it:
// with Property before Function, a property and a function both named "x" leave "x" as Function.
CDefinitionWriter::VisibleMembers CDefinitionWriter::Visible(const SApiNamespace& space,
                                                             std::initializer_list<EMember> weakestFirst)
{
    VisibleMembers visible;
    for (EMember member : weakestFirst)
    {
        switch (member)
        {
        case EMember::Function:
            for (const SApiFunction& function : space.m_Functions)
                visible[function.m_strName] = member;
            break;
        case EMember::Property:
            for (const SApiProperty& property : space.m_Properties)
                visible[property.m_strName] = member;
            break;
        case EMember::Class:
            for (const SApiClass& entry : space.m_Classes)
                visible[entry.m_strName] = member;
            break;
        case EMember::Namespace:
            for (const SApiNamespace& child : space.m_Namespaces)
                visible[child.m_strName] = member;
            break;
        }
    }
    return visible;
}

std::vector<const SApiClass*> CDefinitionWriter::ClassesBasesFirst() const
{
    // Full names index the classes; a duplicate full name keeps the first.
    std::unordered_map<std::string, const SApiClass*> byName;
    std::vector<const SApiClass*> all;
    std::function<void(const SApiNamespace&)> collect = [&](const SApiNamespace& space)
    {
        for (const SApiClass& entry : space.m_Classes)
        {
            byName.emplace(entry.m_strFullName, &entry);
            all.push_back(&entry);
        }
        for (const SApiNamespace& child : space.m_Namespaces)
            collect(child);
    };
    collect(m_Model.m_Global);

    std::vector<const SApiClass*> ordered;
    std::unordered_set<const SApiClass*> placed;
    std::function<void(const SApiClass*)> place = [&](const SApiClass* pClass)
    {
        // Marking before recursing stops repeats and ends any cycle of bases.
        if (!placed.insert(pClass).second)
            return;
        // A base not found by full name (empty, or outside the tree) places nothing ahead of the
        // class.
        auto it = byName.find(pClass->m_strBase);
        if (it != byName.end())
            place(it->second);
        ordered.push_back(pClass);
    };
    // Apart from bases moved ahead, classes keep tree order.
    for (const SApiClass* pClass : all)
        place(pClass);
    return ordered;
}

} // namespace Orvane3D
