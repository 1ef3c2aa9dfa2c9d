/*
 * Two floats, zero by default, compared member by member for equality.
 */
#pragma once

namespace Orvane3D
{

class CVector2D
{
public:
    float x = 0.0f;
    float y = 0.0f;

    bool operator==(const CVector2D&) const = default;
};

} // namespace Orvane3D
