#pragma once

#include "Engine/Vector3D.h"

namespace Orvane3D
{

// Row-major: m[row][column]. Row vectors: a point is the row (x, y, z, 1) times the matrix; row 4 is the translation.
class CMatrix4x4
{
public:
    float m[4][4] = {};

    bool operator==(const CMatrix4x4&) const = default;

    static CMatrix4x4 Identity();
    // Row by column; the result is computed apart so it may alias either operand.
    static CMatrix4x4 Multiply(const CMatrix4x4& a, const CMatrix4x4& b);
    static CMatrix4x4 RotateX(float fAngle);
    static CMatrix4x4 RotateY(float fAngle);
    static CMatrix4x4 RotateZ(float fAngle);
    // Rotation about X by v.x, then Y by v.y, then Z by v.z.
    static CMatrix4x4 Rotate(const CVector3D& vecAngles);
    // The angles that Rotate turns into this matrix's rotation part.
    CVector3D GetRotateAngles() const;
};

} // namespace Orvane3D
