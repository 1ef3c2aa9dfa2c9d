/*
 * Builds the game's element objects from their type values and looks up the script class
 * registered for each type. A fixed table of type values and constructor functions drives Create.
 * The class map is filled through SetGameClass and only read here.
 */
#include "GTAServerManager.h"

#include "Elements/ServerBlip.h"
#include "Elements/ServerBuilding.h"
#include "Elements/ServerDummy.h"
#include "Elements/ServerMarker.h"
#include "Elements/ServerObject.h"
#include "Elements/ServerPickup.h"
#include "Elements/ServerPlayer.h"
#include "Elements/ServerTrain.h"

#include <utility>

using namespace Orvane3D;

namespace
{
// Each instantiation allocates one element bound to this manager and hands the pointer to the
// caller.
template <typename T> CNetObject* Construct(CGTAServerManager* pManager)
{
    return new T(pManager);
}

using Constructor = CNetObject* (*)(CGTAServerManager*);

constexpr std::pair<int32_t, Constructor> s_Constructors[] = {
    {ELEMENT_PED, Construct<CServerPed>},         {ELEMENT_PLAYER, Construct<CServerPlayer>},
    {ELEMENT_VEHICLE, Construct<CServerVehicle>}, {ELEMENT_BLIP, Construct<CServerBlip>},
    {ELEMENT_OBJECT, Construct<CServerObject>},   {ELEMENT_BUILDING, Construct<CServerBuilding>},
    {ELEMENT_TRAIN, Construct<CServerTrain>},     {ELEMENT_PICKUP, Construct<CServerPickup>},
    {ELEMENT_MARKER, Construct<CServerMarker>},   {ELEMENT_DUMMY, Construct<CServerDummy>},
};
} // namespace

// Linear scan of the ten-row table where the first matching type wins; ELEMENT_ENTITY and any
// other value absent from the table give null.
CNetObject* CGTAServerManager::Create(int iType)
{
    for (const auto& [iClassType, construct] : s_Constructors)
    {
        if (iClassType == iType)
            return construct(this);
    }
    return nullptr;
}

ReflectedClass* CGTAServerManager::GetGameClass(int32_t iType) const
{
    // find rather than operator[], so looking up an unknown type never inserts an entry.
    auto it = m_GameClasses.find(iType);
    return it != m_GameClasses.end() ? it->second : nullptr;
}
