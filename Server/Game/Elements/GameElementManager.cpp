/*
 * Finds the script class registered for an element type, or null when none is registered.
 */
#include "GameElementManager.h"

using namespace Orvane3D;

ReflectedClass* CGameElementManager::GetGameClass(int32_t iType) const
{
    auto it = m_GameClasses.find(iType);
    return it != m_GameClasses.end() ? it->second : nullptr;
}
