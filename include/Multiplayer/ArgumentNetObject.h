#pragma once

#include "Engine/ArgumentObject.h"

#include <cstdint>

namespace Orvane3D
{
class CNetObject;
class CNetObjectMgr;

// A script value (kind 6) naming an element; on the wire it is the element's id.
class CArgumentNetObject : public CArgumentObject
{
public:
    CArgumentNetObject(CNetObjectMgr* pNetObjectMgr, CNetObject* pObject, int32_t iId);

    bool Read(Stream* pStream) override;
    bool GetSize(size_t& size) const override;
    bool Write(Stream* pStream) const override;
    CArgument* Clone() const override;

    CNetObject* GetNetObject() const;
    int32_t GetId() const;

private:
    CNetObjectMgr* m_pNetObjectMgr;
    int32_t m_iId;
};
} // namespace Orvane3D
