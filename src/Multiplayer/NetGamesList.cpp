/*
 * Translates game identifier strings to numeric ids and back by scanning a fixed five-entry table;
 * unknown names yield GAME_UNKNOWN_ID and unknown ids an empty view.
 */
#include "Multiplayer/NetGamesList.h"

#include <array>
#include <strings.h>

namespace Orvane3D
{
namespace
{
struct GameEntry
{
    std::string_view name;
    int32_t iId;
};

constexpr std::array<GameEntry, 5> g_Games = {{
    {"gta:iii", 1},
    {"gta:vc", 2},
    {"gta:sa", 3},
    {"gta:iv", 5},
    {"bully", 7},
}};
} // namespace

int32_t CNetGamesList::FindId(std::string_view name)
{
    for (const GameEntry& game : g_Games)
    {
        // Lengths are compared first, so "gta:i" never matches "gta:iii"; the byte comparison
        // itself ignores case.
        if (game.name.size() == name.size() && strncasecmp(game.name.data(), name.data(), name.size()) == 0)
            return game.iId;
    }
    return GAME_UNKNOWN_ID;
}

std::string_view CNetGamesList::FindName(int32_t iId)
{
    for (const GameEntry& game : g_Games)
    {
        if (game.iId == iId)
            return game.name;
    }
    return {};
}
} // namespace Orvane3D
