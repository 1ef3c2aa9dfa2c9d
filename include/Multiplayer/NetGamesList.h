#pragma once

#include <cstdint>
#include <string_view>

namespace Orvane3D
{
constexpr int32_t GAME_UNKNOWN_ID = -1;

// The games the server knows: a name such as "gta:vc" and its id.
class CNetGamesList
{
public:
    // The id of a game name, compared without regard to case; -1 when unknown.
    static int32_t FindId(std::string_view name);
    // The name of a game id, or an empty text when unknown.
    static std::string_view FindName(int32_t iId);
};
} // namespace Orvane3D
