#pragma once

namespace Orvane3D
{

// A script binding's (or native module's) record attached to an engine object; deleted with the object.
class IUserData
{
public:
    IUserData() = default;
    IUserData(const IUserData&) = delete;
    IUserData& operator=(const IUserData&) = delete;
    virtual ~IUserData() = default;

    // True when the script side still holds a wrapper, so the object must outlive its last native reference.
    virtual bool Destruct() { return false; }
};

} // namespace Orvane3D
