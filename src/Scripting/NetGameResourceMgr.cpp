/*
 * Ties network handlers to the resource manager. The constructor registers their script functions
 * when scripting exists. SetObjectMgr passes the object manager on to them. Removing a resource's
 * things drops only the handlers that resource added.
 */
#include "Scripting/NetGameResourceMgr.h"

namespace Orvane3D
{

CNetGameResourceMgr::CNetGameResourceMgr(CScripting* pScripting, CVirtualFileMgr* pFileSystem)
    : CResourceMgr(pScripting, pFileSystem), m_NetworkHandlers(nullptr)
{
    if (pScripting != nullptr)
        m_NetworkHandlers.RegisterFunctions(pScripting);
}

void CNetGameResourceMgr::SetObjectMgr(CNetObjectMgr* pObjectMgr)
{
    m_pObjectMgr = pObjectMgr;
    m_NetworkHandlers.SetObjectMgr(pObjectMgr);
}

void CNetGameResourceMgr::RemoveThingsAssociatedWithResource(CResource* pResource)
{
    m_NetworkHandlers.RemoveHandlers(pResource);
}

} // namespace Orvane3D
