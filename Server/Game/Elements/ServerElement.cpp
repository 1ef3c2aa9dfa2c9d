/*
 * Gives each game element the flags and stream distances from its class row, and its script class.
 * It also frames its create and sync packets. Each packet is the base object's part followed by a
 * payload picked by element type. A virtual Exchange method fills that payload before it is
 * written, or applies it after it has been read. The game id picks the payload layout.
 */
#include "ServerElement.h"

#include "ElementClassInfo.h"
#include "ElementPayloadCodec.h"
#include "GameElementManager.h"

using namespace Orvane3D;

CServerElement::CServerElement(CGameElementManager* pManager, int32_t iType) : CNetObject(pManager)
{
    m_iType = iType;
    const SElementClassInfo* pInfo = FindElementClass(iType);
    // An unknown type keeps the base object's flags and stream distances.
    if (pInfo == nullptr)
        return;
    // Clears the low sixteen flag bits first, so that only the row's flags remain set among them.
    SetFlag(0xFFFF, false);
    SetFlag(pInfo->m_usFlags, true);
    // Without a manager the stream distances keep the base object's defaults.
    if (pManager == nullptr)
        return;
    // Rows marked for pickup distances take the manager's pickup pair, for example 50 and 100
    // instead of 100 and 200 with the manager's defaults.
    SetStreamInDistance(pInfo->m_bPickupDistances ? pManager->m_fPickupStreamInDistance
                                                  : pManager->m_fStreamInDistance);
    SetStreamOutDistance(pInfo->m_bPickupDistances ? pManager->m_fPickupStreamOutDistance
                                                   : pManager->m_fStreamOutDistance);
}

CGameElementManager* CServerElement::GetGameManager() const
{
    return static_cast<CGameElementManager*>(GetManager());
}

bool CServerElement::IsIV() const
{
    return GetGameManager() != nullptr && GetGameManager()->IsIV();
}

ReflectedClass* CServerElement::GetReflectedClass()
{
    ReflectedClass* pClass = GetGameManager() != nullptr ? GetGameManager()->GetGameClass(m_iType) : nullptr;
    // Falls back to the base object's class when no game class is registered for this type.
    return pClass != nullptr ? pClass : CNetObject::GetReflectedClass();
}

template <typename Payload>
bool CServerElement::WriteRecord(Stream* pStream, Payload payload, void (CServerElement::*pfnExchange)(Payload&, bool))
{
    (this->*pfnExchange)(payload, true);
    // The payload is filled from the element's fields before it is encoded, so the record reflects
    // the current state.
    return CElementPayloadCodec::Write(pStream, IsIV(), payload);
}

template <typename Payload>
bool CServerElement::ReadRecord(Stream* pStream, Payload payload, void (CServerElement::*pfnExchange)(Payload&, bool))
{
    // A payload that fails to decode is dropped before Exchange runs, so a partly read record
    // never changes the element.
    if (!CElementPayloadCodec::Read(pStream, IsIV(), payload))
        return false;
    (this->*pfnExchange)(payload, false);
    return true;
}

bool CServerElement::WriteCreatePacket(Stream* pStream)
{
    // The game payload is written only after the base part succeeded, in the same order the read
    // side expects.
    return CNetObject::WriteCreatePacket(pStream) &&
           WriteRecord(pStream, CElementPayloadCodec::NewCreatePayload(m_iType), &CServerElement::ExchangeCreate);
}

bool CServerElement::ReadCreatePacket(Stream* pStream)
{
    return CNetObject::ReadCreatePacket(pStream) &&
           ReadRecord(pStream, CElementPayloadCodec::NewCreatePayload(m_iType), &CServerElement::ExchangeCreate);
}

bool CServerElement::WriteSyncPacket(Stream* pStream)
{
    return CNetObject::WriteSyncPacket(pStream) &&
           WriteRecord(pStream, CElementPayloadCodec::NewSyncPayload(m_iType), &CServerElement::ExchangeSync);
}

bool CServerElement::ReadSyncPacket(Stream* pStream)
{
    return CNetObject::ReadSyncPacket(pStream) &&
           ReadRecord(pStream, CElementPayloadCodec::NewSyncPayload(m_iType), &CServerElement::ExchangeSync);
}
