#pragma once

#include "Scripting/Definitions/DefinitionWriter.h"

#include <string>

namespace Orvane3D
{

// types/server.lua: annotations of the API as the Lua binding exposes it (methods called with ':'), for the Lua
// language server. The file is valid Lua but only describes; it is never run.
class CLuaDefinitionWriter : public CDefinitionWriter
{
public:
    explicit CLuaDefinitionWriter(const SApiModel& model);

    std::string Write() const override;

    static bool IsDeclarable(const std::string& strName);

private:
    // The annotation lines and the parameter list of a function.
    std::string Annotations(const CArgumentMask& mask, std::string& strList) const;
    void WriteFunction(std::string& strOut, const std::string& strOwner, const char* szSeparator,
                       const SApiFunction& function) const;
    void WriteClass(std::string& strOut, const SApiClass& entry) const;
    void WriteNamespace(std::string& strOut, const SApiNamespace& space) const;
};

} // namespace Orvane3D
