/*
 * Exposes a network object's flag bits to scripts as boolean properties of a "NetObjectFlags"
 * class. RegisterClass walks FLAG_PROPERTIES and hands each row's address to its property as the
 * user pointer, so one getter and one setter serve every flag by reading the bit back from that
 * row. Both accessors first resolve 'this' to the wrapper's element, and they fail the call when
 * 'this' is another class or the element is gone. Rows marked not writable get no setter, so
 * "registered" and "deleting" stay read-only for scripts.
 */
#include "Multiplayer/ScriptNetObjectFlags.h"

#include "Engine/ArgumentType.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"

#include <cstdint>

namespace Orvane3D
{
namespace
{
struct SFlagProperty
{
    const char* m_szName;
    uint16_t m_usFlag;
    bool m_bWritable;
};

// Each row's address is kept by its registered property, which is why the table lives at namespace
// scope for the whole run.
constexpr SFlagProperty FLAG_PROPERTIES[] = {
    {"registered", NETOBJECT_REGISTERED, false},
    {"deleting", NETOBJECT_DELETING, false},
    {"onAllDimensions", NETOBJECT_ON_ALL_DIMENSIONS, true},
    {"forcedSyncer", NETOBJECT_FORCED_SYNCER, true},
    {"findSyncer", NETOBJECT_FIND_SYNCER, true},
    {"sendSync", NETOBJECT_SEND_SYNC, true},
    {"distanceStreaming", NETOBJECT_DISTANCE_STREAMING, true},
    {"alwaysExistForSyncer", NETOBJECT_ALWAYS_EXIST_FOR_SYNCER, true},
    {"defaultExistance", NETOBJECT_DEFAULT_EXISTANCE, true},
    {"transient", NETOBJECT_TRANSIENT, true},
    {"onlySyncIfDetached", NETOBJECT_ONLY_SYNC_IF_DETACHED, true},
    {"networked", NETOBJECT_NETWORKED, true},
};

uint16_t FlagOf(void* pUser)
{
    // pUser is always a row of FLAG_PROPERTIES, because RegisterClass passes nothing else.
    return static_cast<const SFlagProperty*>(pUser)->m_usFlag;
}

// The element behind 'this'; null after reporting why there is none.
CNetObject* GetElement(CNativeState* pState)
{
    CBaseObject* pThis = nullptr;
    if (!pState->GetThis(nullptr, &pThis))
        return nullptr;
    auto* pFlags = dynamic_cast<CScriptNetObjectFlags*>(pThis);
    if (pFlags == nullptr)
    {
        pState->Error("%s expected for 'this'", "NetObjectFlags");
        return nullptr;
    }
    CNetObject* pElement = pFlags->GetElement();
    if (pElement == nullptr)
        pState->Error("Element no longer exists");
    return pElement;
}

bool FunctionGetFlag(CNativeState* pState, int argc, void* pUser)
{
    CNetObject* pElement = GetElement(pState);
    if (pElement == nullptr)
        return false;
    pState->ReturnBoolean(pElement->HasFlag(FlagOf(pUser)));
    return true;
}

// Only the bit changes: the next streaming pass acts on it.
bool FunctionSetFlag(CNativeState* pState, int argc, void* pUser)
{
    CNetObject* pElement = GetElement(pState);
    bool bValue = false;
    // A missing element or a first argument that is not a boolean fails the call before any bit is
    // touched.
    if (pElement == nullptr || !pState->CheckBoolean(0, bValue))
        return false;
    pElement->SetFlag(FlagOf(pUser), bValue);
    return true;
}
} // namespace

ReflectedClass* CScriptNetObjectFlags::RegisterClass(ReflectedNamespace* pNamespace)
{
    ReflectedClass* pClass = pNamespace->NewClass("NetObjectFlags");
    for (const SFlagProperty& property : FLAG_PROPERTIES)
    {
        // The const_cast only fits the row into the void* user pointer; the accessors read it and
        // never write it. A null setter leaves the property read-only.
        pClass->AddProperty(const_cast<SFlagProperty*>(&property), property.m_szName, ARGUMENT_BOOLEAN, FunctionGetFlag,
                            property.m_bWritable ? FunctionSetFlag : nullptr);
    }
    return pClass;
}
} // namespace Orvane3D
