#pragma once

#include "Engine/ArgumentArray.h"

namespace Orvane3D
{

// The values a native function returns; only the first reaches the script.
class CReturnValue : public CArgumentArray
{
public:
    CReturnValue() : CArgumentArray(1) {}
};

} // namespace Orvane3D
