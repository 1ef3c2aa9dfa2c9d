#pragma once

#include "Engine/Argument.h"
#include "Engine/OrvaneReference.h"

namespace Orvane3D
{

// A strong reference to an engine object. It cannot travel: reading, writing and sizing fail.
class CArgumentObject : public CArgument
{
public:
    explicit CArgumentObject(CBaseObject* pObject) : CArgumentObject(ARGUMENT_OBJECT, pObject) {}

    bool Read(Stream* pStream) override { return false; }
    bool GetSize(size_t& size) const override { return false; }
    bool Write(Stream* pStream) const override { return false; }
    CArgument* Clone() const override { return new CArgumentObject(m_pObject); }

    CBaseObject* GetObject() const { return m_pObject; }

protected:
    // For element references (kind 6), which derive from this class.
    CArgumentObject(unsigned char type, CBaseObject* pObject)
        : CArgument(type), m_pObject(Strong<CBaseObject>::Share(pObject))
    {
    }
    void SetObject(CBaseObject* pObject) { m_pObject = Strong<CBaseObject>::Share(pObject); }

private:
    Strong<CBaseObject> m_pObject;
};

} // namespace Orvane3D
