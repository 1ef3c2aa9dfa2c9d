#pragma once

#include "Engine/BaseObject.h"
#include "Engine/OrvaneReference.h"
#include "Multiplayer/NetObject.h"

namespace Orvane3D
{
class ReflectedClass;
class ReflectedNamespace;

// The script class "NetObjectFlags": one element's behaviour bits as boolean properties. It does not keep the
// element alive; once the element is gone every access is a script error.
class CScriptNetObjectFlags : public CBaseObject
{
public:
    explicit CScriptNetObjectFlags(CNetObject* pElement) : m_pElement(pElement) {}

    CNetObject* GetElement() const { return m_pElement.Get(); }

    // Registers "NetObjectFlags" in the namespace.
    static ReflectedClass* RegisterClass(ReflectedNamespace* pNamespace);

private:
    Weak<CNetObject> m_pElement;
};
} // namespace Orvane3D
