/*
 * Carries a network object as a call argument by its 32-bit id. Read takes the id from the stream
 * and resolves it through the manager's FromId, or to null without a manager; Write sends the id
 * in 4 bytes.
 */
#include "Multiplayer/ArgumentNetObject.h"

#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/NetObjectMgr.h"

namespace Orvane3D
{
CArgumentNetObject::CArgumentNetObject(CNetObjectMgr* pNetObjectMgr, CNetObject* pObject, int32_t iId)
    : CArgumentObject(ARGUMENT_NETOBJECT, pObject), m_pNetObjectMgr(pNetObjectMgr), m_iId(iId)
{
}

CNetObject* CArgumentNetObject::GetNetObject() const
{
    return static_cast<CNetObject*>(GetObject());
}

int32_t CArgumentNetObject::GetId() const
{
    CNetObject* pObject = GetNetObject();
    // The live object's id comes first; the stored id covers an argument whose object is not set.
    return pObject != nullptr ? pObject->GetId() : m_iId;
}

bool CArgumentNetObject::Read(Stream* pStream)
{
    CBinaryReader reader(pStream);
    if (!reader.ReadInt32(&m_iId))
        return false;
    SetObject(m_pNetObjectMgr != nullptr ? m_pNetObjectMgr->FromId(m_iId) : nullptr);
    return true;
}

bool CArgumentNetObject::GetSize(size_t& size) const
{
    size = 4;
    return true;
}

bool CArgumentNetObject::Write(Stream* pStream) const
{
    CBinaryWriter writer(pStream);
    return writer.WriteInt32(GetId());
}

CArgument* CArgumentNetObject::Clone() const
{
    return new CArgumentNetObject(m_pNetObjectMgr, GetNetObject(), m_iId);
}
} // namespace Orvane3D
