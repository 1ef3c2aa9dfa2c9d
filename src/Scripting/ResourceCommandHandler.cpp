#include "Scripting/ResourceCommandHandler.h"

#include "Scripting/CommandHandlers.h"
#include "Scripting/ResourceMgr.h"

namespace Orvane3D
{

CResource* CResourceCommandHandler::FindNamedResource(const char* szParameters)
{
    if (szParameters == nullptr || szParameters[0] == '\0')
    {
        GetRegistry()->GetLogger()->LogFormatted(LOG_ERROR, "No resource specified!");
        return nullptr;
    }
    CResource* pResource = m_pResourceMgr->FindResourceByName(szParameters);
    if (pResource == nullptr)
        Report(LOG_ERROR, "Unable to find the resource %s!", szParameters);
    return pResource;
}

void CResourceCommandHandler::Report(eLogType type, const char* szFormat, const char* szName)
{
    GetRegistry()->GetLogger()->LogFormatted(type, szFormat, szName);
}

} // namespace Orvane3D
