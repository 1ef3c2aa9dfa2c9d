/*
 * Checks the query handler against arbitrary request bytes and a response cache filled to its
 * limits, aborting whenever an answer it agrees to build is longer than MAX_ANSWER_SIZE.
 */
#include "Admin/RostaneGameProtocolHandler.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

// Queries against a full cache: every answer must fit in one datagram.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    // Built once and reused by every run, so each input meets the same full cache.
    static const std::unique_ptr<SQueryResponse> pResponse = []
    {
        auto pFull = std::make_unique<SQueryResponse>();
        SQueryResponse::SetText(pFull->m_szServerName, std::string(255, 's'));
        SQueryResponse::SetText(pFull->m_szGameMode, std::string(255, 'g'));
        pFull->m_ullPlayers = SQueryResponse::MAX_ENTRIES;
        pFull->m_ullRules = SQueryResponse::MAX_ENTRIES;
        for (size_t i = 0; i < SQueryResponse::MAX_ENTRIES; i++)
        {
            pFull->m_Players[i].m_ucSlot = static_cast<uint8_t>(i);
            // Player name lengths cycle from 0 to 39.
            SQueryResponse::SetText(pFull->m_Players[i].m_szName, std::string(i % 40, 'p'));
            // The rule name grows while the value shrinks, so each pair totals 255 characters,
            // e.g. i = 10 gives 10 + 245.
            SQueryResponse::SetText(pFull->m_Rules[i].m_szName, std::string(i, 'r'));
            SQueryResponse::SetText(pFull->m_Rules[i].m_szValue, std::string(255 - i, 'v'));
        }
        return pFull;
    }();
    std::string strAnswer;
    // A refusal is not checked; only built answers must fit.
    if (CRostaneGameProtocolHandler::BuildAnswer(pData, size, *pResponse, strAnswer) &&
        strAnswer.size() > CRostaneGameProtocolHandler::MAX_ANSWER_SIZE)
        abort();
    return 0;
}
