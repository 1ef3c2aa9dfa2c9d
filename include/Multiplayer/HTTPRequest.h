#pragma once

#include <cstddef>

typedef void CURL;

namespace Orvane3D
{
class CHTTPMgr;

// One transfer driven by the HTTP manager: it receives the body as it arrives and hears once how the transfer ended.
class CHTTPRequest
{
public:
    CHTTPRequest() = default;
    virtual ~CHTTPRequest() = default;
    CHTTPRequest(const CHTTPRequest&) = delete;
    CHTTPRequest& operator=(const CHTTPRequest&) = delete;

    // Received bytes; the count taken. Any count other than the length ends the transfer with a write error.
    virtual size_t Write(const void* pData, size_t uiLength) = 0;
    // The transfer library's result code (0 for success) and the HTTP status (0 when no response arrived).
    virtual void OnCompleted(int iResult, long lStatus) = 0;
    // The request will never complete (its owner went away): let go of whatever it holds.
    virtual void OnCancelled() {}

    // The owner whose end ends this request too, or null; only compared, never used.
    const void* GetOwner() const { return m_pOwner; }
    void SetOwner(const void* pOwner) { m_pOwner = pOwner; }
    bool IsCancelled() const { return m_bCancelled; }

private:
    friend class CHTTPMgr;

    CHTTPMgr* m_pMgr = nullptr;
    CURL* m_pHandle = nullptr;
    size_t m_uiSlot = 0;
    const void* m_pOwner = nullptr;
    bool m_bCancelled = false;
    // Added to the multi handle; requests made during a transfer pass wait until it ends.
    bool m_bAdded = false;
};
} // namespace Orvane3D
