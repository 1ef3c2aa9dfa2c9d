#pragma once

namespace Orvane3D
{

// Row-major: m[row][column].
class CMatrix4x4
{
public:
    float m[4][4] = {};

    bool operator==(const CMatrix4x4&) const = default;
};

} // namespace Orvane3D
