/*
 * Checks the HTTP download manager's request table: a full table refuses and deletes the new
 * request, requests can be cancelled by owner, and every request is deleted exactly once, either
 * by cancellation, on completion or when the manager is destroyed. A counting request records
 * completions, cancellations, deletions and the last result in shared counters the tests read. A
 * second test processes a file URL until it completes, expecting result 1 rather than a fetch.
 */
#include "Multiplayer/HTTPMgr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Orvane3D;

namespace
{
struct SCounts
{
    int m_iCompleted = 0;
    int m_iCancelled = 0;
    int m_iDeleted = 0;
    int m_iLastResult = -1;
};

// Reports each callback and its own destruction into the shared counters; Write accepts every byte
// so a response body is never refused.
class CCountingRequest : public CHTTPRequest
{
public:
    // Holds a reference, so the counters must outlive every request, including those the manager
    // deletes when it is destroyed.
    explicit CCountingRequest(SCounts& counts) : m_Counts(counts) {}
    ~CCountingRequest() override { m_Counts.m_iDeleted++; }
    size_t Write(const void*, size_t uiLength) override { return uiLength; }
    void OnCompleted(int iResult, long) override
    {
        m_Counts.m_iCompleted++;
        m_Counts.m_iLastResult = iResult;
    }
    void OnCancelled() override { m_Counts.m_iCancelled++; }

private:
    SCounts& m_Counts;
};

// Nothing listens on port 1 of the loopback address, but nothing is processed here either: the requests stay queued.
constexpr const char* UNANSWERED = "http://127.0.0.1:1/";

TEST(HTTPMgrTest, TheTableHoldsTheLimitAndRequestsEndWithTheirOwnerOrTheManager)
{
    SCounts counts;
    int iOwner = 0;
    {
        CHTTPMgr manager;
        // Even slots get the owner, odd slots none, so cancelling by owner should remove half the
        // table.
        for (size_t i = 0; i < CHTTPMgr::MAX_REQUESTS; i++)
        {
            auto* pRequest = new CCountingRequest(counts);
            pRequest->SetOwner(i % 2 == 0 ? &iOwner : nullptr);
            ASSERT_TRUE(manager.Download(UNANSWERED, "", "test", pRequest));
        }
        EXPECT_FALSE(manager.Download(UNANSWERED, "", "test", new CCountingRequest(counts)));
        // The refused request was deleted at once rather than left to the caller.
        EXPECT_EQ(counts.m_iDeleted, 1);
        EXPECT_EQ(manager.GetActiveCount(), CHTTPMgr::MAX_REQUESTS);

        manager.CancelOwnedBy(&iOwner);
        // The test expects half of MAX_REQUESTS to be 512; only the owned half is cancelled and
        // deleted.
        EXPECT_EQ(counts.m_iCancelled, 512);
        EXPECT_EQ(counts.m_iDeleted, 1 + 512);
        EXPECT_EQ(manager.GetActiveCount(), 512u);
        // Freed slots are taken again.
        EXPECT_TRUE(manager.Download(UNANSWERED, "", "test", new CCountingRequest(counts)));
    }
    // Leaving the scope destroys the manager, which deletes the 512 remaining requests and the one
    // added after cancelling, all without completing them.
    EXPECT_EQ(counts.m_iDeleted, 1 + CHTTPMgr::MAX_REQUESTS + 1);
    EXPECT_EQ(counts.m_iCompleted, 0);
}

TEST(HTTPMgrTest, OnlyHttpAndHttpsAreFetched)
{
    SCounts counts;
    CHTTPMgr manager;
    ASSERT_TRUE(manager.Download("file:///etc/hostname", "", "test", new CCountingRequest(counts)));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls Process for up to 10 seconds, since completion is only reported during processing.
    while (counts.m_iCompleted == 0 && std::chrono::steady_clock::now() < deadline)
    {
        manager.Process();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(counts.m_iCompleted, 1);
    // The file URL ends with result 1, and the request is then deleted and leaves the table.
    EXPECT_EQ(counts.m_iLastResult, 1);
    EXPECT_EQ(counts.m_iDeleted, 1);
    EXPECT_EQ(manager.GetActiveCount(), 0u);
}
} // namespace
