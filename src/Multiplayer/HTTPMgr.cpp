/*
 * Runs outgoing HTTP transfers through one libcurl multi handle, each caller-made CHTTPRequest
 * held in one of MAX_REQUESTS fixed slots and owned by this manager from the moment Download is
 * called. Download sets up an easy handle for the request, and Process drives all transfers one
 * pass at a time. During a pass, received bytes reach the request's Write through WriteCallback3,
 * and finished transfers get OnCompleted and are deleted. While m_bInPass is set, handles started
 * or cancelled are only marked; Process adds or releases them after curl_multi_perform returns.
 * The multi handle is created on first use and freed by Process once no slot is in use.
 */
#include "Multiplayer/HTTPMgr.h"

#include <curl/curl.h>

namespace Orvane3D
{
namespace
{
// Both the first URL and every redirect target are limited to these two schemes.
constexpr const char* ALLOWED_PROTOCOLS = "http,https";

// Every option is one the library has had for years; a failure here means the handle is unusable.
bool SetUp(CURL* pHandle, const char* szURL, const std::string& strPostData, const char* szUserAgent, void* pRequest,
           curl_write_callback pWrite)
{
    // Peer and host are verified, a transfer slower than 1 byte per second for LOW_SPEED_SECONDS
    // is aborted, and the request pointer is stored both as write data and as the private pointer,
    // so CompleteFinished can find the request from the bare handle.
    bool bOk = curl_easy_setopt(pHandle, CURLOPT_URL, szURL) == CURLE_OK &&
               curl_easy_setopt(pHandle, CURLOPT_PROTOCOLS_STR, ALLOWED_PROTOCOLS) == CURLE_OK &&
               curl_easy_setopt(pHandle, CURLOPT_REDIR_PROTOCOLS_STR, ALLOWED_PROTOCOLS) == CURLE_OK &&
               curl_easy_setopt(pHandle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
               curl_easy_setopt(pHandle, CURLOPT_MAXREDIRS, CHTTPMgr::MAX_REDIRECTS) == CURLE_OK &&
               curl_easy_setopt(pHandle, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
               curl_easy_setopt(pHandle, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
               curl_easy_setopt(pHandle, CURLOPT_CONNECTTIMEOUT, CHTTPMgr::CONNECT_TIMEOUT_SECONDS) == CURLE_OK &&
               curl_easy_setopt(pHandle, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
               curl_easy_setopt(pHandle, CURLOPT_LOW_SPEED_TIME, CHTTPMgr::LOW_SPEED_SECONDS) == CURLE_OK &&
               curl_easy_setopt(pHandle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
               curl_easy_setopt(pHandle, CURLOPT_WRITEFUNCTION, pWrite) == CURLE_OK &&
               curl_easy_setopt(pHandle, CURLOPT_WRITEDATA, pRequest) == CURLE_OK &&
               curl_easy_setopt(pHandle, CURLOPT_PRIVATE, pRequest) == CURLE_OK &&
               curl_easy_setopt(pHandle, CURLOPT_USERAGENT, szUserAgent != nullptr ? szUserAgent : "") == CURLE_OK;
    // An empty body leaves the handle a GET. The size is set before COPYPOSTFIELDS so libcurl
    // copies exactly that many bytes, zeros included, and strPostData need not outlive this call.
    if (bOk && !strPostData.empty())
    {
        bOk = curl_easy_setopt(pHandle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(strPostData.size())) ==
                  CURLE_OK &&
              curl_easy_setopt(pHandle, CURLOPT_COPYPOSTFIELDS, strPostData.data()) == CURLE_OK;
    }
    return bOk;
}
} // namespace

// Release runs before the multi cleanup because it removes each added handle from m_pMulti.
CHTTPMgr::~CHTTPMgr()
{
    for (CHTTPRequest* pRequest : m_Requests)
    {
        if (pRequest != nullptr)
            Release(pRequest);
    }
    if (m_pMulti != nullptr)
        curl_multi_cleanup(m_pMulti);
}

// pRequest is deleted on every failing path except a null one, so the caller never keeps it after
// this call. False means a null request or URL, no free slot, or a handle that could not be made
// or set up.
bool CHTTPMgr::Download(const char* szURL, const std::string& strPostData, const char* szUserAgent,
                        CHTTPRequest* pRequest)
{
    if (pRequest == nullptr)
        return false;
    size_t uiSlot = 0;
    // Linear scan for the first free slot; with all MAX_REQUESTS slots taken uiSlot ends equal to
    // MAX_REQUESTS.
    while (uiSlot < MAX_REQUESTS && m_InUse[uiSlot])
        uiSlot++;
    if (uiSlot == MAX_REQUESTS || szURL == nullptr)
    {
        delete pRequest;
        return false;
    }
    if (m_pMulti == nullptr)
        m_pMulti = curl_multi_init();
    CURL* pHandle = curl_easy_init();
    if (m_pMulti == nullptr || pHandle == nullptr ||
        !SetUp(pHandle, szURL, strPostData, szUserAgent, pRequest, &CHTTPMgr::WriteCallback3))
    {
        if (pHandle != nullptr)
            curl_easy_cleanup(pHandle);
        delete pRequest;
        return false;
    }
    pRequest->m_pMgr = this;
    pRequest->m_pHandle = pHandle;
    pRequest->m_uiSlot = uiSlot;
    m_InUse[uiSlot] = true;
    m_Requests[uiSlot] = pRequest;
    // m_uiInUse counts occupied slots; Process frees the multi handle when it reaches zero.
    m_uiInUse++;
    // The library refuses new handles from inside its own pass; those wait for its end.
    if (!m_bInPass)
        pRequest->m_bAdded = curl_multi_add_handle(m_pMulti, pHandle) == CURLM_OK;
    return true;
}

size_t CHTTPMgr::WriteCallback3(char* pData, size_t uiSize, size_t uiCount, void* pUser)
{
    auto* pRequest = static_cast<CHTTPRequest*>(pUser);
    size_t uiLength = uiSize * uiCount;
    // A cancelled request is still attached until Process releases it; returning 0 for a nonzero
    // chunk makes libcurl abort the transfer with a write error.
    if (pRequest->m_bCancelled)
        return 0;
    size_t uiTaken = pRequest->Write(pData, uiLength);
    // Any other count ends the transfer: never one the library would read as a pause.
    return uiTaken == uiLength ? uiLength : 0;
}

// Undoes everything Download did for one request and deletes it. It is not run while m_bInPass is
// set: CancelOwnedBy and Process defer it to after the pass.
void CHTTPMgr::Release(CHTTPRequest* pRequest)
{
    if (pRequest->m_bAdded)
        curl_multi_remove_handle(m_pMulti, pRequest->m_pHandle);
    curl_easy_cleanup(pRequest->m_pHandle);
    m_InUse[pRequest->m_uiSlot] = false;
    m_Requests[pRequest->m_uiSlot] = nullptr;
    m_uiInUse--;
    delete pRequest;
}

void CHTTPMgr::Process()
{
    if (m_pMulti == nullptr)
        return;
    // With nothing left, the multi handle is freed; the next Download makes a new one.
    if (m_uiInUse == 0)
    {
        curl_multi_cleanup(m_pMulti);
        m_pMulti = nullptr;
        return;
    }
    m_bInPass = true;
    int iRunning = 0;
    curl_multi_perform(m_pMulti, &iRunning);
    // Completion functions run inside the pass, so a Download they make is only marked and is
    // added by the loop below.
    CompleteFinished();
    m_bInPass = false;
    // What the pass cancelled goes now; what it started joins the transfers.
    for (CHTTPRequest* pRequest : m_Requests)
    {
        if (pRequest == nullptr)
            continue;
        if (pRequest->m_bCancelled)
            Release(pRequest);
        else if (!pRequest->m_bAdded)
            pRequest->m_bAdded = curl_multi_add_handle(m_pMulti, pRequest->m_pHandle) == CURLM_OK;
    }
}

void CHTTPMgr::CompleteFinished()
{
    int iLeft = 0;
    while (CURLMsg* pMessage = curl_multi_info_read(m_pMulti, &iLeft))
    {
        // Only finished transfers are handled; other message kinds are skipped.
        if (pMessage->msg != CURLMSG_DONE)
            continue;
        // The message lives only until its handle is removed.
        CURL* pHandle = pMessage->easy_handle;
        CURLcode result = pMessage->data.result;
        CHTTPRequest* pRequest = nullptr;
        // Recovers the request stored with CURLOPT_PRIVATE in SetUp.
        curl_easy_getinfo(pHandle, CURLINFO_PRIVATE, &pRequest);
        if (pRequest == nullptr)
            continue;
        long lStatus = 0;
        curl_easy_getinfo(pHandle, CURLINFO_RESPONSE_CODE, &lStatus);
        curl_multi_remove_handle(m_pMulti, pHandle);
        pRequest->m_bAdded = false;
        // A cancelled request keeps its handle and slot; with m_bAdded now false, Process's
        // Release frees them without removing the handle a second time.
        if (pRequest->m_bCancelled)
            continue;
        // Its slot is free before its function runs, so a request made there finds room.
        curl_easy_cleanup(pHandle);
        pRequest->m_pHandle = nullptr;
        m_InUse[pRequest->m_uiSlot] = false;
        m_Requests[pRequest->m_uiSlot] = nullptr;
        m_uiInUse--;
        // The CURLcode is passed as an int; lStatus stays 0 when no response was received.
        pRequest->OnCompleted(static_cast<int>(result), lStatus);
        delete pRequest;
    }
}

// A null owner matches nothing. Each live request of the owner is flagged once and told once.
// Outside a pass it is released at once; inside a pass the flag makes WriteCallback3 stop its
// transfer, and Process releases it afterwards.
void CHTTPMgr::CancelOwnedBy(const void* pOwner)
{
    if (pOwner == nullptr)
        return;
    for (CHTTPRequest* pRequest : m_Requests)
    {
        if (pRequest == nullptr || pRequest->m_pOwner != pOwner || pRequest->m_bCancelled)
            continue;
        pRequest->m_bCancelled = true;
        pRequest->OnCancelled();
        if (!m_bInPass)
            Release(pRequest);
    }
}
} // namespace Orvane3D
