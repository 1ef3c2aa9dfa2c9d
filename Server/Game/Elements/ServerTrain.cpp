/*
 * Syncs a train in one of two layouts chosen by its derailed flag. A derailed train sends and
 * accepts full physical state. On the track it uses only its track motion. The create record adds
 * the flags and track number after the vehicle part.
 */
#include "ServerTrain.h"

using namespace Orvane3D;

CServerTrain::CServerTrain(CGameElementManager* pManager) : CServerVehicle(pManager, ELEMENT_TRAIN) {}

void CServerTrain::ExchangeCreate(CreatePayload& payload, bool bToPayload)
{
    if (auto* pCreate = std::get_if<STrainCreate>(&payload))
    {
        ExchangeVehicleCreate(pCreate->m_Vehicle, bToPayload);
        ExchangePart(*this, pCreate->m_Flags, bToPayload);
        Exchange(pCreate->m_ucTrack, m_ucTrack, bToPayload);
    }
}

void CServerTrain::ExchangeSync(SyncPayload& payload, bool bToPayload)
{
    auto* pSync = std::get_if<STrainSync>(&payload);
    if (pSync == nullptr)
        return;
    if (bToPayload)
        pSync->m_Flags = *this;
    const bool bDerailed = pSync->m_Flags.m_bDerailed;
    // Outgoing records carry both parts. A received record applies the physical part only when
    // derailed, and the track motion only when not.
    if (bToPayload || bDerailed)
        ExchangePhysicalSync(pSync->m_Physical, bToPayload);
    if (bToPayload || !bDerailed)
        ExchangePart(*this, pSync->m_Motion, bToPayload);
}
