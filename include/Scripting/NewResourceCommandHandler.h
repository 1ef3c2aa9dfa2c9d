#pragma once

#include "Scripting/ResourceCommandHandler.h"

#include <string>

namespace Orvane3D
{

// The console command "newresource NAME LANGUAGE": writes a resource from the language's template into
// resources/NAME and makes it known, ready for "start NAME". It refuses a name that is taken or is not a plain
// folder name.
class CNewResourceCommandHandler : public CResourceCommandHandler
{
public:
    static constexpr size_t MAX_NAME_LENGTH = 64;

    using CResourceCommandHandler::CResourceCommandHandler;

    void Execute(const char* szCommand, const char* szParameters, CNetMachine* pClient) override;

    // Letters, digits, '_' and '-', not starting with '-', at most MAX_NAME_LENGTH characters.
    static bool IsPlainName(const std::string& strName);
};

} // namespace Orvane3D
