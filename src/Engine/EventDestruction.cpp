#include "Engine/EventDestruction.h"

#include "Engine/BaseObjectImpl.h"

namespace Orvane3D
{

CEventDestruction::CEventDestruction(CBaseObject* pObject, ModuleDestructor pfnDestructor, void* pUser)
    : m_pObject(pObject), m_pfnDestructor(pfnDestructor), m_pUser(pUser)
{
}

CEventDestruction::~CEventDestruction()
{
    // The object is dying: the module sees it through a wrapper that holds no reference and lasts for the call.
    CBaseObjectImpl object(m_pObject, CBaseObjectImpl::SBorrowed{});
    m_pfnDestructor(&object, m_pUser);
}

} // namespace Orvane3D
