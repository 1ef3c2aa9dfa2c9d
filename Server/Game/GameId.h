#pragma once

#include <cstdint>

// The games a server or client can be, as the protocol and scripts number them. The two editions of the fourth
// game share one id.
enum eGameId : int32_t
{
    GAME_UNKNOWN = 0,
    GAME_GTA_III = 1,
    GAME_GTA_VC = 2,
    GAME_GTA_SA = 3,
    GAME_GTA_IV = 5,
    GAME_GTA_IV_EFLC = 5,
    GAME_BULLY = 7,
    GAME_MAFIA_ONE = 10,
    GAME_MAFIA_TWO = 11,
    GAME_MAFIA_THREE = 12,
    GAME_MAFIA_ONE_DE = 13,
};

// What a chat line is, as the chat packet's value carries it for lines that are not coloured script messages.
enum eChatType : uint32_t
{
    CHAT_TYPE_NONE = 0,
    CHAT_TYPE_CHAT = 1,
    CHAT_TYPE_INFO = 2,
    CHAT_TYPE_DEBUG = 3,
};

// The server's own version, as scripts and the "Version" rule see it.
constexpr int32_t SERVER_VERSION_MAJOR = 1;
constexpr int32_t SERVER_VERSION_MINOR = 7;
constexpr int32_t SERVER_VERSION_PATCH = 3;
