/*
 * Provides the shared steps of resource console commands. A command's whole parameter string names
 * a resource, which is looked up in the manager. RunOnNamed calls a manager action on it only when
 * its started state matches what the command needs, then logs the done or failed message with the
 * resource's name.
 */
#include "Scripting/ResourceCommandHandler.h"

#include "Scripting/CommandHandlers.h"
#include "Scripting/ResourceMgr.h"

namespace Orvane3D
{

CResource* CResourceCommandHandler::FindNamedResource(const char* szParameters)
{
    if (szParameters == nullptr || szParameters[0] == '\0')
    {
        // An empty name is logged without arguments, since there is no name to put into a format.
        GetRegistry()->GetLogger()->LogFormatted(LOG_ERROR, "No resource specified!");
        return nullptr;
    }
    // The whole parameter string is the name, so "foo bar" looks up a resource literally named
    // "foo bar".
    CResource* pResource = m_pResourceMgr->FindResourceByName(szParameters);
    if (pResource == nullptr)
        Report(LOG_ERROR, "Unable to find the resource %s!", szParameters);
    return pResource;
}

void CResourceCommandHandler::Report(eLogType type, const char* szFormat, const char* szName)
{
    // szFormat is expected to hold exactly one %s, which takes szName.
    GetRegistry()->GetLogger()->LogFormatted(type, szFormat, szName);
}

void CResourceCommandHandler::RunOnNamed(const char* szParameters, bool bNeedsStarted,
                                         bool (CResourceMgr::*pfnAction)(CResource*), const char* szDone,
                                         const char* szFailed)
{
    CResource* pResource = FindNamedResource(szParameters);
    if (pResource == nullptr)
        return;
    // When the started state does not match, the action is never called. For example, stopping a
    // stopped resource logs szFailed without touching it.
    if (pResource->IsStarted() == bNeedsStarted && (m_pResourceMgr->*pfnAction)(pResource))
        Report(LOG_INFO, szDone, pResource->GetName().c_str());
    else
        Report(LOG_ERROR, szFailed, pResource->GetName().c_str());
}

} // namespace Orvane3D
