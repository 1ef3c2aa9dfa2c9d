/*
 * Tests CWebServiceThread, which runs a libwebsockets context on its own thread. Work posted with
 * Post runs on that thread. Work posted back with PostToMain waits until RunMainTasks is called on
 * the main thread. Start and Stop may be repeated.
 */
#include "Network/WebServiceThread.h"
#include "support/FreePort.h"

#include <gtest/gtest.h>
#include <libwebsockets.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace Orvane3D;

namespace
{
// Protocol table for the context; the all-null entry ends the list, as libwebsockets requires.
const lws_protocols PROTOCOLS[] = {
    {"http", lws_callback_http_dummy, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

lws_context_creation_info Info(int iPort)
{
    lws_context_creation_info info{};
    info.port = iPort;
    info.iface = "127.0.0.1";
    info.protocols = PROTOCOLS;
    // This option makes context creation fail when the port is taken, which is what lets Start
    // report a failed bind. CONTEXT_PORT_NO_LISTEN creates no listener at all.
    info.options = LWS_SERVER_OPTION_FAIL_UPON_UNABLE_TO_BIND;
    return info;
}

bool WaitUntil(const std::function<bool()>& condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Only sleeps between checks: the service thread runs on its own, so nothing needs pumping
    // here.
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Work posted from the main thread wakes the sleeping service thread and runs there; what it posts back runs on the
// main thread in order.
TEST(WebServiceThreadTest, TasksCrossBetweenTheThreadsInOrder)
{
    CWebServiceThread service("WebTest");
    ASSERT_TRUE(service.Start(Info(CONTEXT_PORT_NO_LISTEN)));
    EXPECT_FALSE(service.IsServiceThread());
    std::atomic<int> iOnService{0};
    std::vector<int> ranOnMain;
    for (int i = 0; i < 3; i++)
    {
        service.Post(
            [&, i]
            {
                if (service.IsServiceThread())
                    iOnService++;
                service.PostToMain([&ranOnMain, i] { ranOnMain.push_back(i); });
            });
    }
    ASSERT_TRUE(WaitUntil([&] { return iOnService == 3; }));
    // All three main-thread tasks run in posting order, and a second call finds the queue empty.
    EXPECT_EQ(service.RunMainTasks(), 3u);
    EXPECT_EQ(ranOnMain, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(service.RunMainTasks(), 0u);
    service.Stop();
    EXPECT_FALSE(service.IsStarted());
}

TEST(WebServiceThreadTest, StopDropsQueuedWorkAndTheServiceCanStartAgain)
{
    CWebServiceThread service("WebTest");
    service.Stop();
    ASSERT_TRUE(service.Start(Info(CONTEXT_PORT_NO_LISTEN)));
    EXPECT_FALSE(service.Start(Info(CONTEXT_PORT_NO_LISTEN)));
    bool bRan = false;
    service.Post([&] { service.PostToMain([&] { bRan = true; }); });
    service.Stop();
    // Whether or not the posted task ran before Stop, nothing is left for the main thread
    // afterwards.
    EXPECT_EQ(service.RunMainTasks(), 0u);
    EXPECT_FALSE(bRan);
    ASSERT_TRUE(service.Start(Info(CONTEXT_PORT_NO_LISTEN)));
}

TEST(WebServiceThreadTest, AListenerThatCannotBindFailsTheStart)
{
    uint16_t usPort = FindFreeLoopbackPort();
    CWebServiceThread first("WebTest");
    ASSERT_TRUE(first.Start(Info(usPort)));
    CWebServiceThread second("WebTest");
    EXPECT_FALSE(second.Start(Info(usPort)));
    EXPECT_FALSE(second.IsStarted());
    first.Stop();
    // Once the first service stops, the port is free, and the same object that failed before can
    // now start.
    EXPECT_TRUE(second.Start(Info(usPort)));
}
} // namespace
