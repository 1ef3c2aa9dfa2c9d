#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class CServerLimits;
class CServerResourceMgr;

namespace Orvane3D
{
class CEventType;
class CNetMachine;
class CRateLimiter;
class Stream;
} // namespace Orvane3D

// What joined clients say: chat lines, commands and network events, each held to its per-client rate and offered to
// scripts ("OnPlayerChat", "OnPlayerCommand") before the server acts on it.
class CClientMessages
{
public:
    CClientMessages(const CServerLimits& limits, CServerResourceMgr& resources, Orvane3D::CEventType* pOnPlayerChat,
                    Orvane3D::CEventType* pOnPlayerCommand);

    // The line to send to everyone ("NAME: text"), when the chat line is let through.
    std::optional<std::string> HandleChat(Orvane3D::CNetMachine* pClient, Orvane3D::Stream* pPayload);
    void HandleCommand(Orvane3D::CNetMachine* pClient, Orvane3D::Stream* pPayload);
    void HandleNetworkEvent(Orvane3D::CNetMachine* pClient, Orvane3D::Stream* pPayload);
    // A line the client says (typed, or through "say"): scripts may stop it; otherwise it is logged, and the line to
    // send to everyone comes back.
    std::optional<std::string> UserChat(Orvane3D::CNetMachine* pMachine, const char* szText, size_t uiLength);

private:
    // Takes one message from the client's bucket; false (with a throttled warning) when the message is dropped.
    bool AllowMessage(Orvane3D::CNetMachine* pClient, Orvane3D::CRateLimiter& limiter, const char* szKind,
                      int32_t iPerSecond);

    const CServerLimits& m_Limits;
    CServerResourceMgr& m_Resources;
    Orvane3D::CEventType* m_pOnPlayerChat;
    Orvane3D::CEventType* m_pOnPlayerCommand;
};
