/*
 * Exposes CMatrix4x4 to scripts as the Matrix4x4 class, whose natives reach the matrix through
 * GetThisMatrix and change it in place. Elements are stored row-major as m[row][column], with
 * translation in row 3. Vectors are treated as rows, so transformCoordinate computes v times the
 * matrix with w taken as 1. Several natives share one implementation and tell their variants apart
 * by the user pointer given at registration, used either as an element index or as a selector.
 * Multiplication builds its result on a copy, so a failed argument check leaves the matrix
 * unchanged.
 */
#include "Engine/ScriptMatrix.h"

#include "Engine/ArgumentType.h"
#include "Engine/Matrix4x4.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/ScriptValue.h"
#include "Engine/Vector3D.h"

#include <cmath>

namespace Orvane3D
{

namespace
{
constexpr const char* MATRIX = "Matrix4x4";

using RotationFunction = CMatrix4x4 (*)(float);

// The determinant of the 3x3 minor that leaves out one row and one column.
float Minor(const CMatrix4x4& a, int iRow, int iColumn)
{
    float rgValues[9];
    int n = 0;
    // Copies the nine kept elements in row-major order; for example, leaving out row 0 and column
    // 0 keeps rows 1 to 3 and columns 1 to 3. The return value expands that 3x3 determinant along
    // its first row.
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
        {
            if (r != iRow && c != iColumn)
                rgValues[n++] = a.m[r][c];
        }
    }
    return rgValues[0] * (rgValues[4] * rgValues[8] - rgValues[5] * rgValues[7]) -
           rgValues[1] * (rgValues[3] * rgValues[8] - rgValues[5] * rgValues[6]) +
           rgValues[2] * (rgValues[3] * rgValues[7] - rgValues[4] * rgValues[6]);
}

// The adjugate over the determinant; false (and the matrix untouched) when the determinant is exactly 0.
bool Invert(const CMatrix4x4& a, CMatrix4x4& result)
{
    // Cofactor signs alternate like a checkerboard: (r + c) even gives +, so cofactor (0,1) is
    // negative.
    CMatrix4x4 cofactors;
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
            cofactors.m[r][c] = ((r + c) % 2 == 0 ? 1.0f : -1.0f) * Minor(a, r, c);
    }
    // The determinant is expanded along row 0, reusing the cofactors already computed.
    float fDeterminant = 0.0f;
    for (int c = 0; c < 4; ++c)
        fDeterminant += a.m[0][c] * cofactors.m[0][c];
    // Only an exact zero is rejected; a nearly singular matrix still inverts, into very large
    // values.
    if (fDeterminant == 0.0f)
        return false;
    // The adjugate is the transpose of the cofactor matrix, hence cofactors.m[c][r].
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
            result.m[r][c] = cofactors.m[c][r] / fDeterminant;
    }
    return true;
}

CMatrix4x4* GetThisMatrix(CNativeState* pState)
{
    return GetThisValue<CMatrix4x4>(pState, MATRIX);
}

// pUser is the class passed to RegisterConstructor; a new matrix starts as the identity.
bool FunctionMatrixConstruct(CNativeState* pState, int argc, void* pUser)
{
    return ReturnNewValue(pState, static_cast<ReflectedClass*>(pUser), CMatrix4x4::Identity());
}

bool FunctionMatrixClone(CNativeState* pState, int argc, void* pUser)
{
    CMatrix4x4* pThis = GetThisMatrix(pState);
    if (pThis == nullptr)
        return false;
    // The clone takes the class of this object rather than a fixed Matrix4x4 class.
    return ReturnNewValue(pState, pState->GetThisObject()->GetReflectedClass(), *pThis);
}

bool FunctionMatrixGetElement(CNativeState* pState, int argc, void* pUser)
{
    CMatrix4x4* pThis = GetThisMatrix(pState);
    if (pThis == nullptr)
        return false;
    // The user pointer carries the flat index 0 to 15 fixed at registration.
    size_t uiIndex = UserIndex(pUser);
    pState->ReturnNumber(pThis->m[uiIndex / 4][uiIndex % 4]);
    return true;
}

bool FunctionMatrixSetElement(CNativeState* pState, int argc, void* pUser)
{
    CMatrix4x4* pThis = GetThisMatrix(pState);
    float fValue = 0.0f;
    if (pThis == nullptr || !pState->CheckNumber(0, fValue))
        return false;
    size_t uiIndex = UserIndex(pUser);
    pThis->m[uiIndex / 4][uiIndex % 4] = fValue;
    return true;
}

bool FunctionMatrixSetIdentity(CNativeState* pState, int argc, void* pUser)
{
    CMatrix4x4* pThis = GetThisMatrix(pState);
    if (pThis == nullptr)
        return false;
    *pThis = CMatrix4x4::Identity();
    return true;
}

// "setTranslate" (user 0) and "setScale" (user 1).
bool FunctionMatrixSetFromVector(CNativeState* pState, int argc, void* pUser)
{
    CMatrix4x4* pThis = GetThisMatrix(pState);
    CVector3D v;
    if (pThis == nullptr || !pState->CheckVector3D(0, v))
        return false;
    *pThis = CMatrix4x4::Identity();
    if (pUser == nullptr)
    {
        // Row 3 holds the translation.
        pThis->m[3][0] = v.x;
        pThis->m[3][1] = v.y;
        pThis->m[3][2] = v.z;
        return true;
    }
    pThis->m[0][0] = v.x;
    pThis->m[1][1] = v.y;
    pThis->m[2][2] = v.z;
    return true;
}

bool FunctionMatrixSetRotateAxis(CNativeState* pState, int argc, void* pUser)
{
    CMatrix4x4* pThis = GetThisMatrix(pState);
    float fAngle = 0.0f;
    if (pThis == nullptr || !pState->CheckNumber(0, fAngle))
        return false;
    // Indexed by the user value 0, 1 or 2 registered for setRotateX, setRotateY and setRotateZ.
    static constexpr RotationFunction rgRotations[] = {CMatrix4x4::RotateX, CMatrix4x4::RotateY, CMatrix4x4::RotateZ};
    *pThis = rgRotations[UserIndex(pUser)](fAngle);
    return true;
}

bool FunctionMatrixSetRotate(CNativeState* pState, int argc, void* pUser)
{
    CMatrix4x4* pThis = GetThisMatrix(pState);
    CVector3D v;
    if (pThis == nullptr || !pState->CheckVector3D(0, v))
        return false;
    *pThis = CMatrix4x4::Rotate(v);
    return true;
}

// Multiplies the matrix by every matrix argument from uiFirst on.
bool MultiplyArguments(CNativeState* pState, CMatrix4x4& matrix, size_t uiFirst)
{
    size_t uiCount = pState->GetArgumentCount();
    for (size_t i = uiFirst; i < uiCount; ++i)
    {
        CMatrix4x4 factor;
        if (!pState->CheckMatrix4x4(i, factor))
            return false;
        // Each factor multiplies on the right, so arguments A and B give matrix * A * B.
        matrix = CMatrix4x4::Multiply(matrix, factor);
    }
    return true;
}

// setMultiply(a, b, ...): this becomes a * b * ... . second is read only to require at least two
// matrices, since MultiplyArguments multiplies from argument 1 on.
bool FunctionMatrixSetMultiply(CNativeState* pState, int argc, void* pUser)
{
    CMatrix4x4* pThis = GetThisMatrix(pState);
    CMatrix4x4 result;
    CMatrix4x4 second;
    if (pThis == nullptr || !pState->CheckMatrix4x4(0, result) || !pState->CheckMatrix4x4(1, second))
        return false;
    if (!MultiplyArguments(pState, result, 1))
        return false;
    *pThis = result;
    return true;
}

// multiply(...): this becomes this times each argument in turn; with no arguments it stays
// unchanged.
bool FunctionMatrixMultiply(CNativeState* pState, int argc, void* pUser)
{
    CMatrix4x4* pThis = GetThisMatrix(pState);
    if (pThis == nullptr)
        return false;
    CMatrix4x4 result = *pThis;
    if (!MultiplyArguments(pState, result, 0))
        return false;
    *pThis = result;
    return true;
}

// setInverse(m): this becomes the inverse of m. For a singular m, this is left unchanged and null
// is returned without raising an error.
bool FunctionMatrixSetInverse(CNativeState* pState, int argc, void* pUser)
{
    CMatrix4x4* pThis = GetThisMatrix(pState);
    CMatrix4x4 source;
    if (pThis == nullptr || !pState->CheckMatrix4x4(0, source))
        return false;
    if (!Invert(source, *pThis))
        pState->ReturnNull();
    return true;
}

bool FunctionMatrixTransformCoordinate(CNativeState* pState, int argc, void* pUser)
{
    CMatrix4x4* pThis = GetThisMatrix(pState);
    CVector3D v;
    if (pThis == nullptr || !pState->CheckVector3D(0, v))
        return false;
    const auto& m = pThis->m;
    // The fourth column is never read, so no division by w takes place.
    pState->ReturnVector3D({v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0] + m[3][0],
                            v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1] + m[3][1],
                            v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2] + m[3][2]});
    return true;
}

// An index argument below uiLimit; a larger (or negative) one fails with "invalid index".
bool CheckIndex(CNativeState* pState, size_t uiLimit, uint32_t& uiIndex)
{
    // The index is always argument 0.
    int32_t iIndex = 0;
    if (!pState->CheckNumber(0, iIndex))
        return false;
    if (iIndex < 0 || static_cast<size_t>(iIndex) >= uiLimit)
        return pState->Error("invalid index");
    uiIndex = static_cast<uint32_t>(iIndex);
    return true;
}

// getElement(i) takes a flat row-major index, so 13 reads m[3][1].
bool FunctionMatrixGetElementAt(CNativeState* pState, int argc, void* pUser)
{
    CMatrix4x4* pThis = GetThisMatrix(pState);
    uint32_t uiIndex = 0;
    if (pThis == nullptr || !CheckIndex(pState, 16, uiIndex))
        return false;
    pState->ReturnNumber(pThis->m[uiIndex / 4][uiIndex % 4]);
    return true;
}

bool FunctionMatrixSetElementAt(CNativeState* pState, int argc, void* pUser)
{
    CMatrix4x4* pThis = GetThisMatrix(pState);
    uint32_t uiIndex = 0;
    float fValue = 0.0f;
    if (pThis == nullptr || !CheckIndex(pState, 16, uiIndex) || !pState->CheckNumber(1, fValue))
        return false;
    pThis->m[uiIndex / 4][uiIndex % 4] = fValue;
    return true;
}

// getVector3(row) returns the first three elements of a row; row 3 gives the translation.
bool FunctionMatrixGetVector3(CNativeState* pState, int argc, void* pUser)
{
    CMatrix4x4* pThis = GetThisMatrix(pState);
    uint32_t uiRow = 0;
    if (pThis == nullptr || !CheckIndex(pState, 4, uiRow))
        return false;
    pState->ReturnVector3D({pThis->m[uiRow][0], pThis->m[uiRow][1], pThis->m[uiRow][2]});
    return true;
}
} // namespace

ReflectedClass* RegisterMatrix4x4Class(ReflectedNamespace* pNamespace)
{
    ReflectedClass* pClass = pNamespace->NewClass(MATRIX);
    pClass->RegisterConstructor("t", FunctionMatrixConstruct, pClass);
    pClass->RegisterClone(FunctionMatrixClone);
    for (size_t i = 0; i < 16; ++i)
    {
        // Property names use a one-based row and column: i = 6 gives "m23", which is m[1][2].
        const char szName[] = {'m', static_cast<char>('1' + i / 4), static_cast<char>('1' + i % 4), '\0'};
        pClass->AddProperty(IndexUser(i), szName, ARGUMENT_FLOAT, FunctionMatrixGetElement, FunctionMatrixSetElement);
    }
    pClass->RegisterFunction("setIdentity", "t", FunctionMatrixSetIdentity);
    // setTranslate registers nullptr, which FunctionMatrixSetFromVector tests for; setScale passes
    // IndexUser(1).
    pClass->RegisterFunction("setTranslate", "tv", FunctionMatrixSetFromVector, nullptr);
    pClass->RegisterFunction("setScale", "tv", FunctionMatrixSetFromVector, IndexUser(1));
    pClass->RegisterFunction("setRotateX", "tf", FunctionMatrixSetRotateAxis, IndexUser(0));
    pClass->RegisterFunction("setRotateY", "tf", FunctionMatrixSetRotateAxis, IndexUser(1));
    pClass->RegisterFunction("setRotateZ", "tf", FunctionMatrixSetRotateAxis, IndexUser(2));
    pClass->RegisterFunction("setRotate", "tv", FunctionMatrixSetRotate);
    pClass->RegisterFunction("setMultiply", "txx*", FunctionMatrixSetMultiply);
    pClass->RegisterFunction("multiply", "tx*", FunctionMatrixMultiply);
    pClass->RegisterFunction("setInverse", "tx", FunctionMatrixSetInverse);
    pClass->RegisterFunction("transformCoordinate", "tv", FunctionMatrixTransformCoordinate);
    pClass->RegisterFunction("getElement", "ti", FunctionMatrixGetElementAt);
    pClass->RegisterFunction("setElement", "tif", FunctionMatrixSetElementAt);
    pClass->RegisterFunction("getVector3", "ti", FunctionMatrixGetVector3);
    return pClass;
}

} // namespace Orvane3D
