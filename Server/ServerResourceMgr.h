#pragma once

#include "Scripting/NetGameResourceMgr.h"

class CBaseServer;

// The running server's resource manager: a stopping resource takes its elements with it, and console starts and
// stops are announced to the connected clients.
class CServerResourceMgr : public Orvane3D::CNetGameResourceMgr
{
public:
    CServerResourceMgr(Orvane3D::CScripting* pScripting, Orvane3D::CVirtualFileMgr* pFileSystem, CBaseServer* pServer);

    void RefreshResourceState(Orvane3D::CResource* pResource) override;
    void RemoveThingsAssociatedWithResource(Orvane3D::CResource* pResource) override;
    // The element manager places the map's elements.
    bool LoadMap(Orvane3D::CElementChunk* pTree, Orvane3D::CResource* pResource) override;

private:
    CBaseServer* m_pServer;
};
