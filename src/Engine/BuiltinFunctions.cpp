/*
 * Registers native script functions and properties on the scripting global namespace. These cover
 * colour packing, a point-in-polygon test, garbage collection, and read-only platform values under
 * "platform" and "sdl". Each callback reads its arguments through CNativeState and returns its
 * value through it. A callback returns false when an argument check fails, and FunctionInPoly
 * returns pState->Error's result when given too many points.
 */
#include "Engine/BuiltinFunctions.h"

#include "Engine/ArgumentType.h"
#include "Engine/NativeState.h"
#include "Engine/OS.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Orvane3D
{

namespace
{
constexpr size_t MAX_POLYGON_POINTS = 128;
constexpr const char* PLATFORM_NAME = "Linux";

bool FunctionToColour(CNativeState* pState, int argc, void* pUser)
{
    uint8_t ucRed = 0;
    uint8_t ucGreen = 0;
    uint8_t ucBlue = 0;
    uint8_t ucAlpha = 255;
    if (!pState->CheckNumber(0, ucRed) || !pState->CheckNumber(1, ucGreen) || !pState->CheckNumber(2, ucBlue))
        return false;
    if (argc > 3 && !pState->CheckNumber(3, ucAlpha))
        return false;
    // Packs the colour as alpha, red, green, blue from high byte to low. For example, (255, 128,
    // 0) with the default alpha gives 0xFFFF8000, which becomes -32768 after the int32_t cast.
    uint32_t uiColour = (static_cast<uint32_t>(ucAlpha) << 24) | (static_cast<uint32_t>(ucRed) << 16) |
                        (static_cast<uint32_t>(ucGreen) << 8) | ucBlue;
    pState->ReturnNumber(static_cast<int32_t>(uiColour));
    return true;
}

// Counts the polygon edges that a ray from the point crosses; odd means inside.
bool IsInPolygon(const CVector2D& point, const std::vector<CVector2D>& polygon)
{
    bool bInside = false;
    for (size_t i = 0; i < polygon.size(); ++i)
    {
        const CVector2D& a = polygon[i];
        const CVector2D& b = polygon[(i + 1) % polygon.size()];
        if (point.x <= std::min(a.x, b.x) || point.x > std::max(a.x, b.x))
            continue;
        if (!(point.y < a.y || point.y <= b.y))
            continue;
        float fDeltaX = b.x - a.x;
        // For a near-vertical edge, a fixed large slope replaces the division by a near-zero x
        // difference.
        float fSlope = std::fabs(fDeltaX) < 1e-6f ? 4294967296.0f : (b.y - a.y) / fDeltaX;
        // The parity flips when the point lies on or below the edge's line at the point's x.
        if (point.y <= a.y + (point.x - a.x) * fSlope)
            bInside = !bInside;
    }
    return bInside;
}

bool FunctionInPoly(CNativeState* pState, int argc, void* pUser)
{
    CVector2D point;
    if (!pState->CheckVector2D(0, point))
        return false;
    // The first argument is the point, so the vertices are the remaining arguments.
    size_t uiPoints = pState->GetArgumentCount() - 1;
    if (uiPoints > MAX_POLYGON_POINTS)
        return pState->Error("Too many points");
    std::vector<CVector2D> polygon(uiPoints);
    for (size_t i = 0; i < uiPoints; ++i)
    {
        if (!pState->CheckVector2D(i + 1, polygon[i]))
            return false;
    }
    // With no vertices the answer is false, and IsInPolygon is not called.
    pState->ReturnBoolean(!polygon.empty() && IsInPolygon(point, polygon));
    return true;
}

bool FunctionCollectAllGarbage(CNativeState* pState, int argc, void* pUser)
{
    pState->GetScripting()->CollectGarbage();
    return true;
}

bool FunctionPlatformName(CNativeState* pState, int argc, void* pUser)
{
    pState->ReturnString(PLATFORM_NAME);
    return true;
}

bool FunctionModState(CNativeState* pState, int argc, void* pUser)
{
    // modState always reads as 0.
    pState->ReturnNumber(0);
    return true;
}

bool FunctionTicks(CNativeState* pState, int argc, void* pUser)
{
    pState->ReturnNumber(static_cast<int32_t>(OS::GetTicks()));
    return true;
}
} // namespace

void RegisterBuiltinFunctions(CScripting* pScripting)
{
    ReflectedNamespace* pGlobal = pScripting->GetGlobal();
    pGlobal->RegisterFunction("toColour", "iii|i", FunctionToColour);
    pGlobal->RegisterFunction("inPoly", "z*", FunctionInPoly);
    pGlobal->RegisterFunction("collectAllGarbage", "", FunctionCollectAllGarbage);

    ReflectedNamespace* pPlatform = pGlobal->AddNamespace("platform");
    pPlatform->AddProperty(nullptr, "name", ARGUMENT_STRING, FunctionPlatformName);
    pPlatform->AddProperty(nullptr, "modState", ARGUMENT_INTEGER, FunctionModState);
    pPlatform->AddProperty(nullptr, "ticks", ARGUMENT_INTEGER, FunctionTicks);

    // The sdl namespace reuses the same callbacks, so sdl.platform always equals platform.name and
    // both ticks properties read the same clock.
    ReflectedNamespace* pSDL = pGlobal->AddNamespace("sdl");
    pSDL->AddProperty(nullptr, "platform", ARGUMENT_STRING, FunctionPlatformName);
    pSDL->AddProperty(nullptr, "ticks", ARGUMENT_INTEGER, FunctionTicks);
    pSDL->RegisterFunction("getModState", "", FunctionModState);
}

} // namespace Orvane3D
