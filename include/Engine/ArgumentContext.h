#pragma once

namespace Orvane3D
{

class CArgument;

// What containers hand to the values they read or clone, so that references to things outside the value system
// (networked elements) can be resolved. The element manager implements it.
class IArgumentContext
{
public:
    IArgumentContext() = default;
    IArgumentContext(const IArgumentContext&) = delete;
    IArgumentContext& operator=(const IArgumentContext&) = delete;
    virtual ~IArgumentContext() = default;

    // A new empty value of a kind the engine cannot build by itself (ARGUMENT_NETOBJECT), or null to refuse it.
    virtual CArgument* CreateArgument(unsigned char type) = 0;
};

} // namespace Orvane3D
