#pragma once

#include "Multiplayer/HTTPRequest.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

typedef void CURLM;

namespace Orvane3D
{
// Drives the scripts' HTTP requests without blocking: every transfer runs in one multi handle that the main loop
// advances once per frame. Only http and https are fetched (redirects too, at most ten), peers and host names are
// verified against the system's certificate store, and stalled transfers time out.
class CHTTPMgr
{
public:
    static constexpr size_t MAX_REQUESTS = 1024;
    static constexpr long MAX_REDIRECTS = 10;
    static constexpr long CONNECT_TIMEOUT_SECONDS = 30;
    // A transfer slower than a byte a second for this long is given up.
    static constexpr long LOW_SPEED_SECONDS = 60;

    CHTTPMgr() = default;
    // Ends every remaining request without completing it.
    ~CHTTPMgr();
    CHTTPMgr(const CHTTPMgr&) = delete;
    CHTTPMgr& operator=(const CHTTPMgr&) = delete;

    // Takes the request. A GET, or a POST of the data when there is any. False (and the request deleted) when all
    // slots are in use or the transfer cannot be set up. Made during a transfer pass (from a request's own
    // functions), the transfer starts when the pass ends.
    bool Download(const char* szURL, const std::string& strPostData, const char* szUserAgent, CHTTPRequest* pRequest);
    // Advances every transfer and completes the finished ones, in the main loop once per frame.
    void Process();
    // Ends the owner's requests without completing them.
    void CancelOwnedBy(const void* pOwner);
    size_t GetActiveCount() const { return m_uiInUse; }

private:
    static size_t WriteCallback3(char* pData, size_t uiSize, size_t uiCount, void* pUser);
    void Release(CHTTPRequest* pRequest);
    void CompleteFinished();

    CURLM* m_pMulti = nullptr;
    size_t m_uiInUse = 0;
    std::array<bool, MAX_REQUESTS> m_InUse{};
    std::array<CHTTPRequest*, MAX_REQUESTS> m_Requests{};
    bool m_bInPass = false;
};
} // namespace Orvane3D
