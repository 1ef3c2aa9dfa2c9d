#pragma once

#include "Scripting/Definitions/DefinitionWriter.h"

#include <string>
#include <unordered_set>

namespace Orvane3D
{

// types/server.nut: a Squirrel stub of the API (namespaces as tables, classes, functions with their parameters, the
// types as comments), for editors' symbol lists. It compiles and runs, declaring empty functions.
class CSquirrelDefinitionWriter : public CDefinitionWriter
{
public:
    explicit CSquirrelDefinitionWriter(const SApiModel& model);

    std::string Write() const override;

    static bool IsDeclarable(const std::string& strName);

private:
    // "(a, b = null, ...)" for the code, and "a: type, b?: type, ..." for the comment.
    std::string Parameters(const CArgumentMask& mask, std::string& strTypes) const;
    // szNote goes before the signature in the comment.
    void WriteFunction(std::string& strOut, const std::string& strIndent, const char* szNote,
                       const SApiFunction& function) const;
    // Adds the classes that cannot be declared (hidden by another member, or in an undeclared table) to hidden.
    void WriteTable(std::string& strOut, const std::string& strIndent, const SApiNamespace& space,
                    std::unordered_set<std::string>& hidden) const;
    void WriteClass(std::string& strOut, const SApiClass& entry) const;
};

} // namespace Orvane3D
