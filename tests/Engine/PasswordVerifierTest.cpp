/*
 * Exercises CPasswordVerifier, which accepts password checks through Submit and new-record
 * requests through SubmitNewRecord, returns a ticket for each, and later delivers SResult entries
 * through TakeResults. The tests poll TakeResults, match answers to tickets and check three
 * things. A change to a record after it was submitted does not affect checks already queued. Each
 * new record gets its own salt. Destroying the verifier with work still queued returns.
 */
#include "Engine/PasswordVerifier.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

using namespace Orvane3D;

namespace
{

// Collects answers until there are uiCount of them or a generous deadline passes.
std::map<uint64_t, bool> Collect(CPasswordVerifier& verifier, size_t uiCount)
{
    // Answers are keyed by ticket; emplace returns false when the same ticket comes back twice.
    std::map<uint64_t, bool> answers;
    // The 60-second deadline ends the loop if answers never come, so the caller's size assertion
    // fails instead of the test hanging.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (answers.size() < uiCount && std::chrono::steady_clock::now() < deadline)
    {
        for (const CPasswordVerifier::SResult& result : verifier.TakeResults())
            EXPECT_TRUE(answers.emplace(result.m_ullTicket, result.m_bMatch).second) << "answered twice";
        // yield lets the worker run between polls instead of spinning.
        std::this_thread::yield();
    }
    return answers;
}

TEST(PasswordVerifierTest, EachCheckIsAnsweredUnderItsTicketAgainstTheRecordItWasGiven)
{
    CPasswordHash record;
    ASSERT_TRUE(record.Set("s3cret"));
    CPasswordVerifier verifier;
    uint64_t ullRight = verifier.Submit("s3cret", record);
    uint64_t ullWrong = verifier.Submit("S3cret", record);
    uint64_t ullEmpty = verifier.Submit("", record);
    // A later change of the password does not reach checks already queued.
    CPasswordHash changed = record;
    // This check is queued before changed.Set("other"), yet it still matches "s3cret", so Submit
    // keeps the record as it was when submitted.
    uint64_t ullBeforeChange = verifier.Submit("s3cret", changed);
    ASSERT_TRUE(changed.Set("other"));
    uint64_t ullAfterChange = verifier.Submit("other", changed);

    std::map<uint64_t, bool> answers = Collect(verifier, 5);
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_TRUE(answers[ullRight]);
    EXPECT_FALSE(answers[ullWrong]);
    EXPECT_FALSE(answers[ullEmpty]);
    EXPECT_TRUE(answers[ullBeforeChange]);
    EXPECT_TRUE(answers[ullAfterChange]);
    // After all five answers nothing more is pending.
    EXPECT_TRUE(verifier.TakeResults().empty());
}

TEST(PasswordVerifierTest, NewRecordsAreMadeOnTheWorkerWithAFreshSaltEach)
{
    CPasswordVerifier verifier;
    uint64_t ullFirst = verifier.SubmitNewRecord("new-secret");
    uint64_t ullSecond = verifier.SubmitNewRecord("new-secret");
    std::map<uint64_t, CPasswordHash> records;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (records.size() < 2 && std::chrono::steady_clock::now() < deadline)
    {
        for (const CPasswordVerifier::SResult& result : verifier.TakeResults())
        {
            // Each successful new-record request reports a match and carries the new record in
            // m_Record.
            EXPECT_TRUE(result.m_bMatch);
            records.emplace(result.m_ullTicket, result.m_Record);
        }
        std::this_thread::yield();
    }
    ASSERT_EQ(records.size(), 2u);
    for (uint64_t ullTicket : {ullFirst, ullSecond})
    {
        EXPECT_EQ(records[ullTicket].GetKind(), CPasswordHash::KIND_BCRYPT);
        EXPECT_TRUE(records[ullTicket].Verify("new-secret"));
        EXPECT_FALSE(records[ullTicket].Verify("new-secreT"));
    }
    // The same password gives different records because each request draws its own salt.
    EXPECT_STRNE(records[ullFirst].GetRecord(), records[ullSecond].GetRecord());
}

TEST(PasswordVerifierTest, GoingAwayWithChecksQueuedEndsTheWorker)
{
    CPasswordHash record;
    ASSERT_TRUE(record.Set("s3cret"));
    auto pVerifier = std::make_unique<CPasswordVerifier>();
    // Twenty guesses are queued against one record, and reset() then destroys the verifier while
    // most are still pending; the test passes if the destructor returns.
    for (int i = 0; i < 20; i++)
        pVerifier->Submit("guess" + std::to_string(i), record);
    // Twenty checks would take the worker about a second; the queued ones are dropped.
    pVerifier.reset();
}

} // namespace
