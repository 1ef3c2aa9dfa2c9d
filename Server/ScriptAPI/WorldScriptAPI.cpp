/*
 * Exposes the world's clock, weather and bridge flag to scripts. Getters are FunctionGet instances
 * around small free functions that read CWorld. Setters convert the script's value and pass it on;
 * where CWorld answers with a result, a refusal becomes a script error. Register puts the clock
 * under a "time" namespace inside the game namespace, and the weather and bridge directly on the
 * game namespace, each native with the world as user pointer.
 */
#include "ScriptAPI/WorldScriptAPI.h"

#include "Engine/ArgumentType.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedNamespace.h"
#include "Game/World.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Orvane3D;

namespace
{
CWorld& World(void* pUser)
{
    return *static_cast<CWorld*>(pUser);
}

// GET is a free function chosen at compile time, so each property gets its own native without
// storing anything.
template <typename V, V (*GET)(const CWorld&)> bool FunctionGet(CNativeState* pState, int argc, void* pUser)
{
    pState->ReturnNumber(GET(World(pUser)));
    return true;
}

int32_t GetHour(const CWorld& world)
{
    return world.GetClock().m_ucHour;
}
int32_t GetMinute(const CWorld& world)
{
    return world.GetClock().m_ucMinute;
}
float GetSecond(const CWorld& world)
{
    return static_cast<float>(world.GetClock().GetSecond());
}
float GetDay(const CWorld& world)
{
    return static_cast<float>(world.GetClock().m_iDay);
}
int32_t GetMinuteDuration(const CWorld& world)
{
    // The clock keeps the minute duration as a double, and the cast truncates it toward zero, so
    // 1.9 reads as 1.
    return static_cast<int32_t>(world.GetClock().m_dMinuteDuration);
}
int32_t GetWeather(const CWorld& world)
{
    return world.GetWeather();
}

bool FunctionSetHour(CNativeState* pState, int argc, void* pUser)
{
    // The full 64-bit number is passed on unchanged; no range is checked here.
    int64_t iHour = 0;
    if (!pState->CheckNumber(0, iHour))
        return false;
    World(pUser).SetHour(iHour);
    return true;
}

bool FunctionSetMinute(CNativeState* pState, int argc, void* pUser)
{
    int64_t iMinute = 0;
    if (!pState->CheckNumber(0, iMinute))
        return false;
    World(pUser).SetMinute(iMinute);
    return true;
}

bool FunctionSetSecond(CNativeState* pState, int argc, void* pUser)
{
    double dSecond = 0.0;
    if (!pState->CheckNumber(0, dSecond))
        return false;
    // A false answer from SetSecond is reported as a number that is not finite.
    if (!World(pUser).SetSecond(dSecond))
        return pState->Error("Expected a finite number for argument 1");
    return true;
}

bool FunctionSetDay(CNativeState* pState, int argc, void* pUser)
{
    double dDay = 0.0;
    if (!pState->CheckNumber(0, dDay))
        return false;
    // Checked before clamping because std::clamp lets NaN through, and converting NaN to int32_t
    // is undefined; infinities are refused as well.
    if (!std::isfinite(dDay))
        return pState->Error("Expected a finite number for argument 1");
    // Days beyond the clock's range stop at its ends.
    dDay = std::clamp(dDay, static_cast<double>(std::numeric_limits<int32_t>::min()),
                      static_cast<double>(std::numeric_limits<int32_t>::max()));
    // For example, 3e9 becomes 2147483647, and -5.7 becomes -5 once the cast truncates.
    World(pUser).SetDay(static_cast<int32_t>(dDay));
    return true;
}

bool FunctionSetMinuteDuration(CNativeState* pState, int argc, void* pUser)
{
    double dSeconds = 0.0;
    if (!pState->CheckNumber(0, dSeconds))
        return false;
    // A false answer from SetMinuteDuration is reported as a duration that is not above 0.
    if (!World(pUser).SetMinuteDuration(dSeconds))
        return pState->Error("The minute duration must be greater than 0");
    return true;
}

// SET is SetWeather for the property and ForceWeather for the function; both receive the number
// converted to a byte.
template <void (CWorld::*SET)(uint8_t)> bool FunctionSetWeather(CNativeState* pState, int argc, void* pUser)
{
    uint8_t ucWeather = 0;
    if (!pState->CheckNumber(0, ucWeather))
        return false;
    (World(pUser).*SET)(ucWeather);
    return true;
}

bool FunctionGetBridge(CNativeState* pState, int argc, void* pUser)
{
    pState->ReturnBoolean(World(pUser).IsSSVBridgeEnabled());
    return true;
}

bool FunctionSetBridge(CNativeState* pState, int argc, void* pUser)
{
    bool bEnabled = false;
    if (!pState->CheckBoolean(0, bEnabled))
        return false;
    World(pUser).SetSSVBridgeEnabled(bEnabled);
    return true;
}
} // namespace

void CWorldScriptAPI::Register(CWorld* pWorld, ReflectedNamespace* pGame)
{
    // An existing "time" namespace is reused rather than duplicated.
    ReflectedNamespace* pTime = pGame->GetNamespace("time");
    if (pTime == nullptr)
        pTime = pGame->AddNamespace("time");
    pTime->AddProperty(pWorld, "minuteDuration", ARGUMENT_INTEGER, FunctionGet<int32_t, GetMinuteDuration>,
                       FunctionSetMinuteDuration);
    pTime->AddProperty(pWorld, "hour", ARGUMENT_INTEGER, FunctionGet<int32_t, GetHour>, FunctionSetHour);
    pTime->AddProperty(pWorld, "minute", ARGUMENT_INTEGER, FunctionGet<int32_t, GetMinute>, FunctionSetMinute);
    pTime->AddProperty(pWorld, "second", ARGUMENT_FLOAT, FunctionGet<float, GetSecond>, FunctionSetSecond);
    pTime->AddProperty(pWorld, "day", ARGUMENT_FLOAT, FunctionGet<float, GetDay>, FunctionSetDay);
    // The weather and the bridge live on the game namespace itself, and forceWeather is a function
    // rather than a property.
    pGame->AddProperty(pWorld, "weather", ARGUMENT_INTEGER, FunctionGet<int32_t, GetWeather>,
                       FunctionSetWeather<&CWorld::SetWeather>);
    pGame->RegisterFunction("forceWeather", "i", FunctionSetWeather<&CWorld::ForceWeather>, pWorld);
    pGame->AddProperty(pWorld, "ssvBridgeEnabled", ARGUMENT_BOOLEAN, FunctionGetBridge, FunctionSetBridge);
}
