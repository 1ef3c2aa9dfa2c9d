/*
 * Keeps an entity's transform as one 4x4 matrix. The translation sits in the fourth row and the
 * rotation in the rest. Position, rotation and heading setters all rebuild or patch that matrix.
 * Each change then tells the streaming pass, because the entity reports its own streaming state.
 * Model and interior changes are stored and sent to clients at once, while the transform travels
 * in sync records.
 */
#include "ServerEntity.h"

#include "Game/GamePacketId.h"

#include <cmath>

using namespace Orvane3D;

namespace
{
// Writes only the translation row, leaving the rotation rows as they are.
void PlaceAt(CMatrix4x4& matrix, const CVector3D& vecPosition)
{
    matrix.m[3][0] = vecPosition.x;
    matrix.m[3][1] = vecPosition.y;
    matrix.m[3][2] = vecPosition.z;
}
} // namespace

CServerEntity::CServerEntity(CGameElementManager* pManager, int32_t iType) : CServerElement(pManager, iType) {}

CVector3D CServerEntity::GetMatrixPosition() const
{
    return {m_Matrix.m[3][0], m_Matrix.m[3][1], m_Matrix.m[3][2]};
}

void CServerEntity::SetMatrix(const CMatrix4x4& matrix)
{
    m_Matrix = matrix;
    // Every path that changes the matrix must end here or call OnStreamingStateChanged itself,
    // because streaming is not re-checked otherwise.
    OnStreamingStateChanged();
}

void CServerEntity::ExchangeMatrix(CMatrix4x4& payloadMatrix, bool bToPayload)
{
    if (bToPayload)
        payloadMatrix = m_Matrix;
    else
        SetMatrix(payloadMatrix);
}

void CServerEntity::SetMatrixPosition(const CVector3D& vecPosition)
{
    PlaceAt(m_Matrix, vecPosition);
    // Patches the matrix in place instead of going through SetMatrix, so it notifies the streaming
    // pass itself.
    OnStreamingStateChanged();
}

void CServerEntity::SetMatrixHeading(float fHeading)
{
    CVector3D vecPosition = GetMatrixPosition();
    // RotateZ builds a fresh matrix, so any pitch or roll is lost. The position is read first and
    // written back so that it survives.
    CMatrix4x4 matrix = CMatrix4x4::RotateZ(fHeading);
    PlaceAt(matrix, vecPosition);
    SetMatrix(matrix);
}

bool CServerEntity::SetPosition(const CVector3D& vecPosition)
{
    SetMatrixPosition(vecPosition);
    return true;
}

bool CServerEntity::GetPosition(CVector3D& vecPosition)
{
    vecPosition = GetMatrixPosition();
    return true;
}

bool CServerEntity::SetRotation(const CVector3D& vecRotation)
{
    CVector3D vecPosition = GetMatrixPosition();
    CMatrix4x4 matrix = CMatrix4x4::Rotate(vecRotation);
    PlaceAt(matrix, vecPosition);
    SetMatrix(matrix);
    return true;
}

bool CServerEntity::GetRotation(CVector3D& vecRotation)
{
    vecRotation = m_Matrix.GetRotateAngles();
    return true;
}

void CServerEntity::SetHeading(float fHeading)
{
    SetMatrixHeading(fHeading);
}

float CServerEntity::GetHeading()
{
    // Reads the heading from the first row's x and y with atan2, giving a value between -pi and
    // pi. For example, m[0][0] = 0 and m[0][1] = 1 give pi/2.
    return std::atan2(m_Matrix.m[0][1], m_Matrix.m[0][0]);
}

void CServerEntity::SetModelIndex(int32_t iModelIndex)
{
    m_iModelIndex = iModelIndex;
    // The model index is stored even when no packet goes out because the element is local.
    SendGamePacket(PACKET_ENTITY_MODEL, iModelIndex);
}

void CServerEntity::SetInterior(uint8_t ucInterior)
{
    m_ucInterior = ucInterior;
    SendGamePacket(PACKET_ENTITY_INTERIOR, ucInterior);
}

void CServerEntity::ExchangeCreate(CreatePayload& payload, bool bToPayload)
{
    // The entity is itself an SEntityCreate, so its whole create record is copied as one block.
    if (auto* pCreate = std::get_if<SEntityCreate>(&payload))
        ExchangePart(*this, *pCreate, bToPayload);
}

void CServerEntity::ExchangeSync(SyncPayload& payload, bool bToPayload)
{
    if (auto* pSync = std::get_if<SEntitySync>(&payload))
        ExchangeMatrix(pSync->m_Matrix, bToPayload);
}
