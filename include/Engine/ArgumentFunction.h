#pragma once

#include "Engine/Argument.h"
#include "Engine/Function.h"
#include "Engine/OrvaneReference.h"

namespace Orvane3D
{

// A strong reference to a function (may be empty). On the wire it is the kind byte alone.
class CArgumentFunction : public CArgument
{
public:
    CArgumentFunction() : CArgument(ARGUMENT_FUNCTION) {}
    explicit CArgumentFunction(CFunction* pFunction)
        : CArgument(ARGUMENT_FUNCTION), m_pFunction(Strong<CFunction>::Share(pFunction))
    {
    }

    CArgument* Clone() const override { return new CArgumentFunction(m_pFunction); }

    CFunction* GetFunction() const { return m_pFunction; }

private:
    Strong<CFunction> m_pFunction;
};

} // namespace Orvane3D
