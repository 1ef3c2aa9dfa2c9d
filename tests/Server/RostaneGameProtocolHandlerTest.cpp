/*
 * Exercises the query handler. BuildAnswer turns a raw query datagram and an SQueryResponse into
 * answer bytes or nothing, FillResponse fills that response from the server's status, and
 * RefreshStatus reports whether the status changed. Small answers are checked byte for byte; an
 * oversized server's answers are checked by walking their own counts and must still fit
 * MAX_ANSWER_SIZE. The CAddressRateLimiter tests cover the per-address burst and steady rate, the
 * bounded address table and the total burst across sources.
 */
#include "Admin/RostaneGameProtocolHandler.h"
#include "Engine/Context.h"
#include "Game/GTAServer.h"
#include "Multiplayer/NetMachine.h"

#include <functional>
#include <gtest/gtest.h>

using namespace Orvane3D;
using namespace std::string_literals;

namespace
{
// Seven bytes that begin every query and every answer. The length constructor is needed because
// the data holds a NUL.
const std::string HEADER("\xFF\xFFRGP\0\x01", 7);

std::string Query(const std::string& strBody)
{
    return HEADER + strBody;
}

// Wraps BuildAnswer so that a refused query reads as nullopt and an accepted one as its bytes,
// which lets one EXPECT_EQ compare both outcomes.
std::optional<std::string> Answer(const std::string& strQuery, const SQueryResponse& response)
{
    std::string strAnswer;
    if (!CRostaneGameProtocolHandler::BuildAnswer(reinterpret_cast<const uint8_t*>(strQuery.data()), strQuery.size(),
                                                  response, strAnswer))
        return std::nullopt;
    return strAnswer;
}

// Encodes a text as the answer does: a length byte of size plus one, the text, then a NUL.
// Short("Ann") is 0x04, 'A', 'n', 'n', 0x00, and Short("") is 0x01, 0x00.
std::string Short(const std::string& strText)
{
    return std::string(1, static_cast<char>(strText.size() + 1)) + strText + std::string(1, '\0');
}

// Reads one short string of an answer and moves past it.
std::string TakeShort(const std::string& strAnswer, size_t& uiPosition)
{
    // The length byte counts the closing NUL, so one less is the text length. For 0x04 the text is
    // 3 bytes and the position moves on by 5: the length byte, the text and the NUL.
    size_t uiLength = static_cast<uint8_t>(strAnswer.at(uiPosition)) - 1;
    std::string strText = strAnswer.substr(uiPosition + 1, uiLength);
    EXPECT_EQ(strAnswer.at(uiPosition + 1 + uiLength), '\0');
    uiPosition += uiLength + 2;
    return strText;
}

// Two players, one of them in slot 200, and one rule: the expected byte strings in the case table
// are built from this response.
std::unique_ptr<SQueryResponse> SmallResponse()
{
    auto pResponse = std::make_unique<SQueryResponse>();
    pResponse->m_ucGameId = 3;
    SQueryResponse::SetText(pResponse->m_szProduct, std::string("Vexmoor"));
    pResponse->m_ucPassword = 1;
    SQueryResponse::SetText(pResponse->m_szServerName, std::string("Name"));
    SQueryResponse::SetText(pResponse->m_szGameMode, std::string("Mode"));
    pResponse->m_ucPlayerCount = 2;
    pResponse->m_ucMaxPlayers = 32;
    pResponse->m_ullPlayers = 2;
    pResponse->m_Players[0].m_ucSlot = 0;
    SQueryResponse::SetText(pResponse->m_Players[0].m_szName, std::string("Ann"));
    pResponse->m_Players[1].m_ucSlot = 200;
    SQueryResponse::SetText(pResponse->m_Players[1].m_szName, std::string("Bo"));
    pResponse->m_ullRules = 1;
    SQueryResponse::SetText(pResponse->m_Rules[0].m_szName, std::string("Version"));
    SQueryResponse::SetText(pResponse->m_Rules[0].m_szValue, std::string("1.0"));
    return pResponse;
}
} // namespace

TEST(RostaneGameProtocolHandlerTest, AnswersEachKindOfQueryInItsLayout)
{
    auto pResponse = SmallResponse();
    // Every accepted query's answer starts with the header and these two bytes, so the section
    // byte sits at index 9.
    const std::string strAnswerHead = HEADER + "\x81\x03";
    // Each case is a query and its exact answer, or nullopt where BuildAnswer must refuse it.
    // Refusal covers a query that ends before a byte its section byte asks for, a different
    // header, and the bare two-byte marker. A query of another kind still gets the header plus one
    // byte, whatever trails it.
    struct SCase
    {
        const char* m_szName;
        std::string m_strQuery;
        std::optional<std::string> m_Expected;
    } cases[] = {
        {"short answer", Query(std::string("\0", 1)), HEADER + "\x80"},
        {"other kind, trailing bytes", Query("\x07zzz"), HEADER + "\x80"},
        {"no sections", Query(std::string("\x01\x00", 2)), strAnswerHead + std::string("\0", 1)},
        {"every information field", Query("\x01\x01\xFF"),
         strAnswerHead + "\x01\x7F" + Short("Vexmoor") + "\x05" + Short("Name") + Short("Mode") + Short("") +
             "\x02\x20"},
        {"empty section with its extra byte", Query("\x01\x04\x63"), strAnswerHead + "\x04" + std::string("\0", 1)},
        {"players with slot and name", Query("\x01\x02\x03"),
         strAnswerHead + "\x02\x02\x03\x00"s + Short("Ann") + "\xC8" + Short("Bo")},
        {"players names only, extra byte after 0x40", Query("\x01\x02\x42\x00"s),
         strAnswerHead + "\x02\x02\x02" + Short("Ann") + Short("Bo")},
        {"rules; the high section bits are dropped", Query("\x01\xF8"),
         strAnswerHead + "\x08\x01" + Short("Version") + Short("1.0")},
        {"everything, in section order", Query("\x01\x0F\x04\x00\x01"s),
         strAnswerHead + "\x0F\x04" + Short("Name") + "\x00\x02\x01\x00\xC8\x01"s + Short("Version") + Short("1.0")},
        {"ends before the sections", Query("\x01"), std::nullopt},
        {"ends before the information fields", Query("\x01\x01"), std::nullopt},
        {"ends before the empty section's byte", Query("\x01\x05\x01"), std::nullopt},
        {"ends before the player fields", Query("\x01\x02"), std::nullopt},
        {"ends before the player extra byte", Query("\x01\x02\x40"), std::nullopt},
        {"ends before the kind", HEADER, std::nullopt},
        {"version 2", std::string("\xFF\xFFRGP\0\x02\x00", 8), std::nullopt},
        {"other magic", std::string("\xFF\xFFRGQ\0\x01\x00", 8), std::nullopt},
        {"marker only", std::string("\xFF\xFF"), std::nullopt},
    };
    for (const SCase& test : cases)
    {
        // All cases share one EXPECT_EQ, so the trace names the case that failed.
        SCOPED_TRACE(test.m_szName);
        EXPECT_EQ(Answer(test.m_strQuery, *pResponse), test.m_Expected);
    }
}

TEST(RostaneGameProtocolHandlerTest, AFullServerStillAnswersInOneDatagramWithCountsThatMatch)
{
    auto pResponse = SmallResponse();
    // This response has 127 players with 31-character names, 200 rules with 400-character values
    // and a 300-character server name, far more than one answer holds. BuildAnswer must therefore
    // cut entries and texts while keeping each count byte equal to what it actually wrote.
    pResponse->m_ullPlayers = 127;
    for (size_t i = 0; i < 127; i++)
    {
        pResponse->m_Players[i].m_ucSlot = static_cast<uint8_t>(i);
        SQueryResponse::SetText(pResponse->m_Players[i].m_szName, std::string(31, static_cast<char>('a' + i % 26)));
    }
    pResponse->m_ullRules = 200;
    for (size_t i = 0; i < 200; i++)
    {
        SQueryResponse::SetText(pResponse->m_Rules[i].m_szName, "rule" + std::to_string(i));
        SQueryResponse::SetText(pResponse->m_Rules[i].m_szValue, std::string(400, 'v'));
    }
    SQueryResponse::SetText(pResponse->m_szServerName, std::string(300, 's'));

    // Each query asks for a different set of sections, and the walk below follows whichever
    // sections the answer's own section byte lists.
    for (const char* szQuery : {"\x01\x0B\x7F\x03", "\x01\x08", "\x01\x02\x03"})
    {
        std::optional<std::string> answer = Answer(Query(szQuery), *pResponse);
        ASSERT_TRUE(answer);
        EXPECT_LE(answer->size(), CRostaneGameProtocolHandler::MAX_ANSWER_SIZE);
        // Walk the answer by its own counts: it must end exactly where the last listed entry ends.
        const uint8_t ucSections = static_cast<uint8_t>((*answer)[9]);
        // Index 9 is the section byte (seven header bytes plus two), so the first section starts
        // at 10.
        size_t uiPosition = 10;
        if (ucSections & 1)
        {
            // The information section puts single bytes between its texts. Only the product and
            // the server name are checked, the name now cut from 300 to 254 characters, and the
            // two bytes after the last text are skipped.
            uiPosition++;
            EXPECT_EQ(TakeShort(*answer, uiPosition), "Vexmoor");
            uiPosition++;
            EXPECT_EQ(TakeShort(*answer, uiPosition), std::string(254, 's'));
            TakeShort(*answer, uiPosition);
            TakeShort(*answer, uiPosition);
            uiPosition += 2;
        }
        size_t uiPlayers = 0;
        if (ucSections & 2)
        {
            // The players section holds a count byte and the field byte echoed from the query,
            // then each player's slot and 31-character name. Slots must come back 0, 1, 2 and so
            // on, so the answer keeps the first players in order.
            uiPlayers = static_cast<uint8_t>(answer->at(uiPosition++));
            EXPECT_GT(uiPlayers, 0u);
            EXPECT_EQ(answer->at(uiPosition++), 3);
            for (size_t i = 0; i < uiPlayers; i++)
            {
                EXPECT_EQ(static_cast<uint8_t>(answer->at(uiPosition++)), i);
                EXPECT_EQ(TakeShort(*answer, uiPosition).size(), 31u);
            }
        }
        size_t uiRules = 0;
        if (ucSections & 8)
        {
            uiRules = static_cast<uint8_t>(answer->at(uiPosition++));
            for (size_t i = 0; i < uiRules; i++)
            {
                EXPECT_EQ(TakeShort(*answer, uiPosition), "rule" + std::to_string(i));
                EXPECT_EQ(TakeShort(*answer, uiPosition), std::string(254, 'v'));
            }
        }
        // Ending exactly at the answer's size proves that no entry was cut halfway and no count
        // claims more entries than were written.
        EXPECT_EQ(uiPosition, answer->size());
        // With rules alone and 254-character values, the test pins the number of rules that fit at
        // five.
        if (std::string(szQuery) == "\x01\x08")
        {
            EXPECT_EQ(uiRules, 5u);
        }
    }
}

TEST(RostaneGameProtocolHandlerTest, TheCacheListsPlayersButNotTheConsoleAndKeepsTheFirst256Rules)
{
    Context context;
    // The server is never started; FillResponse works only from what DescribeStatus returns.
    CGTAServer server;
    server.m_strServerName = std::string(400, 'n');
    for (int i = 0; i < 300; i++)
        server.SetRule(("r" + std::to_string(i)).c_str(), std::string(400, 'x').c_str());
    auto AddMachine = [&](int iSlot, const char* szName, bool bConsole)
    {
        Strong<CNetMachine> pMachine = Strong<CNetMachine>::Adopt(server.NewMachine());
        pMachine->m_sName = szName;
        pMachine->m_bConsole = bConsole;
        server.GetMachines().SetMachine(iSlot, pMachine);
    };
    AddMachine(CONSOLE_MACHINE_INDEX, "Console", true);
    AddMachine(4, "Ann", false);
    AddMachine(200, "Bo", false);

    auto pResponse = std::make_unique<SQueryResponse>();
    // The response cuts the server name and each rule value to 255 characters, one more than an
    // answer carries. It leaves out the console machine, lists the two players with their slots,
    // and keeps the first 256 of the 300 rules.
    CRostaneGameProtocolHandler::FillResponse(server.DescribeStatus(), *pResponse);
    EXPECT_EQ(std::string(pResponse->m_szServerName), std::string(255, 'n'));
    ASSERT_EQ(pResponse->m_ullPlayers, 2u);
    EXPECT_EQ(pResponse->m_Players[0].m_ucSlot, 4);
    EXPECT_STREQ(pResponse->m_Players[0].m_szName, "Ann");
    EXPECT_EQ(pResponse->m_Players[1].m_ucSlot, 200);
    EXPECT_EQ(pResponse->m_ullRules, 256u);
    EXPECT_EQ(std::string(pResponse->m_Rules[255].m_szValue), std::string(255, 'x'));
    EXPECT_STREQ(pResponse->m_Rules[255].m_szName, server.GetRules()[255].m_strName.c_str());
    server.GetMachines().Clear();
}

// The status is refreshed every frame and the query answer rebuilt only when it says something changed: a change it
// misses would leave browsers with a stale answer.
TEST(RostaneGameProtocolHandlerTest, RefreshingTheStatusTellsEveryChangeAndOnlyChanges)
{
    Context context;
    CGTAServer server;
    Strong<CNetMachine> pAnn = Strong<CNetMachine>::Adopt(server.NewMachine());
    pAnn->m_sName = "Ann";
    server.GetMachines().SetMachine(4, pAnn);
    SServerStatus status;
    // The first refresh fills the empty status and returns true, and an immediate second refresh
    // finds nothing new.
    EXPECT_TRUE(server.RefreshStatus(status));
    EXPECT_FALSE(server.RefreshStatus(status));

    Strong<CNetMachine> pBo = Strong<CNetMachine>::Adopt(server.NewMachine());
    // Each change must be reported exactly once: RefreshStatus returns true right after it and
    // false on the repeat. This includes changing only a rule's value and renaming a player
    // through its machine alone, with no call on the server.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"name", [&] { server.m_strServerName = "renamed"; }},
        {"rule", [&] { server.SetRule("weather", "rain"); }},
        {"rule value", [&] { server.SetRule("weather", "sun"); }},
        {"player joins", [&] { server.GetMachines().SetMachine(9, pBo); }},
        {"player renamed", [&] { pAnn->m_sName = "Anna"; }},
        {"player leaves", [&] { server.GetMachines().SetMachine(4, nullptr); }},
        {"max players", [&] { server.m_iMaxPlayers = 3; }},
    };
    for (const auto& [szWhat, change] : changes)
    {
        change();
        EXPECT_TRUE(server.RefreshStatus(status)) << szWhat;
        EXPECT_FALSE(server.RefreshStatus(status)) << szWhat;
    }
    // A freshly described status shows the refreshed copy holds the latest rules, the one
    // remaining player in slot 9 and the new maximum.
    SServerStatus fresh = server.DescribeStatus();
    EXPECT_EQ(status.m_strServerName, "renamed");
    EXPECT_EQ(status.m_Rules, fresh.m_Rules);
    ASSERT_EQ(status.m_Players.size(), 1u);
    EXPECT_EQ(status.m_Players[0].m_iSlot, 9);
    EXPECT_EQ(status.m_iMaxPlayers, 3);
}

TEST(AddressRateLimiterTest, AnAddressGetsABurstThenTheSteadyRateWhileOthersAreServed)
{
    // Built from the handler's own rates, so the expected counts follow whatever burst the handler
    // uses.
    CAddressRateLimiter limiter(CRostaneGameProtocolHandler::ANSWER_RATES);
    const auto start = CAddressRateLimiter::Clock::now();
    int iAllowed = 0;
    // All 100 requests arrive at the same instant, so nothing refills and only the burst is
    // granted. Another address asking at that instant still has its own full burst.
    for (int i = 0; i < 100; i++)
        iAllowed += limiter.Allow("10.0.0.1", start) ? 1 : 0;
    EXPECT_EQ(iAllowed, static_cast<int>(CRostaneGameProtocolHandler::ANSWER_RATES.m_dBurst));
    EXPECT_TRUE(limiter.Allow("10.0.0.2", start));
    // A quarter of a second later one more answer is due, and only one.
    const auto later = start + std::chrono::milliseconds(250);
    EXPECT_TRUE(limiter.Allow("10.0.0.1", later));
    EXPECT_FALSE(limiter.Allow("10.0.0.1", later));
}

TEST(AddressRateLimiterTest, ACrowdOfSourcesNeitherLocksANewcomerOutNorExceedsTheTotalRate)
{
    CAddressRateLimiter limiter(CRostaneGameProtocolHandler::ANSWER_RATES);
    auto now = CAddressRateLimiter::Clock::now();
    // Each source asks once a second, more sources than the table holds: the table stays bounded and a newcomer
    // is still answered.
    const size_t uiCrowd = CAddressRateLimiter::MAX_ADDRESSES + 500;
    for (int iRound = 0; iRound < 3; iRound++)
    {
        for (size_t i = 0; i < uiCrowd; i++)
            limiter.Allow("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256), now);
        now += std::chrono::seconds(1);
    }
    EXPECT_LE(limiter.GetAddressCount(), CAddressRateLimiter::MAX_ADDRESSES);
    EXPECT_TRUE(limiter.Allow("10.2.0.1", now));

    // At one instant, fresh sources get no more answers in all than the total burst.
    now += std::chrono::seconds(10);
    int iAllowed = 0;
    for (int i = 0; i < 3000; i++)
        iAllowed += limiter.Allow("10.3." + std::to_string(i / 256) + "." + std::to_string(i % 256), now) ? 1 : 0;
    EXPECT_EQ(iAllowed, static_cast<int>(CRostaneGameProtocolHandler::ANSWER_RATES.m_dTotalBurst));
    EXPECT_TRUE(limiter.Allow("10.4.0.1", now + std::chrono::milliseconds(10))) << "the total refills";
}
