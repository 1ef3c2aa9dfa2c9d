#pragma once

#include "Engine/BaseObject.h"

namespace Orvane3D
{

class CArgumentArray;
class CReturnValue;

// A callable script or native function.
class CFunction : public CBaseObject
{
public:
    virtual bool Call(const CArgumentArray& arguments, CReturnValue* pResult) = 0;
};

} // namespace Orvane3D
