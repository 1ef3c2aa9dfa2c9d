/*
 * Four floats, zero by default, compared member by member for equality.
 */
#pragma once

namespace Orvane3D
{

class CVector4D
{
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    bool operator==(const CVector4D&) const = default;
};

} // namespace Orvane3D
