/*
 * Tests how CKeyBinds matches key presses to the handlers Lua scripts register with bindKey,
 * unbindKey and unbindAllKeys. Each test runs script text in the environments of two resources,
 * "a" and "b". It then feeds presses to the binds directly through Trigger, or as a packet through
 * HandlePacket. Finally it reads back the note() texts the handlers left, in the order they ran.
 * The binds point at the base fixture's scripting object, which is destroyed after them because
 * base members outlive derived ones.
 */
#include "Scripting/KeyBinds.h"
#include "Engine/MemoryStream.h"
#include "LuaResourceFixture.h"
#include "Scripting/KeyDefines.h"
#include "Scripting/Resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{
class KeyBindsTest : public LuaResourceFixture
{
protected:
    KeyBindsTest()
    {
        // Client passing is switched on before any bind exists; the RETURN test expects exactly
        // one argument after the event, which is the client, nil there.
        m_Binds.SetPassClient(true);
        CDefineHandlers& defines = m_Scripting.GetDefineHandlers();
        // The key and state constants must be defined before StartLua, because the fixture
        // registers all API first and starts the VM afterwards.
        DefineKeys(defines);
        defines.Define("KEYSTATE_UP", 0u);
        defines.Define("KEYSTATE_DOWN", 1u);
        defines.Define("KEYSTATE_BOTH", 2u);
        StartLua();
        m_pA = NewEnvironment(m_pResourceA, "a");
        m_pB = NewEnvironment(m_pResourceB, "b");
    }

    // Presses (or releases) a key without a client and gives the notes the binds took.
    std::string Press(uint32_t uiKeyCode, bool bDown, int32_t iRepeat = 0)
    {
        // Press passes a plain character such as 'a' as the key code, and the tests expect it to
        // match the SDLK_a binds.
        tKeySym keySym;
        keySym.m_uiKeyCode = uiKeyCode;
        m_Binds.Trigger(nullptr, keySym, iRepeat, bDown);
        return TakeNotes();
    }

    Strong<CResource> m_pResourceA{new CResource(nullptr, "a")};
    Strong<CResource> m_pResourceB{new CResource(nullptr, "b")};
    CKeyBinds m_Binds{&m_Scripting};
    CLuaScriptEnvironment* m_pA = nullptr;
    CLuaScriptEnvironment* m_pB = nullptr;
};
} // namespace

TEST_F(KeyBindsTest, BindsTakeThePressesTheirStateAndRepeatFlagAllow)
{
    // The five binds differ only in state and repeat flag; state 7 is none of the three defined
    // states, so its handler is never expected to run.
    ASSERT_TRUE(Run(m_pA, R"(
        bindKey(SDLK_a, KEYSTATE_DOWN, function() note("down") end)
        bindKey(SDLK_a, KEYSTATE_UP, function() note("up") end)
        bindKey(SDLK_a, KEYSTATE_BOTH, function() note("both") end)
        bindKey(SDLK_a, KEYSTATE_DOWN, function() note("held") end, true)
        bindKey(SDLK_a, 7, function() note("never") end, true)
    )"));
    struct tCase
    {
        bool m_bDown;
        int32_t m_iRepeat;
        const char* m_szNotes;
    };
    // A first press (repeat 0) runs down, both and held in bind order; a release runs up and both.
    // A repeated press (1 or 30) runs only the bind made with the repeat flag. A release with a
    // repeat count runs nothing, because that bind is down-only.
    const tCase cases[] = {
        {true, 0, "down both held"}, {false, 0, "up both"}, {true, 1, "held"}, {true, 30, "held"}, {false, 2, ""},
    };
    for (const tCase& test : cases)
        EXPECT_EQ(Press('a', test.m_bDown, test.m_iRepeat), test.m_szNotes) << test.m_bDown << " " << test.m_iRepeat;
    // No bind exists for 'b', so nothing runs.
    EXPECT_EQ(Press('b', true), "");
}

TEST_F(KeyBindsTest, TheEventCarriesTheKeyAndTheClientFollowsIt)
{
    ASSERT_TRUE(Run(m_pA, R"(
        bindKey(SDLK_RETURN, KEYSTATE_BOTH, function(event, ...)
            note(string.format("%d %d %d %d %s %d", event.keyCode, event.scanCode, event.mod, event["repeat"],
                tostring(event.down), select("#", ...)))
            note(tostring(event:isDefaultPrevented()))
            event:preventDefault()
            note(tostring(event:isDefaultPrevented()))
            kept = event
        end, true)
    )"));
    // The braces fill scan code 40, key code 13 and modifiers 0x41, as the expected "13 40 65"
    // shows, with 0x41 printed as 65.
    tKeySym keySym{40, 13, 0x41};
    m_Binds.Trigger(nullptr, keySym, 2, true);
    EXPECT_EQ(TakeNotes(), "13 40 65 2 true 1 false true");
    // The properties are read-only, and the event outlives the press for a script that keeps it.
    EXPECT_FALSE(Run(m_pA, "kept.keyCode = 1"));
    ASSERT_TRUE(Run(m_pA, "note(tostring(kept.down))"));
    EXPECT_EQ(TakeNotes(), "true");
}

TEST_F(KeyBindsTest, BindsMayUnbindDuringTheWalkAndResourcesRemoveOnlyTheirOwn)
{
    ASSERT_TRUE(Run(m_pA, R"(
        bindKey(SDLK_x, KEYSTATE_DOWN, function()
            note("a1")
            removed = unbindKey(SDLK_x)
            bindKey(SDLK_x, KEYSTATE_DOWN, function() note("a3") end)
        end)
        bindKey(SDLK_x, KEYSTATE_DOWN, function() note("a2") end)
        bindKey(SDLK_y, KEYSTATE_DOWN, function() note("ay") end)
    )"));
    ASSERT_TRUE(Run(m_pB, "bindKey(SDLK_x, KEYSTATE_DOWN, function() note('b1') end)"));
    // The first handler unbinds both of a's x binds and adds a3 during the walk. So a2 no longer
    // runs, a3 is not reached in this walk, and b1 still runs.
    EXPECT_EQ(Press('x', true), "a1 b1");
    EXPECT_EQ(Global(m_pA, "removed"), "true");
    // a3 now sits after b1, so it runs second; the three binds left are a3, ay and b1.
    EXPECT_EQ(Press('x', true), "b1 a3");
    EXPECT_EQ(m_Binds.GetCount(), 3u);

    // unbindKey only looks at b's own binds, so y (bound by a) gives false and a's bind stays;
    // unbindAllKeys drops just b1.
    ASSERT_TRUE(Run(m_pB, "none = unbindKey(SDLK_y) unbindAllKeys()"));
    EXPECT_EQ(Global(m_pB, "none"), "false");
    EXPECT_EQ(Press('x', true), "a3");
    EXPECT_EQ(Press('y', true), "ay");

    // The resource stops.
    m_Binds.RemoveHandlers(m_pResourceA);
    // RemoveHandlers drops a3 and ay, the last two binds, which were both a's.
    EXPECT_EQ(m_Binds.GetCount(), 0u);
    EXPECT_EQ(Press('x', true), "");
}

TEST_F(KeyBindsTest, KeyPacketsRunTheBindsAndShortOnesAreIgnored)
{
    ASSERT_TRUE(Run(m_pA, R"(
        bindKey(SDLK_F1, KEYSTATE_UP, function(event) note(event.scanCode .. " " .. event.mod) end)
    )"));
    // Only the packet's length and outcome are tested here: the full packet must reach the F1 UP
    // handler once, leaving the note "58 1".
    const uint8_t packet[] = {0x02, 58, 0, 0, 0, 0x3A, 0, 0, 0x40, 0x01, 0x00, 0, 0, 0, 0};
    // The first stream is one byte short and must be dropped without running the bind, so only the
    // full-size stream adds a note.
    for (size_t uiSize : {sizeof(packet) - 1, sizeof(packet)})
    {
        Strong<CMemoryStream> pStream(new CMemoryStream(packet, uiSize));
        m_Binds.HandlePacket(nullptr, pStream);
    }
    EXPECT_EQ(TakeNotes(), "58 1");
}
