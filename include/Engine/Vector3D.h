/*
 * Three floats, zero by default, compared member by member for equality.
 */
#pragma once

namespace Orvane3D
{

class CVector3D
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    bool operator==(const CVector3D&) const = default;
};

} // namespace Orvane3D
