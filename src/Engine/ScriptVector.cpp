/*
 * Registers the script classes Vec2 and Vec3, which wrap CVector2D and CVector3D values. Small
 * overloaded helpers (Add, Subtract, Scale, Dot, CheckVector, ReturnVector, Component) let one set
 * of templates serve both sizes. NewVectorClass installs the members the two classes share, and
 * RegisterVec3Class then adds the Vec3-only lengths, products and coordinate conversions. Several
 * members share one native function and tell their variants apart by a user pointer made with
 * IndexUser and read back with UserIndex. Members that produce a vector return a new value, while
 * the component setters and normalise change the object itself.
 */
#include "Engine/ScriptVector.h"

#include "Engine/ArgumentType.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/ScriptValue.h"
#include "Engine/Vector2D.h"
#include "Engine/Vector3D.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace Orvane3D
{

namespace
{
constexpr const char* VEC2 = "Vec2";
constexpr const char* VEC3 = "Vec3";

CVector2D Add(const CVector2D& a, const CVector2D& b)
{
    return {a.x + b.x, a.y + b.y};
}

CVector3D Add(const CVector3D& a, const CVector3D& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

CVector2D Subtract(const CVector2D& a, const CVector2D& b)
{
    return {a.x - b.x, a.y - b.y};
}

CVector3D Subtract(const CVector3D& a, const CVector3D& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

CVector2D Scale(const CVector2D& a, float f)
{
    return {a.x * f, a.y * f};
}

CVector3D Scale(const CVector3D& a, float f)
{
    return {a.x * f, a.y * f, a.z * f};
}

float Dot(const CVector2D& a, const CVector2D& b)
{
    return a.x * b.x + a.y * b.y;
}

float Dot(const CVector3D& a, const CVector3D& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

template <typename V> float Length(const V& a)
{
    // Length is the square root of the vector's dot product with itself, so it works for either
    // size through the Dot overloads.
    return std::sqrt(Dot(a, a));
}

template <typename V> V Extrapolate(const V& a, const V& b, float t)
{
    // Computes a + (b - a) * t. For a=(0,0), b=(1,0): t=0 gives a, t=1 gives b, and t=2 gives
    // (2,0), beyond b.
    return Add(a, Scale(Subtract(b, a), t));
}

// Expects unit vectors. r is the part of b orthogonal to a, so the result stays on the unit circle through a and
// b; the dot product is clamped so that rounding cannot make acos undefined.
template <typename V> V SphericalExtrapolate(const V& a, const V& b, float t)
{
    float d = std::clamp(Dot(a, b), -1.0f, 1.0f);
    float fTheta = std::acos(d);
    // Worked case: a=(1,0), b=(0,1) gives d=0, theta=pi/2 and r=(0,1). With t=0.5 the result is
    // (cos pi/4, sin pi/4), about (0.707, 0.707).
    V r = Subtract(b, Scale(a, d));
    float fLength = Length(r);
    // When b is parallel to a, r has zero length and is left as it is, which avoids a division by
    // zero. The sine term then adds nothing.
    if (fLength > 0.0f)
        r = Scale(r, 1.0f / fLength);
    return Add(Scale(a, std::cos(fTheta * t)), Scale(r, std::sin(fTheta * t)));
}

float ClampFactor(float t)
{
    // Used only for the two interpolate variants. For example, t=1.5 becomes 1 and t=-2 becomes
    // -1.
    return std::clamp(t, -1.0f, 1.0f);
}

bool CheckVector(CNativeState* pState, size_t uiIndex, CVector2D& value)
{
    return pState->CheckVector2D(uiIndex, value);
}

bool CheckVector(CNativeState* pState, size_t uiIndex, CVector3D& value)
{
    return pState->CheckVector3D(uiIndex, value);
}

void ReturnVector(CNativeState* pState, const CVector2D& value)
{
    pState->ReturnVector2D(value);
}

void ReturnVector(CNativeState* pState, const CVector3D& value)
{
    pState->ReturnVector3D(value);
}

template <typename V> const char* ClassName()
{
    // The name is the one GetThisValue checks the 'this' object against, so a Vec2 method cannot
    // run on a Vec3.
    return std::is_same_v<V, CVector2D> ? VEC2 : VEC3;
}

float* Component(CVector2D& v, size_t uiIndex)
{
    // Any index other than 0 selects y. Callers pass only 0 and 1 here, and only 0 to 2 for the 3D
    // overload.
    return uiIndex == 0 ? &v.x : &v.y;
}

float* Component(CVector3D& v, size_t uiIndex)
{
    return uiIndex == 0 ? &v.x : uiIndex == 1 ? &v.y : &v.z;
}

// Up to N numbers; missing ones are 0.
template <typename V> bool FunctionVectorConstruct(CNativeState* pState, int argc, void* pUser)
{
    V value;
    // Fills the first min(count, argc) components. Vec3(1, 2) sets x and y, and a non-number
    // argument stops construction with false.
    size_t uiCount = std::is_same_v<V, CVector2D> ? 2 : 3;
    for (size_t i = 0; i < uiCount && i < static_cast<size_t>(argc); ++i)
    {
        if (!pState->CheckNumber(i, *Component(value, i)))
            return false;
    }
    return ReturnNewValue(pState, static_cast<ReflectedClass*>(pUser), value);
}

template <typename V> bool FunctionVectorClone(CNativeState* pState, int argc, void* pUser)
{
    V* pThis = GetThisValue<V>(pState, ClassName<V>());
    if (pThis == nullptr)
        return false;
    // The copy is made with the 'this' object's own class, so cloning a Vec2 yields a Vec2.
    return ReturnNewValue(pState, pState->GetThisObject()->GetReflectedClass(), *pThis);
}

bool FunctionVec2ToString(CNativeState* pState, int argc, void* pUser)
{
    CVector2D* pThis = GetThisValue<CVector2D>(pState, VEC2);
    if (pThis == nullptr)
        return false;
    // Three decimals each: (1, 2.5) formats as "X: 1.000 Y: 2.500".
    return ReturnFormatted(pState, "X: %.3f Y: %.3f", pThis->x, pThis->y);
}

bool FunctionVec3ToString(CNativeState* pState, int argc, void* pUser)
{
    CVector3D* pThis = GetThisValue<CVector3D>(pState, VEC3);
    if (pThis == nullptr)
        return false;
    return ReturnFormatted(pState, "X: %.3f Y: %.3f Z: %.3f", pThis->x, pThis->y, pThis->z);
}

template <typename V> bool FunctionGetComponent(CNativeState* pState, int argc, void* pUser)
{
    V* pThis = GetThisValue<V>(pState, ClassName<V>());
    if (pThis == nullptr)
        return false;
    // UserIndex(pUser) is the component index that NewVectorClass gave AddProperty: 0 for x, 1 for
    // y, 2 for z.
    pState->ReturnNumber(*Component(*pThis, UserIndex(pUser)));
    return true;
}

template <typename V> bool FunctionSetComponent(CNativeState* pState, int argc, void* pUser)
{
    V* pThis = GetThisValue<V>(pState, ClassName<V>());
    float fValue = 0.0f;
    if (pThis == nullptr || !pState->CheckNumber(0, fValue))
        return false;
    *Component(*pThis, UserIndex(pUser)) = fValue;
    return true;
}

// (distance, angle): moves x and y; z stays.
template <typename V> bool FunctionAddPolar(CNativeState* pState, int argc, void* pUser)
{
    V* pThis = GetThisValue<V>(pState, ClassName<V>());
    float fDistance = 0.0f;
    float fAngle = 0.0f;
    if (pThis == nullptr || !pState->CheckNumber(0, fDistance) || !pState->CheckNumber(1, fAngle))
        return false;
    // Works on a copy, so 'this' keeps its value. The angle is in radians: (1,1).addPolar(2, 0)
    // returns (3,1).
    V result = *pThis;
    result.x += fDistance * std::cos(fAngle);
    result.y += fDistance * std::sin(fAngle);
    ReturnVector(pState, result);
    return true;
}

// (v, t) for the four interpolation members; the user pointer says which one.
enum eBlend
{
    BLEND_INTERPOLATE,
    BLEND_EXTRAPOLATE,
    BLEND_SPHERICAL_INTERPOLATE,
    BLEND_SPHERICAL_EXTRAPOLATE,
};

template <typename V> bool FunctionBlend(CNativeState* pState, int argc, void* pUser)
{
    V* pThis = GetThisValue<V>(pState, ClassName<V>());
    V target;
    float t = 0.0f;
    if (pThis == nullptr || !CheckVector(pState, 0, target) || !pState->CheckNumber(1, t))
        return false;
    // The index is the position in rgszBlends in NewVectorClass, so that array must stay in the
    // same order as eBlend.
    auto blend = static_cast<eBlend>(UserIndex(pUser));
    // Only the interpolate variants clamp t; the extrapolate variants take t as given.
    if (blend == BLEND_INTERPOLATE || blend == BLEND_SPHERICAL_INTERPOLATE)
        t = ClampFactor(t);
    bool bSpherical = blend == BLEND_SPHERICAL_INTERPOLATE || blend == BLEND_SPHERICAL_EXTRAPOLATE;
    ReturnVector(pState, bSpherical ? SphericalExtrapolate(*pThis, target, t) : Extrapolate(*pThis, target, t));
    return true;
}

bool FunctionVec2CartesianToPolar(CNativeState* pState, int argc, void* pUser)
{
    CVector2D* pThis = GetThisValue<CVector2D>(pState, VEC2);
    if (pThis == nullptr)
        return false;
    // Packs (length, angle) into a Vec2: (0,2) returns (2, pi/2).
    pState->ReturnVector2D({Length(*pThis), std::atan2(pThis->y, pThis->x)});
    return true;
}

bool FunctionVec3Length(CNativeState* pState, int argc, void* pUser)
{
    CVector3D* pThis = GetThisValue<CVector3D>(pState, VEC3);
    if (pThis == nullptr)
        return false;
    float fSquared = Dot(*pThis, *pThis);
    // length is registered with a null user pointer and gets the square root. squaredLength has a
    // non-null one and gets the raw sum: (3,4,0) gives 5 and 25.
    pState->ReturnNumber(pUser != nullptr ? fSquared : std::sqrt(fSquared));
    return true;
}

// Members taking one vector: the user pointer picks the operation.
enum eVectorOperation
{
    OPERATION_DISTANCE,
    OPERATION_SQUARED_DISTANCE,
    OPERATION_DOT,
    OPERATION_ABS_DOT,
    OPERATION_CROSS,
    OPERATION_MID_POINT,
};

void ReturnVectorOperation(CNativeState* pState, eVectorOperation operation, const CVector3D& a, const CVector3D& b)
{
    switch (operation)
    {
    case OPERATION_DISTANCE:
        // Distance from this vector to the argument. SQUARED_DISTANCE below skips the square root.
        return pState->ReturnNumber(Length(Subtract(b, a)));
    case OPERATION_SQUARED_DISTANCE:
        return pState->ReturnNumber(Dot(Subtract(b, a), Subtract(b, a)));
    case OPERATION_DOT:
        return pState->ReturnNumber(Dot(a, b));
    case OPERATION_ABS_DOT:
        // Sums absolute products, not the absolute value of the dot product. (1,-2,0) and (3,1,5)
        // give 3+2+0 = 5, where the dot product is 1.
        return pState->ReturnNumber(std::fabs(a.x * b.x) + std::fabs(a.y * b.y) + std::fabs(a.z * b.z));
    case OPERATION_CROSS:
        // Gives this x argument in that order: (1,0,0) crossed with (0,1,0) is (0,0,1).
        return pState->ReturnVector3D({a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x});
    case OPERATION_MID_POINT:
        return pState->ReturnVector3D(Scale(Add(a, b), 0.5f));
    }
}

bool FunctionVec3Operation(CNativeState* pState, int argc, void* pUser)
{
    CVector3D* pThis = GetThisValue<CVector3D>(pState, VEC3);
    CVector3D other;
    if (pThis == nullptr || !pState->CheckVector3D(0, other))
        return false;
    // The user pointer carries the eVectorOperation value that RegisterVec3Class paired with the
    // member's name.
    ReturnVectorOperation(pState, static_cast<eVectorOperation>(UserIndex(pUser)), *pThis, other);
    return true;
}

bool FunctionVec3Normalise(CNativeState* pState, int argc, void* pUser)
{
    CVector3D* pThis = GetThisValue<CVector3D>(pState, VEC3);
    if (pThis == nullptr)
        return false;
    // Normalises in place and returns the length it had before. A zero vector is left unchanged
    // and returns 0.
    float fLength = Length(*pThis);
    if (fLength > 0.0f)
        *pThis = Scale(*pThis, 1.0f / fLength);
    pState->ReturnNumber(fLength);
    return true;
}

bool FunctionVec3AddSpherical(CNativeState* pState, int argc, void* pUser)
{
    CVector3D* pThis = GetThisValue<CVector3D>(pState, VEC3);
    float d = 0.0f;
    float a = 0.0f;
    float b = 0.0f;
    if (pThis == nullptr || !pState->CheckNumber(0, d) || !pState->CheckNumber(1, a) || !pState->CheckNumber(2, b))
        return false;
    // d is the distance, a the angle from the z axis and b the angle in the xy plane. (2, pi/2, 0)
    // adds (2,0,0).
    CVector3D offset{d * std::sin(a) * std::cos(b), d * std::sin(a) * std::sin(b), d * std::cos(a)};
    pState->ReturnVector3D(Add(*pThis, offset));
    return true;
}

bool FunctionVec3CartesianToPolar(CNativeState* pState, int argc, void* pUser)
{
    CVector3D* pThis = GetThisValue<CVector3D>(pState, VEC3);
    if (pThis == nullptr)
        return false;
    // Returns cylindrical coordinates (radius in xy, angle, z): (3,4,7) gives (5, atan2(4,3), 7).
    pState->ReturnVector3D({std::hypot(pThis->x, pThis->y), std::atan2(pThis->y, pThis->x), pThis->z});
    return true;
}

bool FunctionVec3CartesianToSpherical(CNativeState* pState, int argc, void* pUser)
{
    CVector3D* pThis = GetThisValue<CVector3D>(pState, VEC3);
    if (pThis == nullptr)
        return false;
    float r = Length(*pThis);
    // The zero vector has no direction; its inclination is reported as 0 rather than NaN.
    float fInclination = r > 0.0f ? std::acos(std::clamp(pThis->z / r, -1.0f, 1.0f)) : 0.0f;
    // Returns (radius, inclination from z, azimuth): (0,0,2) gives (2,0,0).
    pState->ReturnVector3D({r, fInclination, std::atan2(pThis->y, pThis->x)});
    return true;
}

template <typename V>
ReflectedClass* NewVectorClass(ReflectedNamespace* pNamespace, const char* szName, const char* szVectorMask,
                               NativeFunction pfnToString)
{
    ReflectedClass* pClass = pNamespace->NewClass(szName);
    // Each component may be given; the ones left out are 0.
    pClass->RegisterConstructor(std::is_same_v<V, CVector2D> ? "t|ff" : "t|fff", FunctionVectorConstruct<V>, pClass);
    pClass->RegisterClone(FunctionVectorClone<V>);
    pClass->RegisterToString(pfnToString);
    // Indexed by component, so the property's user index is the same index Component expects.
    static constexpr const char* rgszComponents[] = {"x", "y", "z"};
    size_t uiCount = std::is_same_v<V, CVector2D> ? 2 : 3;
    for (size_t i = 0; i < uiCount; ++i)
        pClass->AddProperty(IndexUser(i), rgszComponents[i], ARGUMENT_FLOAT, FunctionGetComponent<V>,
                            FunctionSetComponent<V>);
    pClass->RegisterFunction("addPolar", "tff", FunctionAddPolar<V>);
    static constexpr const char* rgszBlends[] = {"interpolate", "extrapolate", "sphericalInterpolate",
                                                 "sphericalExtrapolate"};
    // The count 4 must match both rgszBlends and the eBlend values.
    for (size_t i = 0; i < 4; ++i)
        pClass->RegisterFunction(rgszBlends[i], szVectorMask, FunctionBlend<V>, IndexUser(i));
    return pClass;
}
} // namespace

ReflectedClass* RegisterVec2Class(ReflectedNamespace* pNamespace)
{
    ReflectedClass* pClass = NewVectorClass<CVector2D>(pNamespace, VEC2, "tzf", FunctionVec2ToString);
    pClass->RegisterFunction("cartesianToPolar", "t", FunctionVec2CartesianToPolar);
    return pClass;
}

ReflectedClass* RegisterVec3Class(ReflectedNamespace* pNamespace)
{
    ReflectedClass* pClass = NewVectorClass<CVector3D>(pNamespace, VEC3, "tvf", FunctionVec3ToString);
    pClass->AddProperty(nullptr, "length", ARGUMENT_FLOAT, FunctionVec3Length);
    // Both properties share FunctionVec3Length and differ only by the user pointer.
    pClass->AddProperty(IndexUser(1), "squaredLength", ARGUMENT_FLOAT, FunctionVec3Length);
    struct SOperation
    {
        const char* m_szName;
        eVectorOperation m_Operation;
    };
    // Each entry carries its own operation value, so the order of this table does not matter.
    static constexpr SOperation rgOperations[] = {
        {"distance", OPERATION_DISTANCE},  {"squaredDistance", OPERATION_SQUARED_DISTANCE},
        {"dotProduct", OPERATION_DOT},     {"absDotProduct", OPERATION_ABS_DOT},
        {"crossProduct", OPERATION_CROSS}, {"midPoint", OPERATION_MID_POINT},
    };
    for (const SOperation& operation : rgOperations)
        pClass->RegisterFunction(operation.m_szName, "tv", FunctionVec3Operation, IndexUser(operation.m_Operation));
    pClass->RegisterFunction("normalise", "t", FunctionVec3Normalise);
    pClass->RegisterFunction("addSpherical", "tfff", FunctionVec3AddSpherical);
    pClass->RegisterFunction("cartesianToPolar", "t", FunctionVec3CartesianToPolar);
    pClass->RegisterFunction("cartesianToSpherical", "t", FunctionVec3CartesianToSpherical);
    return pClass;
}

} // namespace Orvane3D
