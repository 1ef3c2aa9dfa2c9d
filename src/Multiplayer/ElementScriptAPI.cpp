/*
 * Registers the script class "Element", whose properties and functions read and change a
 * CNetObject through the Native wrapper, which hands each handler the element and the object
 * manager. Most handlers check their argument with CNativeState, return false when the check
 * fails, and otherwise pass the value straight to the element. Templates let one body serve
 * several properties: the stream distances share getter and setter, and so do position and
 * rotation, through an STransform. RegisterClass puts the properties on the class first, then the
 * functions, including a function form of the rotation accessors.
 */
#include "Multiplayer/ElementScriptAPI.h"

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentType.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/NetObjectMgr.h"
#include "Multiplayer/NetObjectScriptAPI.h"
#include "Multiplayer/ScriptDataFunctions.h"
#include "Multiplayer/ScriptNetObjectFlags.h"

#include <cstring>

namespace Orvane3D
{
namespace
{
// The script class of resources; this library knows them only by that name.
constexpr const char* RESOURCE_CLASS = "Resource";

// Shorthand that binds a handler to CNetObject for the wrapper.
template <CNetObjectScriptAPI::Action<CNetObject> Act>
constexpr NativeFunction Native = CNetObjectScriptAPI::Native<CNetObject, Act>;

bool GetId(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    pState->ReturnNumber(pElement->GetId());
    return true;
}

bool GetType(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    pState->ReturnNumber(pElement->GetType());
    return true;
}

bool IsType(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    int32_t iType = 0;
    if (!pState->CheckNumber(0, iType))
        return false;
    pState->ReturnBoolean(pElement->IsType(iType));
    return true;
}

bool GetNetFlags(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    // Every read of netFlags builds a new flags object for the element and gives it the manager's
    // flags class.
    Strong<CScriptNetObjectFlags> pFlags = Strong<CScriptNetObjectFlags>::Adopt(new CScriptNetObjectFlags(pElement));
    pFlags->m_pClass = pMgr->GetNetObjectFlagsClass();
    pState->ReturnObject(pFlags);
    return true;
}

bool GetIsLocal(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    pState->ReturnBoolean(pElement->IsLocal());
    return true;
}

bool GetIsSyncer(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    CNetMachine* pLocal = CNetObjectScriptAPI::GetLocalMachine(pMgr);
    // Always true with no local machine; otherwise true only for an element that is not local and
    // whose syncer is the local machine.
    pState->ReturnBoolean(pLocal == nullptr || (!pElement->IsLocal() && pElement->GetSyncer() == pLocal));
    return true;
}

bool GetIsOwner(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    bool bLocalMachine = CNetObjectScriptAPI::GetLocalMachine(pMgr) != nullptr;
    // True with no local machine, in server mode, or for a local element.
    pState->ReturnBoolean(!bLocalMachine || pMgr->IsServerMode() || pElement->IsLocal());
    return true;
}

bool GetSyncer(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    pState->ReturnObject(pElement->GetSyncer());
    return true;
}

// A number names a slot; a client or null is taken as it is, unless the current syncer was forced.
bool SetSyncerProperty(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    CArgument* pValue = pState->GetArgument(0);
    // A number goes to SetSyncerId directly, without the forced-syncer test the client path makes.
    if (pValue != nullptr && pValue->IsNumber())
    {
        int32_t iIndex = -1;
        if (!pState->CheckNumber(0, iIndex))
            return false;
        pElement->SetSyncerId(iIndex);
        return true;
    }
    CNetMachine* pMachine = nullptr;
    if (!CNetObjectScriptAPI::CheckClient(pState, pMgr, 0, true, &pMachine))
        return false;
    // The client path never forces the syncer, and it is silently ignored while a forced one is in
    // place.
    if (!pElement->HasFlag(NETOBJECT_FORCED_SYNCER))
        pElement->SetSyncer(pMachine, false);
    return true;
}

bool GetSyncerId(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    CNetMachine* pSyncer = pElement->GetSyncer();
    // -1 when the element has no syncer.
    pState->ReturnNumber(pSyncer != nullptr ? pSyncer->m_iIndex : -1);
    return true;
}

bool SetSyncerId(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    int32_t iIndex = -1;
    if (!pState->CheckNumber(0, iIndex))
        return false;
    pElement->SetSyncerId(iIndex);
    return true;
}

bool GetDimension(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    pState->ReturnNumber(pElement->GetDimension());
    return true;
}

bool SetDimension(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    int32_t iDimension = 0;
    if (!pState->CheckNumber(0, iDimension))
        return false;
    pElement->SetDimension(iDimension);
    return true;
}

bool GetParent(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    pState->ReturnObject(pElement->GetParent());
    return true;
}

bool SetParent(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    CNetObject* pParent = nullptr;
    if (!CNetObjectScriptAPI::CheckElement(pState, pMgr, 0, true, &pParent))
        return false;
    pState->ReturnBoolean(pElement->SetParent(pParent));
    return true;
}

bool GetChildren(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    // The array is sized to the child count, then every child slot is scanned and empty ones are
    // skipped; ReturnAndOwn gives the array to the state.
    auto* pChildren = new CArgumentArray(static_cast<size_t>(pElement->GetChildCount()));
    for (int i = 0; i < NET_OBJECT_MAX_CHILDREN; ++i)
    {
        if (CNetObject* pChild = pElement->GetChild(i))
            pChildren->AddObject(pChild);
    }
    pState->ReturnAndOwn(pChildren);
    return true;
}

bool GetName(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    const char* szName = pElement->GetName();
    // An element without a name reads as null.
    if (szName == nullptr)
        pState->ReturnNull();
    else
        pState->ReturnString(szName);
    return true;
}

bool SetName(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    // Null clears the name instead of being checked as a string.
    if (pState->IsNull(0))
    {
        pElement->SetName(nullptr);
        return true;
    }
    const char* szName = pState->CheckString(0);
    if (szName == nullptr)
        return false;
    pElement->SetName(szName);
    return true;
}

bool GetResource(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    pState->ReturnObject(pElement->GetResource());
    return true;
}

bool IsResource(CBaseObject* pObject)
{
    // The base chain is walked, so classes derived from Resource also count.
    for (ReflectedClass* pClass = pObject->GetReflectedClass(); pClass != nullptr; pClass = pClass->GetBase())
    {
        if (std::strcmp(pClass->GetName(), RESOURCE_CLASS) == 0)
            return true;
    }
    return false;
}

bool SetResource(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    if (pState->IsNull(0))
    {
        pElement->SetResource(nullptr);
        return true;
    }
    CArgument* pValue = pState->GetArgument(0);
    // A value that is not an object, or not a Resource, gets the error "Expected Resource for
    // argument 1".
    CBaseObject* pResource = pValue->IsObject() ? pValue->ToObject() : nullptr;
    if (pResource == nullptr || !IsResource(pResource))
        return pState->Error("Expected %s for argument %d", RESOURCE_CLASS, 1);
    pElement->SetResource(pResource);
    return true;
}

// The member function pointer is a template argument, so stream-in and stream-out distance share
// one getter and one setter.
template <float (CNetObject::*Get)() const> bool GetDistance(CNativeState* pState, CNetObject* pElement, CNetObjectMgr*)
{
    pState->ReturnNumber((pElement->*Get)());
    return true;
}

template <void (CNetObject::*Set)(float)> bool SetDistance(CNativeState* pState, CNetObject* pElement, CNetObjectMgr*)
{
    float fDistance = 0.0f;
    if (!pState->CheckNumber(0, fDistance))
        return false;
    (pElement->*Set)(fDistance);
    return true;
}

bool SetSyncer(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    CNetMachine* pMachine = nullptr;
    bool bForced = false;
    // The forced flag is optional and stays false when the second argument is null.
    if (!CNetObjectScriptAPI::CheckClient(pState, pMgr, 0, true, &pMachine) ||
        (!pState->IsNull(1) && !pState->CheckBoolean(1, bForced)))
        return false;
    pElement->SetSyncer(pMachine, bForced);
    return true;
}

bool IsCreatedFor(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    CNetMachine* pMachine = nullptr;
    if (!CNetObjectScriptAPI::CheckClient(pState, pMgr, 0, false, &pMachine))
        return false;
    pState->ReturnBoolean(pElement->IsCreatedFor(pMachine));
    return true;
}

bool ExistsFor(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    CNetMachine* pMachine = nullptr;
    if (!CNetObjectScriptAPI::CheckClient(pState, pMgr, 0, false, &pMachine))
        return false;
    // The answer is looked up by the machine's slot index.
    pState->ReturnBoolean(pElement->ExistsFor(pMachine->m_iIndex));
    return true;
}

// The streaming pass applies the change.
bool SetExistsFor(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    CNetMachine* pMachine = nullptr;
    bool bExists = false;
    // Both arguments are required here, unlike setSyncer's optional flag.
    if (!CNetObjectScriptAPI::CheckClient(pState, pMgr, 0, false, &pMachine) || !pState->CheckBoolean(1, bExists))
        return false;
    pElement->SetExistsFor(pMachine->m_iIndex, bExists);
    return true;
}

bool ClearExistsFor(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    // Sets the flag to true for every machine slot from 0 to MAX_MACHINES - 1.
    for (int i = 0; i < MAX_MACHINES; ++i)
        pElement->SetExistsFor(i, true);
    return true;
}

// The element's position or rotation, and the texts scripts see when the element has none.
struct STransform
{
    // Fills the vector, and returns false when the element has no such transform.
    bool (CNetObject::*m_pfnGet)(CVector3D&);
    bool (CNetObject::*m_pfnSet)(const CVector3D&);
    const char* m_szGetError;
    const char* m_szSetError;
};

constexpr STransform POSITION = {&CNetObject::GetPosition, &CNetObject::SetPosition, "Unable to get position",
                                 "Unable to set position"};
constexpr STransform ROTATION = {&CNetObject::GetRotation, &CNetObject::SetRotation, "Unable to get rotation",
                                 "Unable to set the rotation"};

// Parameterised by a reference to a constexpr STransform, so each instance has its accessors and
// messages fixed, and one body serves both position and rotation.
template <const STransform& Transform>
bool GetTransform(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    CVector3D vecValue;
    // A failed read reports that STransform's message and returns no value.
    if (!(pElement->*Transform.m_pfnGet)(vecValue))
        return pState->Error("%s", Transform.m_szGetError);
    pState->ReturnVector3D(vecValue);
    return true;
}

template <const STransform& Transform>
bool SetTransform(CNativeState* pState, CNetObject* pElement, CNetObjectMgr* pMgr)
{
    CVector3D vecValue;
    // The vector argument is checked before the setter runs, so a bad argument never reaches the
    // element.
    if (!pState->CheckVector3D(0, vecValue))
        return false;
    if (!(pElement->*Transform.m_pfnSet)(vecValue))
        return pState->Error("%s", Transform.m_szSetError);
    return true;
}

void RegisterProperties(ReflectedClass* pClass, CNetObjectMgr* pMgr)
{
    pClass->AddProperty(pMgr, "id", ARGUMENT_INTEGER, Native<GetId>);
    pClass->AddProperty(pMgr, "type", ARGUMENT_INTEGER, Native<GetType>);
    pClass->AddProperty(pMgr, "netFlags", ARGUMENT_OBJECT, Native<GetNetFlags>);
    pClass->AddProperty(pMgr, "isLocal", ARGUMENT_BOOLEAN, Native<GetIsLocal>);
    pClass->AddProperty(pMgr, "isSyncer", ARGUMENT_BOOLEAN, Native<GetIsSyncer>);
    pClass->AddProperty(pMgr, "isOwner", ARGUMENT_BOOLEAN, Native<GetIsOwner>);
    pClass->AddProperty(pMgr, "syncer", ARGUMENT_OBJECT, Native<GetSyncer>, Native<SetSyncerProperty>);
    pClass->AddProperty(pMgr, "syncerId", ARGUMENT_INTEGER, Native<GetSyncerId>, Native<SetSyncerId>);
    pClass->AddProperty(pMgr, "dimension", ARGUMENT_INTEGER, Native<GetDimension>, Native<SetDimension>);
    pClass->AddProperty(pMgr, "parent", ARGUMENT_OBJECT, Native<GetParent>, Native<SetParent>);
    pClass->AddProperty(pMgr, "children", ARGUMENT_ARRAY, Native<GetChildren>);
    pClass->AddProperty(pMgr, "name", ARGUMENT_STRING, Native<GetName>, Native<SetName>);
    pClass->AddProperty(pMgr, "resource", ARGUMENT_OBJECT, Native<GetResource>, Native<SetResource>);
    pClass->AddProperty(pMgr, "streamInDistance", ARGUMENT_FLOAT, Native<GetDistance<&CNetObject::GetStreamInDistance>>,
                        Native<SetDistance<&CNetObject::SetStreamInDistance>>);
    pClass->AddProperty(pMgr, "streamOutDistance", ARGUMENT_FLOAT,
                        Native<GetDistance<&CNetObject::GetStreamOutDistance>>,
                        Native<SetDistance<&CNetObject::SetStreamOutDistance>>);
    pClass->AddProperty(pMgr, "position", ARGUMENT_VECTOR3D, Native<GetTransform<POSITION>>,
                        Native<SetTransform<POSITION>>);
    pClass->AddProperty(pMgr, "rotation", ARGUMENT_VECTOR3D, Native<GetTransform<ROTATION>>,
                        Native<SetTransform<ROTATION>>);
}
} // namespace

ReflectedClass* CElementScriptAPI::RegisterClass(CNetObjectMgr* pMgr, ReflectedNamespace* pNamespace)
{
    ReflectedClass* pClass = pNamespace->NewClass("Element");
    RegisterProperties(pClass, pMgr);
    pClass->RegisterFunction("isType", "ti", Native<IsType>, pMgr);
    CScriptDataFunctions<CNetObject>::Register(pClass, pMgr);
    pClass->RegisterFunction("setSyncer", "tx|b", Native<SetSyncer>, pMgr);
    pClass->RegisterFunction("isCreatedFor", "tx", Native<IsCreatedFor>, pMgr);
    pClass->RegisterFunction("existsFor", "tx", Native<ExistsFor>, pMgr);
    pClass->RegisterFunction("setExistsFor", "txb", Native<SetExistsFor>, pMgr);
    pClass->RegisterFunction("clearExistsFor", "t", Native<ClearExistsFor>, pMgr);
    // Rotation can be read and written both as a property and through these functions.
    pClass->RegisterFunction("getRotation", "t", Native<GetTransform<ROTATION>>, pMgr, true);
    pClass->RegisterFunction("setRotation", "tv", Native<SetTransform<ROTATION>>, pMgr, true);
    return pClass;
}
} // namespace Orvane3D
