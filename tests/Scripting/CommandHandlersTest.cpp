/*
 * Tests CCommandHandlers, the registry that splits a command line into a name and parameters and
 * finds the handler without regard to case. RecordingHandler logs each call into a vector owned by
 * the test. The fixture registers three named handlers and one fallback for unknown commands. The
 * tests cover line splitting, privilege against restriction, and handlers that change the registry
 * while they run.
 */
#include "Scripting/CommandHandlers.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{
struct Call
{
    std::string command;
    // Holds an empty optional when the handler received a null parameter pointer, as opposed to an
    // empty string.
    std::optional<std::string> parameters;
};

class RecordingHandler : public CCommandHandler
{
public:
    explicit RecordingHandler(std::vector<Call>& calls, bool bRestricted = true) : m_Calls(calls)
    {
        // Restricted unless told otherwise, which also applies to the fallback registered in
        // SetUp.
        SetRestricted(bRestricted);
    }
    void Execute(const char* szCommand, const char* szParameters, CNetMachine*) override
    {
        m_Calls.push_back(
            {szCommand, szParameters != nullptr ? std::optional<std::string>(szParameters) : std::nullopt});
    }

private:
    std::vector<Call>& m_Calls;
};

class CommandHandlersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registry.AddCommandHandler(new RecordingHandler(handled), "start");
        registry.AddCommandHandler(new RecordingHandler(handled), "say");
        registry.AddCommandHandler(new RecordingHandler(handled, false), "open");
        registry.AddUnhandledCmdProc(new RecordingHandler(unhandled));
    }

    CCommandHandlers registry;
    std::vector<Call> handled;
    std::vector<Call> unhandled;
};
} // namespace

TEST_F(CommandHandlersTest, SplitsLinesAndFindsHandlersWithoutRegardToCase)
{
    // Only the one space after the name is removed, so "start  race" keeps " race". A bare name
    // passes an empty string rather than null, and a trailing CR LF is trimmed.
    struct Case
    {
        const char* line;
        bool result;
        std::string parameters;
    } cases[] = {
        {"START race", true, "race"},
        {"start  race", true, " race"},
        {"start", true, ""},
        {"start race\r\n", true, "race"},
    };
    for (const Case& c : cases)
    {
        handled.clear();
        EXPECT_EQ(registry.ConsoleCommandOnly(c.line, nullptr, true), c.result) << c.line;
        ASSERT_EQ(handled.size(), 1u) << c.line;
        EXPECT_EQ(handled[0].parameters.value_or("<none>"), c.parameters) << c.line;
    }
    EXPECT_TRUE(unhandled.empty());
}

TEST_F(CommandHandlersTest, UnknownAndUnprivilegedCommandsGoToTheFallback)
{
    EXPECT_FALSE(registry.ConsoleCommandOnly("nosuch", nullptr, true));
    ASSERT_EQ(unhandled.size(), 1u);
    EXPECT_EQ(unhandled[0].command, "nosuch");
    // An unknown command reaches the fallback with null parameters, unlike a known command given
    // none.
    EXPECT_FALSE(unhandled[0].parameters.has_value());

    // A restricted command for an unprivileged caller behaves like an unknown one; the restricted fallback stays
    // silent too.
    EXPECT_FALSE(registry.Trigger("start", "x", nullptr, false));
    // The fallback is itself restricted, so an unprivileged caller gets no fallback call and the
    // count stays at one.
    EXPECT_FALSE(registry.ConsoleCommandOnly("start x", nullptr, false));
    EXPECT_EQ(unhandled.size(), 1u);
    EXPECT_TRUE(registry.Trigger("open", "x", nullptr, false));
}

TEST_F(CommandHandlersTest, ConsoleCommandTellsCommandsFromChatAndBoundsLength)
{
    // A line without a leading slash is chat: it goes to "say" with the whole line as its
    // parameters.
    EXPECT_TRUE(registry.ConsoleCommand("hello", nullptr, true));
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].command, "say");
    EXPECT_EQ(handled[0].parameters, "hello");

    EXPECT_TRUE(registry.ConsoleCommand("/start race", nullptr, true));
    EXPECT_EQ(handled.back().command, "start");

    EXPECT_FALSE(registry.ConsoleCommand("", nullptr, true));
    EXPECT_FALSE(registry.ConsoleCommand("/", nullptr, true));
    // "/start " is 7 characters, so 249 more give 256, which is refused; dropping one character to
    // 255 makes it accepted.
    std::string strLong = "/start " + std::string(249, 'x');
    ASSERT_EQ(strLong.size(), 256u);
    EXPECT_FALSE(registry.ConsoleCommand(strLong.c_str(), nullptr, true));
    strLong.pop_back();
    EXPECT_TRUE(registry.ConsoleCommand(strLong.c_str(), nullptr, true));
}

TEST_F(CommandHandlersTest, FirstRegistrationWinsAndResourcesRemoveOnlyTheirOwn)
{
    std::vector<Call> other;
    // "START" clashes with "start" regardless of case. The first handler stays, and the new one is
    // never called.
    EXPECT_FALSE(registry.AddCommandHandler(new RecordingHandler(other), "START"));
    registry.ConsoleCommandOnly("start", nullptr, true);
    EXPECT_TRUE(other.empty());

    auto* pResource = reinterpret_cast<CResource*>(0x1);
    auto* pOwned = new RecordingHandler(other);
    pOwned->SetResource(pResource);
    ASSERT_TRUE(registry.AddCommandHandler(pOwned, "mine"));
    // "start" has no resource, so removing it on behalf of pResource fails, and
    // RemoveHandlers(pResource) takes only "mine".
    EXPECT_FALSE(registry.RemoveCommandHandler("start", pResource));
    registry.RemoveHandlers(pResource);
    EXPECT_FALSE(registry.HasCommandHandler("mine"));
    EXPECT_TRUE(registry.HasCommandHandler("start"));
}

TEST(CommandHandlersLoggerTest, PushAndPopRestoreThePreviousLogger)
{
    CCommandHandlers registry;
    Logger* pDefault = registry.GetLogger();
    // Each pop returns to the logger that was current before the matching push, ending at the
    // default.
    Logger first, second;
    registry.PushLogger(&first);
    registry.PushLogger(&second);
    EXPECT_EQ(registry.GetLogger(), &second);
    registry.PopLogger();
    EXPECT_EQ(registry.GetLogger(), &first);
    registry.PopLogger();
    EXPECT_EQ(registry.GetLogger(), pDefault);
}

namespace
{
// Removes its own command, then runs another one, and only then touches its own state.
class SelfRemovingHandler : public CCommandHandler
{
public:
    explicit SelfRemovingHandler(int& iFinished) : m_iFinished(iFinished) {}
    void Execute(const char* szCommand, const char*, CNetMachine*) override
    {
        // Removes itself, clears the fallback and runs a nested command before writing its own
        // members. If removal deleted it at once, it would then touch freed memory.
        GetRegistry()->RemoveCommandHandler(szCommand, nullptr);
        GetRegistry()->AddUnhandledCmdProc(nullptr);
        GetRegistry()->ConsoleCommandOnly("start nested", nullptr, true);
        m_strLast = szCommand;
        ++m_iFinished;
    }

private:
    int& m_iFinished;
    std::string m_strLast;
};
} // namespace

TEST_F(CommandHandlersTest, AHandlerRemovedWhileItRunsIsDeletedAfterItReturns)
{
    int iFinished = 0;
    registry.AddCommandHandler(new SelfRemovingHandler(iFinished), "once");
    EXPECT_TRUE(registry.ConsoleCommandOnly("once", nullptr, true));
    EXPECT_EQ(iFinished, 1);
    EXPECT_FALSE(registry.HasCommandHandler("once"));
    ASSERT_EQ(handled.size(), 1u);
    // The nested "start nested" still reaches the recording handler.
    EXPECT_EQ(handled[0].parameters, "nested");

    registry.AddUnhandledCmdProc(new SelfRemovingHandler(iFinished));
    // Run as the fallback, the handler replaces itself with null inside Execute and must still
    // finish.
    EXPECT_FALSE(registry.ConsoleCommandOnly("unknown", nullptr, true));
    EXPECT_EQ(iFinished, 2);
}
