/*
 * Times the scripts frame phase, labelled with the given resource's name or unlabelled for null.
 */
#include "Scripting/ResourceTimeScope.h"

#include "Scripting/Resource.h"

namespace Orvane3D
{

CResourceTimeScope::CResourceTimeScope(const CResource* pResource)
    : m_Phase(FRAME_PHASE_SCRIPTS, pResource != nullptr ? &pResource->GetName() : nullptr)
{
}

} // namespace Orvane3D
