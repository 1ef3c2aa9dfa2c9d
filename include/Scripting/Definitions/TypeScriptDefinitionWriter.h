#pragma once

#include "Scripting/Definitions/DefinitionWriter.h"

#include <string>

namespace Orvane3D
{

// types/server.d.ts: the API as the JavaScript binding exposes it, for editors to complete and check resources.
class CTypeScriptDefinitionWriter : public CDefinitionWriter
{
public:
    explicit CTypeScriptDefinitionWriter(const SApiModel& model);

    std::string Write() const override;

    static bool IsDeclarable(const std::string& strName);

private:
    std::string Parameters(const CArgumentMask& mask) const;
    // Class members are readonly or not; namespace members are const or let.
    void WriteProperty(std::string& strOut, const std::string& strIndent, bool bMember,
                       const SApiProperty& property) const;
    void WriteClass(std::string& strOut, const std::string& strIndent, const std::string& strDeclare,
                    const SApiClass& entry) const;
    void WriteNamespaceBody(std::string& strOut, const std::string& strIndent, const SApiNamespace& space) const;
    void WriteEvents(std::string& strOut) const;
};

} // namespace Orvane3D
