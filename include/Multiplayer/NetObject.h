#pragma once

#include "Engine/ArgumentMap.h"
#include "Engine/BaseObject.h"
#include "Engine/OrvaneReference.h"
#include "Engine/Vector3D.h"
#include "Multiplayer/NetObjectFlags.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace Orvane3D
{
class CNetMachine;
class CNetObjectMgr;
class Packet;
class Stream;

// One networked element: identity, behaviour flags, parent and children, dimension, syncer, per-client state,
// stream distances, name and element data.
class CNetObject : public CBaseObject
{
public:
    explicit CNetObject(CNetObjectMgr* pNetObjectMgr);
    ~CNetObject() override;

    // The class assigned to the object, else the manager's "Element".
    ReflectedClass* GetReflectedClass() override;
    CArgument* CreateArgument() override;
    virtual bool SetParent(CNetObject* pParent);
    virtual void Remove();
    virtual bool ReadCreatePacket(Stream* pStream);
    virtual bool ReadSyncPacket(Stream* pStream);
    virtual bool WriteCreatePacket(Stream* pStream);
    virtual bool WriteSyncPacket(Stream* pStream);
    virtual bool CanBeDeleted() { return true; }
    virtual bool CanSendSync();
    virtual bool CanSendSync(CNetMachine* pMachine);
    virtual bool CanBeSyncer(CNetMachine* pMachine);
    virtual bool CanExistForMachine(CNetMachine* pMachine);
    // True while CanExistForMachine gives every client the answer the flags give (no client is left out), so the
    // streaming pass may judge the element without asking it again for each client. A class that overrides
    // CanExistForMachine with a rule of its own answers false whenever that rule applies.
    virtual bool IsExistenceUniform() const { return m_iHiddenFromCount == 0; }
    // True when the element calls OnStreamingStateChanged itself whenever what GetPosition or IsExistenceUniform
    // answers changes: the streaming pass then reads it again only after such a call. The others are read again in
    // every pass. Flags, dimension, parent, stream distances and hidden clients are reported here for every class.
    virtual bool ReportsStreamingState() const { return false; }
    virtual bool SetPosition(const CVector3D& vecPosition) { return false; }
    virtual bool GetPosition(CVector3D& vecPosition) { return false; }
    virtual bool SetRotation(const CVector3D& vecRotation) { return false; }
    virtual bool GetRotation(CVector3D& vecRotation) { return false; }
    virtual void OnCreated() {}
    virtual void CreateNetBlender() {}
    virtual void CreateNetSyncData() {}

    CNetObjectMgr* GetManager() const { return m_pNetObjectMgr; }
    int32_t GetId() const { return m_iId; }
    bool IsLocal() const { return m_iId == INVALID_NETWORK_ID; }
    // Keeps the manager's id table in step.
    void SetId(int32_t iId);
    int32_t GetType() const { return m_iType; }
    bool IsType(int32_t iType) const { return (m_iType & iType) == iType; }

    bool HasFlag(uint16_t usFlag) const { return (m_usFlags & usFlag) != 0; }
    void SetFlag(uint16_t usFlag, bool bSet);
    uint16_t GetFlags() const { return m_usFlags; }

    CNetMachine* GetSyncer() const { return m_pSyncer; }
    void SetSyncer(CNetMachine* pMachine, bool bForced);
    void SetSyncerId(int iIndex);

    CNetObject* GetParent() const { return m_pParent; }
    int GetChildCount() const { return m_iChildCount; }
    CNetObject* GetChild(int iSlot) const;

    int32_t GetDimension() const { return m_iDimension; }
    // The parent's dimension when attached, else its own.
    int32_t GetEffectiveDimension() const;
    void SetDimension(int32_t iDimension);

    const char* GetName() const { return m_bHasName ? m_strName.c_str() : nullptr; }
    void SetName(const char* szName);

    const CArgumentMap& GetData() const { return m_Data; }
    bool SetData(const char* szKey, const CArgument* pValue, bool bSync);
    void RemoveData(const char* szKey);
    void ClearData();

    bool IsCreatedFor(int iIndex) const;
    bool IsCreatedFor(CNetMachine* pMachine) const;
    void SetCreatedFor(CNetMachine* pMachine, bool bCreated);
    void SetCreatedFor(int iIndex, bool bCreated);
    // Clears every created-for bit.
    void ClearCreatedFor();
    bool IsCreatedForAnyone() const { return m_iFirstCreatedFor != -1; }
    int32_t GetFirstCreatedFor() const { return m_iFirstCreatedFor; }
    // The lowest machine index from iFrom on that the element is created for; -1 when there is none.
    int32_t GetNextCreatedFor(int32_t iFrom) const;
    bool ExistsFor(int iIndex) const;
    void SetExistsFor(int iIndex, bool bExists);
    // Resets every per-machine byte to its initial state.
    void ResetMachineStates();
    void ResetMachineState(int iIndex);

    // The resource that created the element (a CResource), or null; the element does not keep it alive.
    CBaseObject* GetResource() const { return m_pResource.Get(); }
    void SetResource(CBaseObject* pResource) { m_pResource = pResource; }

    // Reads the data entries of a create record (a u16 count, then key, type byte and value each) into pData, or
    // only checks and skips them when pData is null; pContext resolves element values.
    static bool ReadDataEntries(Stream* pStream, CNetObjectMgr* pContext, CArgumentMap* pData);

    bool GetDistanceToMachine(CNetMachine* pMachine, float& fDistance);
    // The distance the streaming decisions use, computed one way wherever they are made.
    static float GetDistance(const CVector3D& vecFrom, const CVector3D& vecTo)
    {
        float fX = vecFrom.x - vecTo.x;
        float fY = vecFrom.y - vecTo.y;
        float fZ = vecFrom.z - vecTo.z;
        return std::sqrt(fX * fX + fY * fY + fZ * fZ);
    }
    bool WriteIdentifier(Stream* pStream) const;
    // The size of this element's create record as it would be written now; 0 when it cannot be written.
    size_t GetCreateRecordSize();

    float GetStreamInDistance() const { return m_fStreamInDistance; }
    void SetStreamInDistance(float fDistance);
    float GetStreamOutDistance() const { return m_fStreamOutDistance; }
    void SetStreamOutDistance(float fDistance);

    int32_t m_iType = ELEMENT_ELEMENT;
    size_t m_uPoolIndex = 0;
    int32_t m_iParentId = INVALID_NETWORK_ID;

protected:
    // Tells the manager that what the streaming pass reads of the element may have changed (see
    // ReportsStreamingState).
    void OnStreamingStateChanged();
    // Sends a change packet (id, then the caller's fields) to the clients that have the element.
    bool SendChange(Packet* pPacket);
    Packet* NewChangePacket(uint32_t uiId) const;

private:
    friend class CNetObjectMgr;

    // True when pObject is this element or one of its descendants; attaching to it would make a cycle.
    bool IsAncestorOrSelf(const CNetObject* pObject) const;
    void RemoveChild(CNetObject* pChild);
    bool AddChild(CNetObject* pChild);
    void DropName();
    void OnDimensionChanged();
    bool ReadCreateFields(Stream* pStream);

    // The fields every sync and streaming pass reads sit together, next to the public ones above.
    float m_fStreamInDistance = 0.0f;
    float m_fStreamOutDistance = std::numeric_limits<float>::infinity();
    CNetObjectMgr* m_pNetObjectMgr;
    int32_t m_iId = INVALID_NETWORK_ID;
    uint16_t m_usFlags = NETOBJECT_DEFAULT_FLAGS;
    // The machines the element is set not to exist for.
    int m_iHiddenFromCount = 0;
    CNetMachine* m_pSyncer = nullptr;
    int32_t m_iDimension = 0;
    CNetObject* m_pParent = nullptr;
    std::array<CNetObject*, NET_OBJECT_MAX_CHILDREN> m_Children{};
    int m_iChildCount = 0;
    std::string m_strName;
    bool m_bHasName = false;
    int32_t m_iFirstCreatedFor = -1;
    std::array<uint8_t, 256> m_MachineStates;
    CArgumentMap m_Data;
    Weak<CBaseObject> m_pResource;
};
} // namespace Orvane3D
