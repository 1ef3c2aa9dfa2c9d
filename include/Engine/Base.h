#pragma once

namespace Orvane3D
{

// Root of every polymorphic engine type, so that any of them can be deleted through a base pointer.
class CBase
{
public:
    CBase() = default;
    CBase(const CBase&) = default;
    CBase& operator=(const CBase&) = default;
    virtual ~CBase() = default;
};

} // namespace Orvane3D
