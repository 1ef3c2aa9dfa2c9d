#pragma once

#include "Scripting/NetGameResourceMgr.h"

namespace Orvane3D
{
class CHTTPMgr;
class CNetServerCompatibilityShim;
} // namespace Orvane3D

// The running server's resource manager: a stopping resource takes its elements with it, and console starts and
// stops are announced to the connected clients.
class CScriptDatabase;

class CServerResourceMgr : public Orvane3D::CNetGameResourceMgr
{
public:
    // Resource starts and stops are announced through the transport.
    CServerResourceMgr(Orvane3D::CScripting* pScripting, Orvane3D::CVirtualFileMgr* pFileSystem,
                       Orvane3D::CNetServerCompatibilityShim* pTransport);

    // The scripts' HTTP requests, cancelled with the resource that made them; null once they are gone.
    void SetHTTPMgr(Orvane3D::CHTTPMgr* pHTTPMgr) { m_pHTTPMgr = pHTTPMgr; }
    // The scripts' database callbacks, dropped with the resource that is waiting for them.
    void SetScriptDatabase(CScriptDatabase* pDatabase) { m_pScriptDatabase = pDatabase; }

    void RefreshResourceState(Orvane3D::CResource* pResource) override;
    void RemoveThingsAssociatedWithResource(Orvane3D::CResource* pResource) override;
    // The element manager places the map's elements.
    bool LoadMap(Orvane3D::CElementChunk* pTree, Orvane3D::CResource* pResource) override;

private:
    Orvane3D::CNetServerCompatibilityShim* m_pTransport;
    Orvane3D::CHTTPMgr* m_pHTTPMgr = nullptr;
    CScriptDatabase* m_pScriptDatabase = nullptr;
};
