/*
 * Creates the game's element objects by type and loads vehicles and pickups from a map file's
 * elements. Create looks the type up in a fixed table of constructors. LoadMap walks the root's
 * direct children, creates each element through Create, attaches it to the resource, sets its
 * position, heading and model from attributes, then registers it. Attribute numbers are parsed
 * leniently: a missing attribute leaves the default, an unparsable one reads as 0, and doubles
 * beyond the float range become infinities.
 */
#include "Game/GTAServerManager.h"

#include "Engine/ElementChunk.h"
#include "Game/Elements/ServerBlip.h"
#include "Game/Elements/ServerBuilding.h"
#include "Game/Elements/ServerDummy.h"
#include "Game/Elements/ServerMarker.h"
#include "Game/Elements/ServerObject.h"
#include "Game/Elements/ServerPickup.h"
#include "Game/Elements/ServerPlayer.h"
#include "Game/Elements/ServerTrain.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <strings.h>
#include <utility>

using namespace Orvane3D;

namespace
{
template <typename T> CNetObject* Construct(CGTAServerManager* pManager)
{
    return new T(pManager);
}

using Constructor = CNetObject* (*)(CGTAServerManager*);

// Each type appears once; Create returns the constructor of the first match.
constexpr std::pair<int32_t, Constructor> s_Constructors[] = {
    {ELEMENT_PED, Construct<CServerPed>},         {ELEMENT_PLAYER, Construct<CServerPlayer>},
    {ELEMENT_VEHICLE, Construct<CServerVehicle>}, {ELEMENT_BLIP, Construct<CServerBlip>},
    {ELEMENT_OBJECT, Construct<CServerObject>},   {ELEMENT_BUILDING, Construct<CServerBuilding>},
    {ELEMENT_TRAIN, Construct<CServerTrain>},     {ELEMENT_PICKUP, Construct<CServerPickup>},
    {ELEMENT_MARKER, Construct<CServerMarker>},   {ELEMENT_DUMMY, Construct<CServerDummy>},
};
// Values beyond the float range become infinities, as the hardware would make them; the plain conversion is
// undefined there.
float NarrowToFloat(double dValue)
{
    // E.g. 1e39 is above the float maximum of about 3.4e38 and becomes +infinity; NaN and
    // infinities go through the plain cast.
    if (std::isfinite(dValue) && std::fabs(dValue) > std::numeric_limits<float>::max())
        return dValue > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(dValue);
}

// A number from a map attribute by the C conversion rules (0 when it does not parse); false when absent.
bool ReadFloat(const CElementChunk* pElement, const char* szName, double& dValue)
{
    const char* szValue = pElement->Attribute(szName);
    if (szValue == nullptr)
        return false;
    // strtod stops at the first character it cannot use, so "12abc" reads as 12.
    dValue = std::strtod(szValue, nullptr);
    return true;
}

// The long attribute name wins over the short one; an axis named by neither stays 0.
CVector3D ReadMapPosition(const CElementChunk* pElement)
{
    static constexpr const char* s_Axes[3][2] = {{"posX", "x"}, {"posY", "y"}, {"posZ", "z"}};
    float fAxes[3] = {};
    for (size_t i = 0; i < 3; ++i)
    {
        double dValue = 0.0;
        // The short name is tried only when the long one is absent; e.g. posX="3" x="9" gives 3.
        if (ReadFloat(pElement, s_Axes[i][0], dValue) || ReadFloat(pElement, s_Axes[i][1], dValue))
            fAxes[i] = NarrowToFloat(dValue);
    }
    return {fAxes[0], fAxes[1], fAxes[2]};
}

// Degrees in the file, radians in the element.
float ReadMapHeading(const CElementChunk* pElement)
{
    double dDegrees = 0.0;
    if (!ReadFloat(pElement, "angle", dDegrees) && !ReadFloat(pElement, "rotZ", dDegrees))
        return 0.0f;
    // E.g. angle 90 gives pi/2, about 1.5708; angle wins over rotZ when both are present.
    return NarrowToFloat(dDegrees / 180.0 * std::numbers::pi);
}

bool ReadMapModel(const CElementChunk* pElement, int32_t& iModel)
{
    const char* szModel = pElement->Attribute("model");
    if (szModel == nullptr)
        return false;
    // Parsed in base 10, so "0x1A" reads as 0.
    iModel = static_cast<int32_t>(std::strtol(szModel, nullptr, 10));
    return true;
}

void PlaceMapVehicle(CServerVehicle* pVehicle, const CElementChunk* pElement)
{
    const float fHeading = ReadMapHeading(pElement);
    const CVector3D vecPosition = ReadMapPosition(pElement);
    // A rotation about the z axis by the heading fills the upper-left 2x2, and the position goes
    // into row 3.
    CMatrix4x4 matrix = CMatrix4x4::Identity();
    matrix.m[0][0] = std::cos(fHeading);
    matrix.m[0][1] = std::sin(fHeading);
    matrix.m[1][0] = -std::sin(fHeading);
    matrix.m[1][1] = std::cos(fHeading);
    matrix.m[3][0] = vecPosition.x;
    matrix.m[3][1] = vecPosition.y;
    matrix.m[3][2] = vecPosition.z;
    pVehicle->SetMatrix(matrix);
    // A vehicle with no model attribute keeps its default model; a new model also gets fresh
    // random colours through SetModelIndex.
    int32_t iModel = 0;
    if (ReadMapModel(pElement, iModel))
        pVehicle->SetModelIndex(iModel);
}

void PlaceMapPickup(CServerPickup* pPickup, const CElementChunk* pElement)
{
    pPickup->SetPosition(ReadMapPosition(pElement));
    int32_t iModel = 0;
    if (ReadMapModel(pElement, iModel))
        pPickup->m_iPickupModel = iModel;
}

template <typename T>
void LoadMapElement(CGTAServerManager* pMgr, int32_t iType, const CElementChunk* pElement, CBaseObject* pResource,
                    void (*place)(T*, const CElementChunk*))
{
    // The strong reference owns the new object for the rest of this function.
    Strong<CNetObject> pObject = Strong<CNetObject>::Adopt(pMgr->Create(iType));
    auto* pNew = dynamic_cast<T*>(pObject.Get());
    // Create returns null for an unknown type, and an object whose class is not T is skipped as
    // well.
    if (pNew == nullptr)
        return;
    pNew->SetResource(pResource);
    place(pNew, pElement);
    // A full pool leaves this one out; the rest of the map still loads.
    pMgr->RegisterNetObject(pNew);
}
} // namespace

bool CGTAServerManager::LoadMap(const CElementChunk* pRoot, CBaseObject* pResource)
{
    for (CChunk* pChild : pRoot->GetChildren())
    {
        auto* pElement = dynamic_cast<const CElementChunk*>(pChild);
        if (pElement == nullptr)
            continue;
        // Names are compared without case, so "Vehicle" and "PICKUP" load too; other names are
        // skipped.
        if (strcasecmp(pElement->GetName().c_str(), "vehicle") == 0)
            LoadMapElement<CServerVehicle>(this, ELEMENT_VEHICLE, pElement, pResource, PlaceMapVehicle);
        else if (strcasecmp(pElement->GetName().c_str(), "pickup") == 0)
            LoadMapElement<CServerPickup>(this, ELEMENT_PICKUP, pElement, pResource, PlaceMapPickup);
    }
    // Always true: skipped or rejected elements do not fail the map.
    return true;
}

CNetObject* CGTAServerManager::Create(int iType)
{
    for (const auto& [iClassType, construct] : s_Constructors)
    {
        if (iClassType == iType)
            return construct(this);
    }
    return nullptr;
}
