#include "Scripting/Definitions/DefinitionWriter.h"

#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace Orvane3D
{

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
        if (!placed.insert(pClass).second)
            return;
        auto it = byName.find(pClass->m_strBase);
        if (it != byName.end())
            place(it->second);
        ordered.push_back(pClass);
    };
    for (const SApiClass* pClass : all)
        place(pClass);
    return ordered;
}

} // namespace Orvane3D
