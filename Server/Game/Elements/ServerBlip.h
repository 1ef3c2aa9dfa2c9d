#pragma once

#include "ServerPlacedElement.h"

// A map blip; attached to something with a position it shows where that is.
class CServerBlip : public CServerPlacedElement<SBlipCreate>
{
public:
    explicit CServerBlip(CGameElementManager* pManager) : CServerPlacedElement(pManager, Orvane3D::ELEMENT_BLIP) {}

    // The parent's position while attached to an element that has one.
    bool GetPosition(Orvane3D::CVector3D& vecPosition) override;

protected:
    void ExchangeCreate(CreatePayload& payload, bool bToPayload) override;
    void ExchangeSync(SyncPayload& payload, bool bToPayload) override;
};
