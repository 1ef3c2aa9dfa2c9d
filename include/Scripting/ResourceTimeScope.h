#pragma once

#include "Engine/FrameProfile.h"

namespace Orvane3D
{

class CResource;

// Charges the main thread's time to a resource's scripts for as long as it lives: every entry of a language binding
// into script code (for the resource whose environment runs) and a resource's start and stop. Scopes nest (a
// handler of one resource triggers an event that another handles, or calls its export); each moment goes to the
// innermost resource only, so no time is counted twice. Without a resource the time is script time of no resource.
class CResourceTimeScope
{
public:
    explicit CResourceTimeScope(const CResource* pResource);
    CResourceTimeScope(const CResourceTimeScope&) = delete;
    CResourceTimeScope& operator=(const CResourceTimeScope&) = delete;

private:
    CFramePhaseScope m_Phase;
};

} // namespace Orvane3D
