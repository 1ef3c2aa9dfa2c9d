/*
 * Tests DefineKeys, which fills a CDefineHandlers table with the SDL scancode and key-code
 * constants for scripts. The checks cover counts and uniqueness, sample values, and the rule
 * linking each non-character key code to its scancode. A last test checks that CResourceMgr makes
 * the constants reachable through CScripting.
 */
#include "Scripting/KeyDefines.h"
#include "Engine/DefineHandlers.h"
#include "Engine/Scripting.h"
#include "Scripting/ResourceMgr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>

using namespace Orvane3D;

namespace
{
constexpr const char* SCANCODE_PREFIX = "SDL_SCANCODE_";
constexpr const char* KEYCODE_PREFIX = "SDLK_";
// Key codes for keys without a character carry this bit on top of their scancode.
constexpr uint32_t SCANCODE_KEY_BIT = 0x40000000u;

bool HasPrefix(const std::string& strName, const char* szPrefix)
{
    return strName.starts_with(szPrefix);
}

class KeyDefinesTest : public ::testing::Test
{
protected:
    // Every test starts from a freshly filled table.
    KeyDefinesTest() { DefineKeys(m_Handlers); }

    size_t CountPrefixed(const char* szPrefix) const
    {
        size_t uiCount = 0;
        for (const CDefineHandlers::SDefine& define : m_Handlers.GetDefines())
            uiCount += HasPrefix(define.strName, szPrefix) ? 1 : 0;
        return uiCount;
    }

    CDefineHandlers m_Handlers;
};
} // namespace

TEST_F(KeyDefinesTest, DefinesEveryScancodeAndKeyCodeOnceAsUnsigned)
{
    EXPECT_EQ(CountPrefixed(SCANCODE_PREFIX), 243u);
    EXPECT_EQ(CountPrefixed(KEYCODE_PREFIX), 236u);
    // The 243 and 236 prefixed names leave exactly one more define, SDL_NUM_SCANCODES, which
    // carries neither prefix.
    EXPECT_EQ(m_Handlers.GetCount(), 243u + 236u + 1u);
    std::set<std::string> names;
    for (const CDefineHandlers::SDefine& define : m_Handlers.GetDefines())
    {
        // insert().second is false for a repeated name, so each duplicate fails and reports its
        // name.
        EXPECT_TRUE(names.insert(define.strName).second) << define.strName;
        EXPECT_TRUE(define.bUnsigned) << define.strName;
    }
}

TEST_F(KeyDefinesTest, ValuesMatchTheClientKeyTables)
{
    static constexpr std::pair<const char*, uint32_t> cases[] = {
        {"SDL_SCANCODE_UNKNOWN", 0},
        {"SDL_SCANCODE_A", 4},
        {"SDL_SCANCODE_Z", 29},
        {"SDL_SCANCODE_1", 30},
        {"SDL_SCANCODE_0", 39},
        {"SDL_SCANCODE_ESCAPE", 41},
        {"SDL_SCANCODE_CAPSLOCK", 57},
        {"SDL_SCANCODE_F12", 69},
        {"SDL_SCANCODE_KP_PERIOD", 99},
        {"SDL_SCANCODE_POWER", 102},
        {"SDL_SCANCODE_F24", 115},
        {"SDL_SCANCODE_VOLUMEDOWN", 129},
        {"SDL_SCANCODE_KP_COMMA", 133},
        {"SDL_SCANCODE_KP_EQUALSAS400", 134},
        {"SDL_SCANCODE_INTERNATIONAL1", 135},
        {"SDL_SCANCODE_LANG9", 152},
        {"SDL_SCANCODE_EXSEL", 164},
        {"SDL_SCANCODE_KP_00", 176},
        {"SDL_SCANCODE_KP_HEXADECIMAL", 221},
        {"SDL_SCANCODE_LCTRL", 224},
        {"SDL_SCANCODE_RGUI", 231},
        {"SDL_SCANCODE_MODE", 257},
        {"SDL_SCANCODE_AC_BOOKMARKS", 274},
        {"SDL_SCANCODE_SLEEP", 282},
        {"SDL_SCANCODE_APP1", 283},
        {"SDL_SCANCODE_AUDIOFASTFORWARD", 286},
        {"SDL_NUM_SCANCODES", 512},
        {"SDLK_UNKNOWN", 0},
        {"SDLK_RETURN", '\r'},
        {"SDLK_ESCAPE", 27},
        {"SDLK_BACKSPACE", 8},
        {"SDLK_SPACE", 32},
        {"SDLK_QUOTE", '\''},
        {"SDLK_BACKSLASH", '\\'},
        {"SDLK_BACKQUOTE", '`'},
        {"SDLK_0", '0'},
        {"SDLK_a", 97},
        {"SDLK_z", 122},
        {"SDLK_DELETE", 127},
        {"SDLK_CAPSLOCK", 0x40000039u},
        {"SDLK_F1", 0x4000003Au},
        {"SDLK_KP_ENTER", 0x40000058u},
        {"SDLK_KP_EQUALSAS400", 0x40000086u},
        {"SDLK_RGUI", 0x400000E7u},
        {"SDLK_MODE", 0x40000101u},
        {"SDLK_SLEEP", 0x4000011Au},
    };
    // Each name must exist before its value is compared; ASSERT stops the test at the first
    // missing one.
    for (const auto& [szName, uiValue] : cases)
    {
        const CDefineHandlers::SDefine* pDefine = m_Handlers.Find(szName);
        ASSERT_NE(pDefine, nullptr) << szName;
        EXPECT_EQ(pDefine->uiValue, uiValue) << szName;
    }
    // Names that must not exist, including a scancode name with a lower-case letter.
    for (const char* szMissing : {"SDLK_NONUSBACKSLASH", "SDLK_LANG1", "SDLK_APP1", "SDL_SCANCODE_a"})
        EXPECT_EQ(m_Handlers.Find(szMissing), nullptr) << szMissing;
}

// A key code without a character is its scancode with the key bit set; a slip in either table shows up here.
TEST_F(KeyDefinesTest, ScancodeKeysAgreeWithTheirScancodes)
{
    const std::string strScancodePrefix = SCANCODE_PREFIX;
    std::set<uint32_t> scancodes;
    for (const CDefineHandlers::SDefine& define : m_Handlers.GetDefines())
    {
        if (HasPrefix(define.strName, SCANCODE_PREFIX))
        {
            // Every scancode lies below SDL_NUM_SCANCODES (512), and no two scancodes share a
            // value.
            EXPECT_LT(define.uiValue, m_Handlers.Find("SDL_NUM_SCANCODES")->uiValue) << define.strName;
            EXPECT_TRUE(scancodes.insert(define.uiValue).second) << define.strName;
            continue;
        }
        if (!HasPrefix(define.strName, KEYCODE_PREFIX))
            continue;
        if ((define.uiValue & SCANCODE_KEY_BIT) == 0)
        {
            // Character key codes stay in the 7-bit range, for example SDLK_DELETE at 127.
            EXPECT_LT(define.uiValue, 128u) << define.strName;
            continue;
        }
        // Swaps the SDLK_ prefix for SDL_SCANCODE_. For example, SDLK_CAPSLOCK looks up
        // SDL_SCANCODE_CAPSLOCK (57, 0x39) and must equal 0x39 | 0x40000000 = 0x40000039.
        const std::string strScancode = strScancodePrefix + define.strName.substr(std::string(KEYCODE_PREFIX).size());
        const CDefineHandlers::SDefine* pScancode = m_Handlers.Find(strScancode);
        // A non-character key code without a scancode of the same name fails here.
        ASSERT_NE(pScancode, nullptr) << define.strName;
        EXPECT_EQ(define.uiValue, pScancode->uiValue | SCANCODE_KEY_BIT) << define.strName;
    }
}

TEST(KeyDefinesResourceMgrTest, TheManagerGivesScriptsTheKeyConstants)
{
    CScripting scripting;
    // Constructing the manager is all the test does before looking up the constants in the
    // scripting object's define table.
    CResourceMgr mgr(&scripting, nullptr);
    const CDefineHandlers::SDefine* pDefine = scripting.GetDefineHandlers().Find("SDLK_SLEEP");
    ASSERT_NE(pDefine, nullptr);
    // SDLK_SLEEP is SDL_SCANCODE_SLEEP (282, 0x11A) with the key bit set.
    EXPECT_EQ(pDefine->uiValue, 0x4000011Au);
    EXPECT_NE(scripting.GetDefineHandlers().Find("SDL_SCANCODE_AUDIOFASTFORWARD"), nullptr);
}
