#include "Engine/Matrix4x4.h"

#include <cmath>

namespace Orvane3D
{

CMatrix4x4 CMatrix4x4::Identity()
{
    CMatrix4x4 matrix;
    for (int i = 0; i < 4; ++i)
        matrix.m[i][i] = 1.0f;
    return matrix;
}

CMatrix4x4 CMatrix4x4::Multiply(const CMatrix4x4& a, const CMatrix4x4& b)
{
    CMatrix4x4 result;
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            float fSum = 0.0f;
            for (int k = 0; k < 4; ++k)
                fSum += a.m[r][k] * b.m[k][c];
            result.m[r][c] = fSum;
        }
    }
    return result;
}

CMatrix4x4 CMatrix4x4::RotateX(float fAngle)
{
    float c = std::cos(fAngle);
    float s = std::sin(fAngle);
    return {{{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}}};
}

CMatrix4x4 CMatrix4x4::RotateY(float fAngle)
{
    float c = std::cos(fAngle);
    float s = std::sin(fAngle);
    return {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
}

CMatrix4x4 CMatrix4x4::RotateZ(float fAngle)
{
    float c = std::cos(fAngle);
    float s = std::sin(fAngle);
    return {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

CMatrix4x4 CMatrix4x4::Rotate(const CVector3D& vecAngles)
{
    return Multiply(Multiply(RotateX(vecAngles.x), RotateY(vecAngles.y)), RotateZ(vecAngles.z));
}

CVector3D CMatrix4x4::GetRotateAngles() const
{
    // Rotate gives m[0][2] = -sin y, m[1][2] = sin x cos y, m[2][2] = cos x cos y, m[0][0] and m[0][1] = cos y times
    // cos z and sin z. With cos y = 0 only x + z or x - z is known: z is taken as 0.
    float fSinY = std::fmax(-1.0f, std::fmin(1.0f, -m[0][2]));
    CVector3D angles;
    angles.y = std::asin(fSinY);
    if (std::fabs(fSinY) < 0.99999f)
    {
        angles.x = std::atan2(m[1][2], m[2][2]);
        angles.z = std::atan2(m[0][1], m[0][0]);
    }
    else
        angles.x = std::atan2(-m[2][1], m[1][1]);
    return angles;
}

} // namespace Orvane3D
