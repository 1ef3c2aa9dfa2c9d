#pragma once

#include "Engine/ModuleInterface.h"
#include "Engine/UserData.h"

namespace Orvane3D
{

class CBaseObject;

// A module's destructor callback on an engine object, run when the object dies.
class CEventDestruction : public IUserData
{
public:
    CEventDestruction(CBaseObject* pObject, ModuleDestructor pfnDestructor, void* pUser);
    ~CEventDestruction() override;

private:
    CBaseObject* m_pObject;
    ModuleDestructor m_pfnDestructor;
    void* m_pUser;
};

} // namespace Orvane3D
