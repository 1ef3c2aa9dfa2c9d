#pragma once

#include "ServerVehicle.h"

// A vehicle on a track: on it, its sync carries only its place along the track and its speed.
class CServerTrain : public CServerVehicle, public STrainFlags, public STrainMotion
{
public:
    explicit CServerTrain(CGameElementManager* pManager);

    uint8_t m_ucTrack = 0;

protected:
    void ExchangeCreate(CreatePayload& payload, bool bToPayload) override;
    // A received record's flags choose its layout only; the train keeps its own.
    void ExchangeSync(SyncPayload& payload, bool bToPayload) override;
};
