#pragma once

#include "ServerElement.h"

#include <cstdint>
#include <vector>

// An element with a full transform and a model: the base of peds, vehicles, objects and buildings.
class CServerEntity : public CServerElement, public SEntityCreate
{
public:
    explicit CServerEntity(CGameElementManager* pManager, int32_t iType = Orvane3D::ELEMENT_ENTITY);

    bool SetPosition(const Orvane3D::CVector3D& vecPosition) override;
    bool GetPosition(Orvane3D::CVector3D& vecPosition) override;
    bool SetRotation(const Orvane3D::CVector3D& vecRotation) override;
    bool GetRotation(Orvane3D::CVector3D& vecRotation) override;
    // A rotation about the up axis; the position is kept.
    virtual void SetHeading(float fHeading);
    virtual float GetHeading();
    // Tells the clients that have the element.
    virtual void SetModelIndex(int32_t iModelIndex);
    void SetInterior(uint8_t ucInterior);
    // Every change of the transform goes through SetMatrix, which tells the streaming pass.
    bool ReportsStreamingState() const override { return true; }
    const Orvane3D::CMatrix4x4& GetMatrix() const { return m_Matrix; }
    void SetMatrix(const Orvane3D::CMatrix4x4& matrix);

    // The creating client's own id for an entity the server adopted from it.
    int32_t m_iLocalId = -1;

protected:
    void ExchangeCreate(CreatePayload& payload, bool bToPayload) override;
    void ExchangeSync(SyncPayload& payload, bool bToPayload) override;
    // Copies the transform to or from a sync payload.
    void ExchangeMatrix(Orvane3D::CMatrix4x4& payloadMatrix, bool bToPayload);

    Orvane3D::CVector3D GetMatrixPosition() const;
    void SetMatrixPosition(const Orvane3D::CVector3D& vecPosition);
    // Replaces the rotation part with a rotation about the up axis.
    void SetMatrixHeading(float fHeading);

private:
    Orvane3D::CMatrix4x4 m_Matrix = Orvane3D::CMatrix4x4::Identity();
};
