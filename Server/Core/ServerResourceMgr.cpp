/*
 * Manages resources on the server side. Each start or stop of a resource goes to every client as
 * one reliable packet. When a resource stops, the net objects, HTTP requests and database
 * callbacks it owns are released first, and then the base class does its own cleanup. The
 * constructor turns on server mode and the passing of the client or source to commands, network
 * handlers and key binds.
 */
#include "Core/ServerResourceMgr.h"

#include "Core/ScriptDatabase.h"
#include "Engine/BinaryWriter.h"
#include "Engine/CRC32.h"
#include "Multiplayer/HTTPMgr.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Network/NetServerCompatibilityShim.h"
#include "Network/Packet.h"
#include "Network/PacketId.h"

#include <vector>

using namespace Orvane3D;

CServerResourceMgr::CServerResourceMgr(CScripting* pScripting, CVirtualFileMgr* pFileSystem,
                                       CNetServerCompatibilityShim* pTransport)
    : CNetGameResourceMgr(pScripting, pFileSystem), m_pTransport(pTransport)
{
    SetServerMode(true);
    GetCommands().SetPassClient(true);
    GetNetworkHandlers().SetPassSource(true);
    GetKeyBinds().SetPassClient(true);
}

void CServerResourceMgr::RefreshResourceState(CResource* pResource)
{
    Strong<Packet> pPacket;
    if (pResource->IsStarted())
    {
        pPacket = Strong<Packet>::Adopt(new Packet(PACKET_RESOURCE_LIST));
        // A count of 1 lets the resource-list packet carry this single resource.
        CBinaryWriter(pPacket).WriteUInt32(1);
        pResource->WriteClientInfo(pPacket);
    }
    else
    {
        pPacket = Strong<Packet>::Adopt(new Packet(PACKET_RESOURCE_STOPPED));
        // A stopped resource is named by the CRC32 of its lowercased name, so case does not matter
        // when matching it.
        CBinaryWriter(pPacket).WriteUInt32(CRC32HashLowerCase(pResource->GetName()));
    }
    m_pTransport->SendEveryonePacket(pPacket, PRIORITY_LOW, PACKET_RELIABLE, 0);
}

void CServerResourceMgr::RemoveThingsAssociatedWithResource(CResource* pResource)
{
    CNetObjectMgr* pObjectMgr = GetObjectMgr();
    if (pObjectMgr != nullptr)
    {
        // Owned objects are collected first and destroyed after the walk, so the walk never sees
        // the collection change under it; the strong references keep each object alive until it is
        // destroyed.
        std::vector<Strong<CNetObject>> owned;
        pObjectMgr->ForEachElement(
            [&](CNetObject* pObject)
            {
                if (pObject->GetResource() == pResource)
                    owned.push_back(Strong<CNetObject>::Share(pObject));
            });
        for (CNetObject* pObject : owned)
            pObjectMgr->DestroyObject(pObject, true, false);
    }
    if (m_pHTTPMgr != nullptr)
        m_pHTTPMgr->CancelOwnedBy(pResource);
    if (m_pScriptDatabase != nullptr)
        m_pScriptDatabase->CancelOwnedBy(pResource);
    // The base cleanup runs last, after the server-side owners have let go.
    CNetGameResourceMgr::RemoveThingsAssociatedWithResource(pResource);
}

bool CServerResourceMgr::LoadMap(CElementChunk* pTree, CResource* pResource)
{
    CNetObjectMgr* pObjectMgr = GetObjectMgr();
    // Without an object manager the map counts as loaded.
    return pObjectMgr == nullptr || pObjectMgr->LoadMap(pTree, pResource);
}
