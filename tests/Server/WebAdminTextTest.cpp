// The web admin panel's own readers and writers of request and answer texts, and the sessions' token rules.
#include "WebAdmin/AdminSessions.h"
#include "WebAdmin/HttpFields.h"
#include "WebAdmin/JsonBody.h"
#include "WebAdmin/JsonWriter.h"
#include "WebAdmin/ServerSamples.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

TEST(WebAdminJson, BodiesParseOnlyAsOneFlatObject)
{
    struct SCase
    {
        const char* m_szText;
        bool m_bValid;
    };
    // Accepted are surrounding whitespace, every scalar kind and a surrogate pair. Rejected are
    // nested objects or arrays, a repeated key, a trailing comma, a leading zero and a lone high
    // or low surrogate. So are an unknown escape, a raw tab inside a string, text after the
    // object, a cut-off literal or key, and empty input.
    const SCase cases[] = {
        {R"({})", true},
        {R"( {"a" : "x", "b": -12, "c": 1.5e3, "d": true, "e": false, "f": null} )", true},
        {R"({"a": "\u00e9\ud83d\ude00\n"})", true},
        {R"({"a": {"b": 1}})", false},
        {R"({"a": [1]})", false},
        {R"({"a": 1, "a": 2})", false},
        {R"({"a": 1,})", false},
        {R"({"a": 01})", false},
        {R"({"a": "\ud800"})", false},
        {R"({"a": "\udc00"})", false},
        {R"({"a": "\x"})", false},
        {"{\"a\": \"tab\there\"}", false},
        {R"({"a": 1} {})", false},
        {R"({"a": tru})", false},
        {R"({"a")", false},
        {"", false},
    };
    for (const SCase& test : cases)
        EXPECT_EQ(CJsonBody::Parse(test.m_szText).has_value(), test.m_bValid) << test.m_szText;
}

TEST(WebAdminJson, FieldsReadAsTextAndBoundedIntegers)
{
    std::optional<CJsonBody> body = CJsonBody::Parse(
        R"({"s": "a\"b\u00e9", "n": 42, "neg": -3, "f": 1.5, "t": "17", "big": 99999999999999999999})");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->GetString("s"), "a\"b\xC3\xA9");
    EXPECT_EQ(body->GetString("missing"), "");
    EXPECT_EQ(body->GetInteger("n", 0, 100), 42);
    // GetInteger takes numeric strings such as "17". It gives no value when the number exceeds the
    // upper bound (42 over 41), has a fraction, overflows 64 bits or is not a number.
    EXPECT_EQ(body->GetInteger("t", 0, 100), 17);
    EXPECT_EQ(body->GetInteger("neg", -5, 5), -3);
    EXPECT_FALSE(body->GetInteger("n", 0, 41));
    EXPECT_FALSE(body->GetInteger("f", 0, 100));
    EXPECT_FALSE(body->GetInteger("big", 0, INT64_MAX));
    EXPECT_FALSE(body->GetInteger("s", 0, 100));
}

TEST(WebAdminJson, WrittenStringsCannotCloseAnHtmlElementAndStayValidUtf8)
{
    CJsonWriter json;
    json.BeginObject().Key("name").String("</script><img src=x>&\"\\\n\x01");
    json.Key("bytes").String("ok\xC3\xA9 \xFF \xC0\xAF \xED\xA0\x80 end").Key("list").BeginArray();
    json.Integer(-7).Number(0.25).Bool(true).Null().EndArray().EndObject();
    EXPECT_EQ(json.GetText(), "{\"name\":\"\\u003c/script\\u003e\\u003cimg src=x\\u003e\\u0026\\\"\\\\\\u000a\\u0001\","
                              "\"bytes\":\"ok\xC3\xA9 \\ufffd \\ufffd\\ufffd \\ufffd\\ufffd\\ufffd end\","
                              "\"list\":[-7,0.25,true,null]}");
    std::optional<CJsonBody> back = CJsonBody::Parse(R"({"name":"\u003c/script\u003e"})");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetString("name"), "</script>");
}

TEST(WebAdminHttpFields, CookiesAndQueryParameters)
{
    // The name must match a whole cookie name, so "xo3dadmin" is skipped. A cookie without "="
    // gives empty text.
    EXPECT_EQ(CHttpFields::CookieValue("a=1; o3dadmin=tok; b=2", "o3dadmin"), "tok");
    EXPECT_EQ(CHttpFields::CookieValue("xo3dadmin=no; o3dadmin=yes", "o3dadmin"), "yes");
    EXPECT_EQ(CHttpFields::CookieValue("o3dadmin", "o3dadmin"), "");
    EXPECT_EQ(CHttpFields::CookieValue("", "o3dadmin"), "");
    EXPECT_EQ(CHttpFields::QueryValue("log=12&activity=3", "activity"), "3");
    // '+' becomes a space and %21 becomes '!', while the malformed %zz and the cut-off %4 are kept
    // as written.
    EXPECT_EQ(CHttpFields::QueryValue("q=a+b%21%zz%4", "q"), "a b!%zz%4");
    EXPECT_EQ(CHttpFields::QueryValue("qq=1&q=", "q"), "");
    EXPECT_EQ(CHttpFields::QueryValue("other=1", "q"), "");
    // QueryNumber gives 0 for an empty, negative or exponent value, for a missing key and for
    // 10^18. 999999999999999999 is still read.
    for (const auto& [szQuery, ullNumber] :
         std::vector<std::pair<const char*, uint64_t>>{{"log=12&activity=3", 12},
                                                       {"log=", 0},
                                                       {"log=-1", 0},
                                                       {"log=1e3", 0},
                                                       {"log=999999999999999999", 999999999999999999ull},
                                                       {"log=1000000000000000000", 0},
                                                       {"activity=4", 0}})
        EXPECT_EQ(CHttpFields::QueryNumber(szQuery, "log"), ullNumber) << szQuery;
}

TEST(WebAdminSessions, TokensAreRandomAndSessionsEndWhenIdle)
{
    CAdminSessions sessions;
    auto start = CAdminSessions::Clock::now();
    std::string strToken;
    // The session token is 64 characters long and differs from the session's CSRF token and from a
    // fresh token.
    CAdminSessions::SSession* pSession = sessions.Create("alice", EAdminRole::ADMIN, strToken, start);
    ASSERT_NE(pSession, nullptr);
    EXPECT_EQ(strToken.size(), 64u);
    EXPECT_NE(strToken, pSession->m_strCsrfToken);
    EXPECT_NE(strToken, CAdminSessions::NewToken());
    // Use keeps a session alive; 12 hours without use ends it.
    auto later = start + CAdminSessions::IDLE_LIMIT - std::chrono::minutes(1);
    // Each Find counts as use. The second lookup is within the limit of the first, but the third
    // comes more than IDLE_LIMIT after it, so the session is gone and the count drops to 0.
    EXPECT_NE(sessions.Find(strToken, later), nullptr);
    EXPECT_NE(sessions.Find(strToken, later + CAdminSessions::IDLE_LIMIT - std::chrono::minutes(1)), nullptr);
    EXPECT_EQ(sessions.Find(strToken, later + 2 * CAdminSessions::IDLE_LIMIT), nullptr);
    EXPECT_EQ(sessions.GetCount(), 0u);
    // Asking whether a session holds (for a socket left open) is no use of it: it still ends when idle.
    sessions.Create("carol", EAdminRole::ADMIN, strToken, start);
    // IsLive does not renew the session: after the true answer at "later", the session still ends
    // one minute past IDLE_LIMIT from its start.
    EXPECT_TRUE(sessions.IsLive(strToken, later));
    EXPECT_FALSE(sessions.IsLive(strToken, start + CAdminSessions::IDLE_LIMIT + std::chrono::minutes(1)));
    EXPECT_FALSE(sessions.IsLive(std::string(64, '0'), start));
    sessions.Create("bob", EAdminRole::MODERATOR, strToken, start);
    // RemoveAccount drops the sessions of that account, so bob's token no longer finds anything.
    sessions.RemoveAccount("bob");
    EXPECT_EQ(sessions.Find(strToken, start), nullptr);
    // Two empty tokens never compare equal.
    EXPECT_FALSE(CAdminSessions::SameToken("", ""));
    EXPECT_FALSE(CAdminSessions::SameToken("abc", "abd"));
    EXPECT_TRUE(CAdminSessions::SameToken("abc", "abc"));
}

TEST(WebAdminSamples, FrameQuantilesInterpolateWithinTheHistogramBuckets)
{
    // Buckets end at 1, 2, 5, 10, 20, 50, 100, 250, 500 and 1000 ms, then one without end.
    uint64_t empty[11] = {};
    EXPECT_EQ(CServerSamples::Quantile(empty, 11, 0.5), 0.0);
    uint64_t fast[11] = {100};
    // All 100 samples lie in the 0–1 ms bucket. Rank 50 is halfway through it, giving 0.5.
    EXPECT_DOUBLE_EQ(CServerSamples::Quantile(fast, 11, 0.5), 0.5);
    uint64_t mixed[11] = {50, 0, 49, 0, 0, 0, 0, 0, 0, 0, 1};
    // Of 100 samples, rank 50 ends the first bucket at 1 ms. Rank 99 ends the 2–5 ms bucket, which
    // holds samples 51–99, at 5 ms. Rank 100 lies in the open last bucket, above 1000 ms.
    EXPECT_DOUBLE_EQ(CServerSamples::Quantile(mixed, 11, 0.5), 1.0);
    EXPECT_NEAR(CServerSamples::Quantile(mixed, 11, 0.99), 5.0, 1e-9);
    EXPECT_GT(CServerSamples::Quantile(mixed, 11, 1.0), 1000.0);
}
