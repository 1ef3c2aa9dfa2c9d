#pragma once

#include "Engine/ArgumentContext.h"
#include "Multiplayer/NetObjectFlags.h"
#include "Multiplayer/PoolSlotSet.h"
#include "Multiplayer/StreamingGrid.h"
#include "Multiplayer/SyncRecordCache.h"
#include "Multiplayer/SyncSchedule.h"
#include "Network/NetPacketTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Orvane3D
{
class CArgument;
class CArgumentMap;
class CBaseObject;
class CElementChunk;
class CNetMachine;
class CNetMachines;
class CNetObject;
class CNetServer;
class CScripting;
class ReflectedClass;
class INetObjectEvents;
class INetObjectSender;
class Packet;
class Stream;

enum eNetSyncMethod
{
    NET_SYNC_METHOD_NONE = 0,
    NET_SYNC_METHOD_INTERVAL = 1,
    NET_SYNC_METHOD_REPLAY = 2,
};

// Owns the registered elements: ids, names, streaming to clients, syncer choice, batched create, delete and sync
// packets, and destruction.
class CNetObjectMgr : public IArgumentContext
{
public:
    CNetObjectMgr();
    ~CNetObjectMgr() override;

    virtual CNetObject* Create(int iType) { return nullptr; }
    // Places what a resource's map file describes; the plain manager accepts any map and places nothing.
    virtual bool LoadMap(const CElementChunk* pRoot, CBaseObject* pResource) { return true; }

    // Element references in element data and network events.
    CArgument* CreateArgument(unsigned char type) override;

    void SetServerMode(bool bServerMode) { m_bServerMode = bServerMode; }
    bool IsServerMode() const { return m_bServerMode; }
    void SetSender(INetObjectSender* pSender) { m_pSender = pSender; }
    INetObjectSender* GetSender() const { return m_pSender; }
    void SetMachines(CNetMachines* pMachines) { m_pMachines = pMachines; }
    CNetMachines* GetMachines() const { return m_pMachines; }
    // The transport, for what only it knows about a client (ping) and can do to one (disconnect).
    void SetNetServer(CNetServer* pNetServer) { m_pNetServer = pNetServer; }
    CNetServer* GetNetServer() const { return m_pNetServer; }
    void SetEvents(INetObjectEvents* pEvents) { m_pEvents = pEvents; }
    INetObjectEvents* GetEvents() const { return m_pEvents; }
    void SetSyncSettings(eNetSyncMethod method, ePacketPriority priority, uint32_t uiFlags);
    eNetSyncMethod GetSyncMethod() const { return m_SyncMethod; }

    // Sending, all low priority, reliable, channel 0.
    bool SendObjectRelatedPacket(Packet* pPacket, CNetObject* pObject);
    void SendPacketExcluding(Packet* pPacket, CNetMachine* pExcept);
    void SendEveryonePacket(Packet* pPacket);
    bool SendTo(CNetMachine* pMachine, Packet* pPacket, ePacketPriority priority = PRIORITY_LOW,
                uint32_t uiFlags = PACKET_RELIABLE, uint8_t ucChannel = 0);

    bool RegisterNetObject(CNetObject* pObject);
    bool DestroyObject(CNetObject* pObject, bool bInform, bool bForce);
    void SendCreatePacket(CNetMachine* pMachine, CNetObject* pObject);
    // Destroys every registered element in slot order.
    void DestroyAll();

    CNetObject* FromId(int32_t iId) const;
    CNetObject* FromName(const char* szName) const;
    CNetObject* GetPoolObject(size_t uSlot) const;
    size_t GetCount() const { return m_uCount; }
    int32_t GetNextId() const { return m_iNextId; }
    void SetNextId(int32_t iNextId) { m_iNextId = iNextId; }
    // Walks the registered elements in slot order.
    template <typename Fn> void ForEachElement(Fn&& fn) const
    {
        m_Live.ForEach([&](size_t uSlot) { fn(m_Pool[uSlot]); });
    }

    // Streaming.
    bool OnStreamObjectInForClient(CNetObject* pObject, CNetMachine* pMachine);
    void CreateObjectsAsNeeded(CNetMachine* pMachine, int32_t iTypeMask);
    void DeleteFarAwayStuff(CNetMachine* pMachine);
    // Vehicles first, then everything, then the stream-out pass, for a joined machine.
    void ManageElements(CNetMachine* pMachine);
    // The lowest-indexed client that has an element becomes its syncer when it has none.
    void SelectSyncers();
    // One streaming pass over every machine slot, then syncer selection.
    void UpdateStreaming();

    // Sync.
    void SendSync(CNetMachine* pMachine, ePacketPriority priority, uint32_t uiFlags);
    // Every joined machine, with the configured priority and flags; only with the "interval" method. A client gets
    // the records that changed since it last got them (or are due for their refresh), its near elements each pass
    // and the far ones in their turn (see SSyncTuning).
    void SendAllSync();
    void SetSyncTuning(const SSyncTuning& tuning) { m_SyncSchedule.SetTuning(tuning); }
    const SSyncTuning& GetSyncTuning() const { return m_SyncSchedule.GetTuning(); }
    const CSyncSchedule& GetSyncSchedule() const { return m_SyncSchedule; }
    // Sync records and batch bytes handed to the transport since start, every client counted.
    uint64_t GetSyncRecordsSent() const { return m_ullSyncRecordsSent; }
    uint64_t GetSyncBytesSent() const { return m_ullSyncBytesSent; }

    // The element and client script API: root functions, the classes "Client", "Element" and "NetObjectFlags" and
    // the invalid id constants. Server mode at this call decides which setters and functions exist.
    void RegisterFunctions(CScripting* pScripting);
    ReflectedClass* GetClientClass() const { return m_pClientClass; }
    ReflectedClass* GetElementClass() const { return m_pElementClass; }
    ReflectedClass* GetNetObjectFlagsClass() const { return m_pNetObjectFlagsClass; }

    // Element packets from clients. Each returns false for a malformed packet (logged), true otherwise.
    bool HandleSyncPacket(CNetMachine* pMachine, Stream* pStream);
    bool HandleDeletePacket(CNetMachine* pMachine, Stream* pStream);
    bool HandleRequestSyncerPacket(CNetMachine* pMachine, Stream* pStream);
    bool HandleStreamingStatePacket(CNetMachine* pMachine, Stream* pStream);
    // Dispatches ids 4, 12, 31 and 33; false for any other id.
    bool HandleElementPacket(CNetMachine* pMachine, uint32_t uiPacketId, Stream* pStream);

    // The element side of a client's disconnect.
    void OnClientDisconnect(CNetMachine* pMachine);

    // Element data map rule and encoding, shared with client data.
    static bool SetData(CArgumentMap& map, const char* szKey, const CArgument* pValue);
    static bool WriteData(const CArgumentMap& map, Stream* pStream);
    // A new packet that starts with a record count of 1 and the element id or client index it is about.
    static Packet* NewRecordPacket(uint32_t uiPacketId, int32_t iSubject);
    // One change entry: u16 count 1, key, type byte and payload (a null value is the type byte 0 alone).
    static bool WriteDataChange(Stream* pStream, const char* szKey, const CArgument* pValue);

private:
    friend class CNetObject;

    void OnIdChanged(CNetObject* pObject, int32_t iOldId, int32_t iNewId);
    void OnNameChanged(CNetObject* pObject, const char* szOldName, const char* szNewName);
    void OnCreatedForChanged(CNetObject* pObject, int iIndex, bool bCreated);
    // Keeps the unsynced set in step with the element's syncer and the clients that have it.
    void OnSyncerChanged(CNetObject* pObject);
    // What the streaming grid reads of the element may have changed.
    void OnStreamingStateChanged(CNetObject* pObject);
    int32_t AllocateId();
    void ResolveParents(CNetObject* pObject);
    void StopWaitingForParent(CNetObject* pObject);
    size_t FindFreeSlot() const;
    int GetClientDimension(CNetMachine* pMachine);
    bool SameDimension(CNetObject* pObject, CNetMachine* pMachine);
    bool AllowedByEvent(bool (INetObjectEvents::*pfnEvent)(CNetObject*, CNetMachine*), CNetObject* pObject,
                        CNetMachine* pMachine);
    void ReleaseFromPool(CNetObject* pObject);
    // The stream-in test without its event.
    bool MayStreamIn(CNetObject* pObject, CNetMachine* pMachine);
    bool StaysCreated(CNetObject* pObject, CNetMachine* pMachine);
    bool StreamOut(CNetObject* pObject, CNetMachine* pMachine);
    bool HandleDeletedId(CNetMachine* pMachine, int32_t iId);
    // Brings the streaming grid in step with every registered element as it stands now.
    void RefreshGrid();
    void RecordSyncer(size_t uSlot, const CNetMachine* pSyncer);
    // The elements a create pass for the machine must look at. The vehicle and the full walk of one client share
    // them while nothing moved in between.
    void CollectStreamInCandidates(CNetMachine* pMachine, CPoolSlotSet& candidates);
    // After an event handler ran, elements may have moved, changed dimension or flags, come or gone.
    void OnEventRaised();
    CNetMachine* GetMachine(int iIndex) const;
    // The interval pass for one client.
    void SendChangedSync(CNetMachine* pMachine);
    // Hands one finished sync batch to the transport and counts its bytes.
    void SendSyncPacket(CNetMachine* pMachine, Packet* pPacket, ePacketPriority priority, uint32_t uiFlags);
    // The elements the client may get a record of, with their records and distances.
    void CollectSyncCandidates(CNetMachine* pMachine);
    // Candidates at or within this squared distance go every pass: the configured distance, widened to take in the
    // configured count of nearest.
    float GetNearDistanceSq();
    // Walks a slot set in order, fetching elements a few slots ahead: they lie scattered over the heap, and a full
    // pool should cost about what a small one does.
    template <typename Fn> void ForEachPrefetched(const CPoolSlotSet& set, std::vector<size_t>& slots, Fn&& fn);

    bool m_bServerMode = false;
    INetObjectSender* m_pSender = nullptr;
    CNetServer* m_pNetServer = nullptr;
    CNetMachines* m_pMachines = nullptr;
    INetObjectEvents* m_pEvents = nullptr;
    ReflectedClass* m_pClientClass = nullptr;
    ReflectedClass* m_pElementClass = nullptr;
    ReflectedClass* m_pNetObjectFlagsClass = nullptr;
    std::array<CNetObject*, NET_OBJECT_POOL_SIZE> m_Pool{};
    size_t m_uCount = 0;
    CPoolSlotSet m_Live;
    std::array<CPoolSlotSet, 256> m_CreatedFor;
    // The registered elements that some client has and no client syncs: the only ones a syncer may be chosen for.
    CPoolSlotSet m_Unsynced;
    // The registered elements each client syncs, and the client each slot's element was last recorded with (-1 for
    // none): an element kept for its syncer streams in for it wherever it stands.
    std::array<CPoolSlotSet, 256> m_SyncedBy;
    std::array<int16_t, NET_OBJECT_POOL_SIZE> m_SyncerOf;
    std::unordered_map<int32_t, CNetObject*> m_ElementsById;
    std::unordered_map<std::string, CNetObject*> m_ElementsByName;
    // Registered elements whose parent id named no element yet, by that id.
    std::unordered_multimap<int32_t, CNetObject*> m_WaitingForParent;
    int32_t m_iNextId = 0;
    CStreamingGrid m_Grid;
    // The grid still tells where every element stands: only within a streaming pass, until an element comes or goes,
    // reports a change or a script handler runs.
    bool m_bGridFresh = false;
    // Counts the grid's updates.
    uint64_t m_uGridGeneration = 0;
    // The last candidates collected and whom they were for.
    struct CandidatesKey
    {
        int iMachine = -1;
        uint64_t uGeneration = 0;
        int32_t iDimension = 0;
        bool bKnown = false;
        CVector3D vecPosition;
        bool operator==(const CandidatesKey& other) const;
    };
    CandidatesKey m_CandidatesKey;
    CPoolSlotSet m_Candidates;
    bool m_bInStreamingPass = false;
    // The slots of one sync batch, kept to avoid an allocation per client.
    std::vector<size_t> m_SyncSlots;
    struct SSyncCandidate
    {
        size_t m_uSlot;
        const CSyncRecordCache::SRecord* m_pRecord;
        float m_fDistanceSq;
    };
    std::vector<SSyncCandidate> m_SyncCandidates;
    std::vector<float> m_SyncDistances;
    CSyncSchedule m_SyncSchedule;
    CSyncRecordCache m_SyncRecords;
    eNetSyncMethod m_SyncMethod = NET_SYNC_METHOD_INTERVAL;
    ePacketPriority m_SyncPriority = PRIORITY_LOW;
    uint32_t m_uiSyncFlags = 0;
    uint64_t m_ullSyncRecordsSent = 0;
    uint64_t m_ullSyncBytesSent = 0;
};
} // namespace Orvane3D
