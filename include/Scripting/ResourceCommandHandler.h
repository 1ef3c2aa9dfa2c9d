#pragma once

#include "Engine/Logger.h"
#include "Scripting/CommandHandler.h"

namespace Orvane3D
{

class CResource;
class CResourceMgr;

// Base of the console commands that manage resources: they report through the command registry's logger.
class CResourceCommandHandler : public CCommandHandler
{
public:
    explicit CResourceCommandHandler(CResourceMgr* pResourceMgr) : m_pResourceMgr(pResourceMgr) {}

protected:
    // The resource named by the parameters, or null after reporting "No resource specified!" or "Unable to find the
    // resource %s!".
    CResource* FindNamedResource(const char* szParameters);
    void Report(eLogType type, const char* szFormat, const char* szName);
    // Finds the named resource and, when its started state is the one the action needs, runs the manager's action;
    // reports szDone or szFailed with the resource's name.
    void RunOnNamed(const char* szParameters, bool bNeedsStarted, bool (CResourceMgr::*pfnAction)(CResource*),
                    const char* szDone, const char* szFailed);

    CResourceMgr* m_pResourceMgr;
};

} // namespace Orvane3D
