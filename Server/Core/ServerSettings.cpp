/*
 * Checks a joining client's version against the configured minimum, and checks a player count
 * against the machine table's range.
 */
#include "Core/ServerSettings.h"

#include "Engine/Context.h"

using namespace Orvane3D;

bool CServerSettings::IsVersionAllowed(uint32_t uiMajor, uint32_t uiMinor, uint32_t uiPatch, uint32_t uiBuild) const
{
    const std::array<uint32_t, 4> version = {uiMajor, uiMinor, uiPatch, uiBuild};
    for (size_t i = 0; i < version.size(); i++)
    {
        uint32_t uiMinimum = static_cast<uint32_t>(m_MinClientVersion[i]);
        if (version[i] != uiMinimum)
            return version[i] > uiMinimum;
    }
    return true;
}

bool CServerSettings::IsMaxPlayersValid(int32_t iMaxPlayers)
{
    if (iMaxPlayers == 0)
    {
        LogError("The max players should at least be 1!");
        return false;
    }
    // Any count from 128 up, or below 0, is refused.
    if (iMaxPlayers < 0 || iMaxPlayers > 127)
    {
        LogError("The max players should not be set to anything more than 127!");
        return false;
    }
    return true;
}
