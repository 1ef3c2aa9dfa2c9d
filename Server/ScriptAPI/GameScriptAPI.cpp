/*
 * Fails a native with the destroyed-element error when an element is no longer registered.
 */
#include "ScriptAPI/GameScriptAPI.h"

using namespace Orvane3D;

bool CGameScriptAPI::CheckLive(CNativeState* pState, CNetObject* pElement)
{
    if (pElement->HasFlag(NETOBJECT_REGISTERED))
        return true;
    return pState->Error("%s", DESTROYED_ELEMENT);
}
