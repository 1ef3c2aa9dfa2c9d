#include "OriginServer.h"
#include "ResourceServer.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// A Lua resource whose fetch(name, url, post, onData) prints "<name> result=<code> status=<status> body=<body>" when
// the request ends, and prints "<name> refused" when it could not be queued.
std::string FetchScript(const std::string& strBody)
{
    return R"(
function fetch(name, url, post, onData)
    local body = ''
    local queued = httpGet(url, post or '', function(chunk)
        body = body .. chunk
        if onData then return onData(chunk) end
    end, function(result, status)
        print(name .. ' result=' .. result .. ' status=' .. status .. ' body=' .. body)
    end)
    if not queued then print(name .. ' refused') end
end
)" + strBody;
}

TEST(HttpRequestTest, ScriptsFetchPostFollowRedirectsAndSeeTheCodes)
{
    OriginServer origin;
    OriginServer secure(true);
    ASSERT_NE(origin.Port(), 0);
    ASSERT_NE(secure.Port(), 0);
    ResourceServer server;
    server.AddLuaResource("fetcher", FetchScript(R"(
local base = ')" + origin.URL("") + R"('
fetch('get', base .. '/hello')
fetch('post', base .. '/echo', 'a=1&b=2')
fetch('redirect', base .. '/redirect')
fetch('missing', base .. '/missing')
fetch('stopped', base .. '/hello', '', function(chunk) return 0 end)
fetch('fromdata', base .. '/hello', '', function(chunk)
    fetch('startedindata', base .. '/echo', 'in data')
end)
httpGet(base .. '/hello', '', function(chunk) end, function(result, status)
    fetch('chained', base .. '/echo', 'from completion')
end)
fetch('file', 'file:///etc/hostname')
fetch('loop', base .. '/loop')
fetch('tofile', base .. '/tofile')
fetch('selfsigned', ')" + secure.URL("/hello") + R"(')
)"));
    ASSERT_TRUE(server.Start("<resource src=\"fetcher\"/>"));
    // libcurl's codes: 1 unsupported protocol, 23 write error, 47 too many redirects, 60 peer verification failed.
    const char* const expected[] = {
        "get result=0 status=200 body=hello",
        "post result=0 status=200 body=POST a=1&b=2",
        "redirect result=0 status=200 body=hello",
        "missing result=0 status=404 body=missing",
        "stopped result=23 status=200 body=hello",
        "fromdata result=0 status=200 body=hello",
        "startedindata result=0 status=200 body=POST in data",
        "chained result=0 status=200 body=POST from completion",
        "file result=1 status=0 body=",
        "loop result=47 status=302",
        "tofile result=1 status=302",
        "selfsigned result=60 status=0 body=",
    };
    for (const char* szLine : expected)
        EXPECT_TRUE(server.Process().WaitForOutput(szLine)) << szLine << "\n" << server.Process().Output();
}

// A stopped resource's requests end with it: their functions never run, even when the answer comes later.
TEST(HttpRequestTest, RequestsEndWithTheirResource)
{
    OriginServer origin;
    ASSERT_NE(origin.Port(), 0);
    ResourceServer server;
    const std::string strBase = "local base = '" + origin.URL("") + "'\n";
    server.AddLuaResource("holder", FetchScript(strBase + "fetch('held', base .. '/hold')"));
    server.AddLuaResource("releaser", FetchScript(strBase + R"(
addCommandHandler('release', function(command, name)
    fetch(name, base .. '/release')
end)
)"));
    ASSERT_TRUE(server.Start("<resource src=\"holder\"/><resource src=\"releaser\"/>"));
    ASSERT_TRUE(server.Process().WaitForOutput("Resources loaded"));
    ASSERT_TRUE(server.Console("stop holder", "Stopped resource holder"));
    ASSERT_TRUE(server.Console("release first", "first result=0 status=200 body=released"));
    // The held answer went out before the first release was answered, so it has arrived by the end of a second one.
    ASSERT_TRUE(server.Console("release second", "second result=0 status=200 body=released"));
    EXPECT_EQ(server.Process().Output().find("held result"), std::string::npos);
}
} // namespace
