#pragma once

#include "Multiplayer/NetworkHandler.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

namespace Orvane3D
{
class CArgumentArray;
class CNetMachine;
class CNetObjectMgr;
class CScripting;
class Packet;
class Stream;

// The handlers of the network events that clients send, keyed by the lower-cased name's CRC-32; handlers of one name
// run in the order they were added. Handlers removed while events are being delivered are only marked, and freed
// once the outermost delivery has finished.
class CNetworkHandlers
{
public:
    // Sends and element lookups go through the element manager.
    explicit CNetworkHandlers(CNetObjectMgr* pObjectMgr);
    ~CNetworkHandlers();
    CNetworkHandlers(const CNetworkHandlers&) = delete;
    CNetworkHandlers& operator=(const CNetworkHandlers&) = delete;

    // "triggerNetworkEvent", "triggerNetworkEventUnreliable", "addNetworkHandler" and "removeNetworkHandler".
    void RegisterFunctions(CScripting* pScripting);

    static uint32_t HashName(const char* szName);
    // Takes ownership; the handler joins the end of its name's list.
    void AddHandler(CNetworkHandler* pHandler);
    // The handlers of that name owned by the resource (every handler of that name without one).
    size_t RemoveHandlers(const char* szName, CResource* pResource);
    // Every handler the resource owns.
    size_t RemoveHandlers(CResource* pResource);
    size_t GetHandlerCount() const;

    // Runs the live handlers of the name; false when none ran.
    bool Trigger(CBaseObject* pSource, const char* szName, const CArgumentArray& arguments);
    // A PACKET_NETWORK_EVENT from a client.
    void HandlePacket(CNetMachine* pClient, Stream* pPayload);
    // The packet that carries an event to clients; null when the arguments cannot travel.
    Packet* BuildPacket(const char* szName, const CArgumentArray& arguments) const;
    // To one client (nothing for the console) or, with none, to every connected peer.
    void Send(CNetMachine* pClient, const char* szName, const CArgumentArray& arguments, bool bReliable);

    bool GetPassSource() const { return m_bPassSource; }
    void SetPassSource(bool bPassSource) { m_bPassSource = bPassSource; }
    CNetObjectMgr* GetObjectMgr() const { return m_pObjectMgr; }
    void SetObjectMgr(CNetObjectMgr* pObjectMgr) { m_pObjectMgr = pObjectMgr; }

private:
    template <typename TPredicate> size_t RemoveIf(TPredicate predicate);
    void FinishedIterating();

    bool m_bPassSource = false;
    CNetObjectMgr* m_pObjectMgr;
    int32_t m_iIterating = 0;
    std::multimap<uint32_t, std::unique_ptr<CNetworkHandler>> m_Handlers;
};
} // namespace Orvane3D
