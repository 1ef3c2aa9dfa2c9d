#pragma once

#include "Multiplayer/NetworkHandlers.h"
#include "Scripting/ResourceMgr.h"

namespace Orvane3D
{

class CNetObjectMgr;

// The resource manager of a networked game: resources own network handlers, and maps load into the game's
// element manager.
class CNetGameResourceMgr : public CResourceMgr
{
public:
    CNetGameResourceMgr(CScripting* pScripting, CVirtualFileMgr* pFileSystem);

    void RemoveThingsAssociatedWithResource(CResource* pResource) override;

    // The game's element manager, attached once it exists; network events travel through it.
    void SetObjectMgr(CNetObjectMgr* pObjectMgr);
    CNetObjectMgr* GetObjectMgr() const { return m_pObjectMgr; }
    CNetworkHandlers& GetNetworkHandlers() { return m_NetworkHandlers; }

private:
    CNetObjectMgr* m_pObjectMgr = nullptr;
    CNetworkHandlers m_NetworkHandlers;
};

} // namespace Orvane3D
