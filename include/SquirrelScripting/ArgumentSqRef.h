#pragma once

#include "Engine/Argument.h"
#include "SquirrelScripting/SquirrelStrongReference.h"

namespace Orvane3D
{

// A Squirrel value that has no other conversion (tables, script class instances, threads). It travels as its kind
// byte only.
class CArgumentSqRef : public CArgument
{
public:
    CArgumentSqRef() : CArgument(ARGUMENT_SQREF) {}

    CArgument* Clone() const override;

    tSquirrelStrongReference& GetReference() { return m_Reference; }
    const tSquirrelStrongReference& GetReference() const { return m_Reference; }

private:
    tSquirrelStrongReference m_Reference;
};

} // namespace Orvane3D
