#pragma once

#include "Admin/AddressRateLimiter.h"
#include "Engine/Lockable.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct SServerStatus;

namespace Orvane3D
{
class INetSocket;
}

// The server's state as browsers see it, copied once per frame so that answers never read live structures. Texts
// are zero-terminated and hold at most 255 characters.
struct SQueryResponse
{
    static constexpr size_t TEXT_SIZE = 256;
    static constexpr size_t MAX_ENTRIES = 256;

    struct SPlayer
    {
        uint8_t m_ucSlot;
        char m_szName[TEXT_SIZE];
    };
    struct SRule
    {
        char m_szName[TEXT_SIZE];
        char m_szValue[TEXT_SIZE];
    };

    uint8_t m_ucGameId = 0;
    char m_szProduct[TEXT_SIZE] = {};
    uint8_t m_ucPassword = 0;
    char m_szServerName[TEXT_SIZE] = {};
    char m_szGameMode[TEXT_SIZE] = {};
    char m_szMapName[TEXT_SIZE] = {};
    uint8_t m_ucPlayerCount = 0;
    uint8_t m_ucMaxPlayers = 0;
    uint64_t m_ullPlayers = 0;
    SPlayer m_Players[MAX_ENTRIES] = {};
    uint64_t m_ullRules = 0;
    SRule m_Rules[MAX_ENTRIES] = {};

    // Copies at most 255 characters and terminates.
    static void SetText(char (&szTarget)[TEXT_SIZE], const char* szText, size_t length);
    static void SetText(char (&szTarget)[TEXT_SIZE], const std::string& strText)
    {
        SetText(szTarget, strText.data(), strText.size());
    }
};

// Answers server-browser queries (datagrams starting FF FF on the game port) from the cached response.
class CRostaneGameProtocolHandler
{
public:
    // Answers never exceed one datagram that crosses any path unfragmented; lists are cut to fit.
    static constexpr size_t MAX_ANSWER_SIZE = 1400;

    // Answers from the status the server keeps up to date.
    explicit CRostaneGameProtocolHandler(const SServerStatus& status);
    ~CRostaneGameProtocolHandler();
    CRostaneGameProtocolHandler(const CRostaneGameProtocolHandler&) = delete;
    CRostaneGameProtocolHandler& operator=(const CRostaneGameProtocolHandler&) = delete;

    // Main thread, once per frame: refreshes the cache from the server's status.
    void UpdateResponse();
    // Any thread. True for every datagram starting FF FF (answered or not), false for any other.
    bool ReceiveDatagram(Orvane3D::INetSocket* pSocket);

    // The answer to one query; false (and nothing to send) for a malformed query.
    static bool BuildAnswer(const uint8_t* pQuery, size_t length, const SQueryResponse& response,
                            std::string& strAnswer);
    // What UpdateResponse stores, from a server's status.
    static void FillResponse(const SServerStatus& status, SQueryResponse& response);

    // Answers per address (a burst of 8, then 4 a second) and in all (2,000 a second).
    static constexpr CAddressRateLimiter::SRates ANSWER_RATES{8.0, 4.0, 2000.0, 2000.0};

private:
    const SServerStatus& m_Status;
    Orvane3D::CLockable m_Lock;
    std::unique_ptr<SQueryResponse> m_pResponse;
    CAddressRateLimiter m_RateLimiter{ANSWER_RATES};
};
