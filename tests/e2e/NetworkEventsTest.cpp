/*
 * Checks script network events between test clients and a server resource end to end. Values of
 * every wire kind must round-trip through a Lua echo handler. A reply reaches only its sender,
 * while a nil target broadcasts to all. Unbound names and unreadable arguments are logged and
 * dropped without disconnecting the sender, and clients are told when resources start and stop.
 * JoinAs connects a named client, Value builds an empty CWireValue of one kind, and AllKinds
 * assembles one argument of each kind a client may send. Each test starts its own ResourceServer,
 * so handlers and state are not shared between tests.
 */
#include "Engine/CRC32.h"
#include "Network/PacketId.h"
#include "ResourceServer.h"
#include "TestClient/PacketDecoder.h"
#include "TestClient/TestClient.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Orvane3D;

namespace
{

// Returns nullptr when the join fails, so every caller asserts on the pointer.
std::unique_ptr<CTestClient> JoinAs(ResourceServer& server, const std::string& strName)
{
    auto pClient = std::make_unique<CTestClient>();
    CHandshake handshake;
    handshake.m_strName = strName;
    return pClient->Join("127.0.0.1", server.Port(), handshake) ? std::move(pClient) : nullptr;
}

// Only the kind is set; the payload fields keep their defaults, which is all KIND_NIL and
// KIND_FUNCTION need.
CWireValue Value(CWireValue::eKind kind)
{
    CWireValue value;
    value.m_ucKind = kind;
    return value;
}

// Every kind a client may send: scalars, a 64-bit integer, a double, bytes, a vector, and nested containers.
std::vector<CWireValue> AllKinds()
{
    CWireValue longInteger = Value(CWireValue::KIND_LONGINTEGER);
    // 2^40 does not fit in 32 bits, so it only survives if the 64-bit path carries it.
    longInteger.m_iValue = int64_t{1} << 40;
    CWireValue dbl = Value(CWireValue::KIND_DOUBLE);
    dbl.m_dValue = 0.1;
    CWireValue bytes = Value(CWireValue::KIND_BYTES);
    // The explicit length keeps the embedded NUL; built from a plain C string, the value would
    // stop at "a".
    bytes.m_strValue = std::string("a\0b", 3);
    CWireValue vector = Value(CWireValue::KIND_VECTOR3D);
    vector.m_Floats = {1.0f, 2.5f, -3.0f};
    CWireValue inner = Value(CWireValue::KIND_ARRAY);
    inner.m_Items = {CWireValue::Integer(3), CWireValue::String("deep")};
    // An array holding an array puts "deep" two levels down, and the map nests this array once
    // more.
    CWireValue array = Value(CWireValue::KIND_ARRAY);
    array.m_Items = {CWireValue::Integer(1), inner};
    CWireValue map = Value(CWireValue::KIND_MAP);
    map.m_Entries = {{"key", CWireValue::String("value")}, {"list", array}};
    // Ten values in this fixed order; the echo checks index them 0 to 9, and the server log must
    // report "10 values".
    return {CWireValue::Boolean(true),
            CWireValue::Integer(-7),
            CWireValue::String("text"),
            longInteger,
            dbl,
            bytes,
            vector,
            array,
            map,
            Value(CWireValue::KIND_NIL)};
}

// Echo sends every argument back to the sending client only. shout broadcasts with a nil target.
// once unbinds itself after its first run.
const char* ECHO_SCRIPT = R"(
    addNetworkHandler("Echo", function(client, ...)
        print("echo from a client: " .. tostring(client ~= nil) .. " with " .. select("#", ...) .. " values")
        triggerNetworkEvent("echoed", client, ...)
    end)
    addNetworkHandler("shout", function(client, text)
        triggerNetworkEvent("shouted", nil, text)
    end)
    addNetworkHandler("once", function(client)
        print("once ran")
        removeNetworkHandler("once")
    end)
)";

TEST(NetworkEventsTest, EventsTravelBothWaysWithEveryValueKind)
{
    ResourceServer server;
    server.AddLuaResource("net", ECHO_SCRIPT);
    ASSERT_TRUE(server.Start("<resource src=\"net\"/>"));
    auto pFirst = JoinAs(server, "First");
    auto pSecond = JoinAs(server, "Second");
    ASSERT_TRUE(pFirst && pSecond);

    // Names compare without regard to case.
    std::vector<CWireValue> sent = AllKinds();
    // The upper-case "ECHO" reaches the handler bound as "Echo".
    ASSERT_TRUE(pFirst->SendNetworkEvent("ECHO", sent));
    // Waiting for the packet first means DecodeLast finds the reply instead of nothing.
    ASSERT_TRUE(pFirst->WaitForPacket(PACKET_NETWORK_EVENT).has_value());
    auto echoed = pFirst->DecodeLast(PACKET_NETWORK_EVENT, CPacketDecoder::NetworkEvent);
    ASSERT_TRUE(echoed.has_value());
    EXPECT_EQ(echoed->m_strName, "echoed");
    // Matching sizes let the checks below index the reply in the same order as AllKinds.
    ASSERT_EQ(echoed->m_Arguments.size(), sent.size());
    const std::vector<CWireValue>& back = echoed->m_Arguments;
    EXPECT_TRUE(back[0].m_bValue);
    EXPECT_EQ(back[1].m_iValue, -7);
    EXPECT_EQ(back[2].m_strValue, "text");
    EXPECT_EQ(back[3].m_iValue, int64_t{1} << 40);
    EXPECT_DOUBLE_EQ(back[4].m_dValue, 0.1);
    EXPECT_EQ(back[5].m_strValue, std::string("a\0b", 3));
    // A vector is checked by kind and floats together, so a reply of three plain floats would not
    // pass.
    EXPECT_EQ(back[6].m_ucKind, CWireValue::KIND_VECTOR3D);
    EXPECT_EQ(back[6].m_Floats, (std::vector<float>{1.0f, 2.5f, -3.0f}));
    ASSERT_EQ(back[7].m_Items.size(), 2u);
    ASSERT_EQ(back[7].m_Items[1].m_Items.size(), 2u);
    EXPECT_EQ(back[7].m_Items[1].m_Items[1].m_strValue, "deep");
    EXPECT_EQ(back[8].m_ucKind, CWireValue::KIND_MAP);
    EXPECT_EQ(back[8].m_Entries.size(), 2u);
    EXPECT_EQ(back[9].m_ucKind, CWireValue::KIND_NIL);
    // Both bots keep servicing their connections while the log is awaited.
    EXPECT_TRUE(pFirst->WaitFor(
        [&]
        {
            pSecond->Update();
            // 10 is the number of values AllKinds returns, each passed on as one vararg.
            return server.Process().Output().find("echo from a client: true with 10 values") != std::string::npos;
        }));
    // Only the sender got the reply.
    EXPECT_EQ(pSecond->CountPackets(PACKET_NETWORK_EVENT), 0u);

    // A broadcast reaches everybody (each bot services its own connection while it waits).
    ASSERT_TRUE(pSecond->SendNetworkEvent("shout", {CWireValue::String("hey")}));
    // Polls one client until its latest network event is "shouted" with the single argument "hey".
    auto isShouted = [](CTestClient& client)
    {
        return client.WaitFor(
            [&]
            {
                auto shouted = client.DecodeLast(PACKET_NETWORK_EVENT, CPacketDecoder::NetworkEvent);
                return shouted && shouted->m_strName == "shouted" && shouted->m_Arguments.size() == 1 &&
                       shouted->m_Arguments[0].m_strValue == "hey";
            });
    };
    // The sender gets the broadcast too, because a nil target means every client.
    EXPECT_TRUE(isShouted(*pSecond));
    EXPECT_TRUE(isShouted(*pFirst));
}

TEST(NetworkEventsTest, UnboundNamesAndUntravellableValuesAreDropped)
{
    ResourceServer server;
    server.AddLuaResource("net", ECHO_SCRIPT);
    ASSERT_TRUE(server.Start("<resource src=\"net\"/>"));
    // Warnings about a client's input are throttled per client, so each case is sent by a client of its own.
    int iClients = 0;
    // Each case uses a fresh client and passes only if the expected log line appears and the
    // client is still connected, so bad input drops the event but not the sender.
    auto sendAndWait =
        [&](const std::string& strName, const std::vector<CWireValue>& arguments, const std::string& strLine)
    {
        auto pClient = JoinAs(server, "Sender" + std::to_string(++iClients));
        return pClient && pClient->SendNetworkEvent(strName, arguments) &&
               pClient->WaitFor([&] { return server.Process().Output().find(strLine) != std::string::npos; }) &&
               pClient->IsConnected();
    };
    // No handler is bound for "nobody", so the server logs it and the call goes nowhere.
    EXPECT_TRUE(sendAndWait("nobody", {}, "Network event nobody not bound serverside"));
    // A function value cannot come from a client.
    EXPECT_TRUE(sendAndWait("echo", {Value(CWireValue::KIND_FUNCTION)},
                            "Failed to read network arguments for network event echo."));
    // Nesting is bounded.
    CWireValue nested = CWireValue::Integer(1);
    // Wraps the integer in 40 arrays, a depth the server refuses to read.
    for (int i = 0; i < 40; ++i)
    {
        CWireValue outer = Value(CWireValue::KIND_ARRAY);
        outer.m_Items = {nested};
        nested = outer;
    }
    EXPECT_TRUE(sendAndWait("deep", {nested}, "Failed to read network arguments for network event deep."));
    // A handler that removes itself runs once.
    auto pClient = JoinAs(server, "Repeater");
    ASSERT_TRUE(pClient);
    ASSERT_TRUE(pClient->SendNetworkEvent("once", {}));
    EXPECT_TRUE(pClient->WaitFor([&] { return server.Process().Output().find("once ran") != std::string::npos; }));
    ASSERT_TRUE(pClient->SendNetworkEvent("once", {}));
    EXPECT_TRUE(pClient->WaitFor(
        [&]
        { return server.Process().Output().find("Network event once not bound serverside") != std::string::npos; }));
}

TEST(NetworkEventsTest, ClientsLearnOfResourceStartsAndStops)
{
    ResourceServer server;
    server.AddLuaResource("plain", "x = 1");
    // withclient carries a client-side script while plain has only server code, which is why the
    // join lists just one resource.
    server.Process().WriteFile("resources/withclient/meta.xml",
                               "<meta><script src=\"c.lua\" type=\"client\" language=\"lua\"/></meta>");
    server.Process().WriteFile("resources/withclient/c.lua", "print('client side')");
    ASSERT_TRUE(server.Start("<resource src=\"plain\"/><resource src=\"withclient\"/>"));
    auto pClient = JoinAs(server, "Watcher");
    ASSERT_TRUE(pClient);
    // The join lists only started resources with something for clients.
    auto joined = pClient->DecodeLast(PACKET_RESOURCE_LIST, CPacketDecoder::ResourceList);
    ASSERT_TRUE(joined.has_value());
    ASSERT_EQ(joined->size(), 1u);
    EXPECT_EQ((*joined)[0].m_strName, "withclient");
    ASSERT_EQ((*joined)[0].m_Scripts.size(), 1u);

    // Counting packets first lets the wait below look only at packets that arrive after the stop
    // command.
    size_t uiBefore = pClient->GetPackets().size();
    server.Process().WriteInput("stop plain\n");
    auto stopped = pClient->WaitForPacket(PACKET_RESOURCE_STOPPED, CTestClient::DEFAULT_TIMEOUT, uiBefore);
    ASSERT_TRUE(stopped.has_value());
    // The stop packet names the resource by the CRC32 of its lower-cased name, not by its text.
    EXPECT_EQ(CPacketDecoder::ResourceStopped(pClient->GetPackets()[*stopped].m_Payload), CRC32HashLowerCase("plain"));
    server.Process().WriteInput("start plain\n");
    // Starting again is announced as a resource list, searched from the stop packet onward so the
    // join's list is not matched.
    auto started = pClient->WaitForPacket(PACKET_RESOURCE_LIST, CTestClient::DEFAULT_TIMEOUT, *stopped);
    ASSERT_TRUE(started.has_value());
    auto list = CPacketDecoder::ResourceList(pClient->GetPackets()[*started].m_Payload);
    ASSERT_TRUE(list && list->size() == 1);
    EXPECT_EQ((*list)[0].m_strName, "plain");
}

} // namespace
