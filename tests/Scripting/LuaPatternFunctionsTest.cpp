// The sandbox's own string and table functions against the standard library's, on the same calls, and their stops
// when the budget runs out.
#include "LuaScripting/ILuaScriptBudget.h"
#include "LuaScripting/LuaStringFunctions.h"
#include "LuaScripting/LuaTableFunctions.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

using namespace Orvane3D;

namespace
{
// Budget that allows a set number of checks. IsOverBudget counts each call and returns true once
// the count passes m_iAllowedChecks. With 3 allowed, calls 1 to 3 return false and the fourth
// returns true.
class CountingBudget : public ILuaScriptBudget
{
public:
    bool IsOverBudget() override { return ++m_iChecks > m_iAllowedChecks; }
    void RaiseAbort(lua_State* pState) override
    {
        ++m_iAborts;
        // luaL_error does not return. The error unwinds the running library call and surfaces as a
        // failed chunk, which Run reports with its message.
        luaL_error(pState, "script took too long");
    }

    int m_iChecks = 0;
    // Large enough by default that the comparison cases are expected to finish with no abort.
    int m_iAllowedChecks = 1 << 30;
    int m_iAborts = 0;
};

// Runs each case through both sets of functions and lists the ones whose results or errors differ.
constexpr const char* COMPARE_CHUNK = R"lua(
local standard, bounded, cases = ...
local function describe(value)
    if type(value) ~= "table" then
        return type(value) .. ":" .. tostring(value)
    end
    local keys = {}
    for k in pairs(value) do keys[#keys + 1] = k end
    table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
    local parts = {}
    for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. "=" .. describe(value[k]) end
    return "{" .. table.concat(parts, ",") .. "}"
end
local function outcome(library, case)
    -- Tables among the arguments are copied, so that both runs see the same input.
    local args = {}
    for i = 2, case.n do
        local a = case[i]
        if type(a) == "table" then
            local copy = {}
            for k, v in pairs(a) do copy[k] = v end
            a = copy
        end
        args[i - 1] = a
    end
    local results = table.pack(pcall(library[case[1]], table.unpack(args, 1, case.n - 1)))
    if case[1] == "gmatch" and results[1] then
        local iterator, collected = results[2], {}
        local ok, err = pcall(function()
            for _ = 1, 100 do
                local captures = table.pack(iterator())
                if captures[1] == nil then break end
                collected[#collected + 1] = describe(captures)
            end
        end)
        return table.concat(collected, ";") .. (ok and "" or ("error:" .. tostring(err)))
    end
    local parts = {}
    for i = 1, results.n do parts[i] = describe(results[i]) end
    -- Argument errors name the function as the caller found it, which differs between the two tables.
    if not results[1] then parts[2] = parts[2]:gsub("to '[^']*'", "to '?'") end
    -- Moves and sorts answer in their table arguments.
    for i = 1, case.n - 1 do
        if type(args[i]) == "table" then parts[#parts + 1] = "arg" .. i .. describe(args[i]) end
    end
    return table.concat(parts, " ")
end
local differences = {}
for index, case in ipairs(cases) do
    local expected, actual = outcome(standard, case), outcome(bounded, case)
    if expected ~= actual then
        differences[#differences + 1] = ("#%d %s: standard %s, bounded %s"):format(index, case[1], expected, actual)
    end
end
return table.concat(differences, "\n")
)lua";

// Each case: the function's name, then its arguments; n counts both (arguments may be nil).
constexpr const char* CASES = R"lua(
local function c(...) return table.pack(...) end
local long = ("a"):rep(300)
local captures33 = ("(a)"):rep(33)
local numbers = {}
for i = 1, 3000 do numbers[i] = i end
return {
    -- plain and pattern find, positions, anchors, init
    c("find", "hello world", "o w"), c("find", "hello", "l+"), c("find", "hello", "^h"), c("find", "hello", "^e"),
    c("find", "hello", "o$"), c("find", "hel$lo", "l$l"), c("find", "hello", "(l)(l)"), c("find", "hello", "()ll()"),
    c("find", "hello", "", 10), c("find", "hello", "", 6), c("find", "hello", "", 5), c("find", "hello", "l", -2),
    c("find", "hello", "l", -100), c("find", "hello", "l", 0), c("find", "a.b", ".", 1, true),
    c("find", "[a]", "[", 1, true), c("find", "abc", "", 1, true), c("find", "abc", "c", 4, true),
    c("find", "abab", "ab", 2), c("find", "a+b", "+", 1, true), c("find", "aaa", "b", 1, false),
    c("find", "", ""), c("find", "", "^$"), c("find", "abc", "^abc$"), c("find", "x^y", "x^"),
    -- classes, sets, quantifiers
    c("find", "THE (quick) fox", "%((%a+)%)"), c("find", "f(a(b)c)d", "%b()"), c("find", "(((", "%b()"),
    c("find", "THE (quick) fox", "%f[%a]%a+"), c("find", "hello", "%f[%l]"), c("find", "hello", "%f[%z]"),
    c("find", "hello", "%f[^%l]"), c("find", "key = value", "(%w+)%s*=%s*(%w+)"), c("find", "abc", "[a-b]+"),
    c("find", "a]b", "[]]"), c("find", "a]b", "[^]]+"), c("find", "a^b", "[%^]"), c("find", "a-b", "[a-]+"),
    c("find", "a-b", "[-a]+"), c("find", "x1", "[^%a]"), c("find", "  x", "%s*()"), c("find", "abcabc", "(abc)%1"),
    c("find", "aaa", "a-b"), c("find", "aaab", "a-b"), c("find", "abc", "a?b?c?d?"), c("find", "hello", ".-l"),
    c("find", "a\0b", "%z"), c("find", "a\0b", "[\0]"), c("find", "a\0b", "a%zb"), c("find", "x\0y", "\0"),
    c("find", "AbC12_!", "%u%l%u%d+%p"), c("find", "\t\n x", "%S"), c("find", "ff0A", "^%x+$"), c("find", "\1a", "%c"),
    c("find", "é", "[\128-\255]+"), c("find", "ab", "%W"), c("find", "a.b", "%."), c("find", "a%b", "%%"),
    c("find", "zzz", "[%a%d]+"), c("find", "x-y", "[%-]"), c("find", "q", "[%]]"), c("find", "a", "[a-]"),
    c("find", "abcd", "[b-c]*()"), c("find", "aab", "(a*(.)%w(%s*))"), c("find", "x", "(x)()"),
    c("find", "abab", "(ab)-%1"), c("find", "hello", "(h)(e)(l)(l)(o)"), c("find", long, "a*b"),
    c("find", "abba", "(()b*)"), c("find", "a", "%A"), c("find", "[x]", "%[(.)%]"),
    -- malformed patterns and capture misuse
    c("find", "a", "%"), c("find", "a", "[a"), c("find", "a", "[a%"), c("find", "a", "[]"), c("find", "a", "[^]"),
    c("find", "a", "%f"), c("find", "a", "%fa"), c("find", "a", "%b"), c("find", "a", "%ba"), c("find", "a", "(a"),
    c("find", "a", "a)"), c("find", "a", "%1"), c("find", "aa", "(a)%2"), c("find", "a", "(()"),
    c("find", "a", "%0"), c("find", "a", "(a%1)"), c("find", ("a"):rep(33), captures33),
    c("find", ("a"):rep(32), ("(a)"):rep(32)), c("find", long, ("a?"):rep(300)), c("find", long, ("a?"):rep(150)),
    c("find", long, ("(a)"):rep(10) .. ("a?"):rep(250)), c("find", "a", "[%"), c("find", "a", "[a-%"),
    c("find", 12345, 3), c("find", "a", {}), c("find", nil, "a"), c("find", "abc", "b", 1.5), c("find", "abc", "b", "2"),
    -- match
    c("match", "hello", "(h)(e)"), c("match", "2024-01-02", "(%d+)-(%d+)-(%d+)"), c("match", "abc", "()", 4),
    c("match", "abc", "a", 5), c("match", "hello", "l+"), c("match", "hello", "^(h?)"), c("match", "  trim  ", "^%s*(.-)%s*$"),
    c("match", "abc", "(a)(b)()"), c("match", "a", "(a"), c("match", "abc", ".", -1), c("match", "x=1", "(%w)=()(%d)"),
    c("match", "a", "()"), c("match", "", ".*"), c("match", "a,b,,c", "([^,]*),"),
    -- gmatch (a leading '^' matches itself here)
    c("gmatch", "hello world from lua", "%a+"), c("gmatch", "k=v, a=b", "(%w+)=(%w+)"), c("gmatch", "abc", ""),
    c("gmatch", "abc", "^a"), c("gmatch", "^a^a", "^a"), c("gmatch", "aaa", "a*"), c("gmatch", "abc", "()"),
    c("gmatch", "a", "%"), c("gmatch", "a,b,,c", "([^,]*)"), c("gmatch", "one two", "%a*"), c("gmatch", "x", "(x"),
    c("gmatch", 123, "%d"), c("gmatch", "ab", "a-"),
    -- gsub with each kind of replacement
    c("gsub", "hello world", "o", "0"), c("gsub", "hello", "", "-"), c("gsub", "hello world", "(%w+)", "<%1>"),
    c("gsub", "hello", "l", "%0%0"), c("gsub", "hello", "l", "%%"), c("gsub", "hello", "l", "%"),
    c("gsub", "hello", "l", "%2"), c("gsub", "hello", "l", "%1"), c("gsub", "hello", "l", "%x"),
    c("gsub", "hello world", "%w+", {hello = "HI"}), c("gsub", "hello world", "%w+", {hello = 42, world = false}),
    c("gsub", "hello world", "%w+", string.upper), c("gsub", "hello world", "%w+", function() return false end),
    c("gsub", "hello world", "%w+", function() return {} end), c("gsub", "a b", "%w", function() return 1.5 end),
    c("gsub", "hello world", "(%w+) (%w+)", function(a, b) return b .. a end), c("gsub", "abc", "%w", "x", 2),
    c("gsub", "abc", "%w", "x", 0), c("gsub", "abc", "%w", "x", -1), c("gsub", "abc", "%w", "x", 1.5),
    c("gsub", "abc", "^a", "x"), c("gsub", "abc", "^", "x"), c("gsub", "abc", "$", "x"), c("gsub", "abc", "b*", "-"),
    c("gsub", "hello", "(l)(l)", "%2%1"), c("gsub", "x", "x", 5), c("gsub", "abc", "()", "%1"),
    c("gsub", "abc", "a", true), c("gsub", "abc", "a"), c("gsub", "abc", "(", "x"), c("gsub", "", "", "e"),
    c("gsub", "abc", ".", {a = 1, b = true}), c("gsub", "abc", "(b)", {b = "B"}), c("gsub", "a.b", "%.", "%%"),
    c("gsub", "hello", "()l", function(p) return p end), c("gsub", "aaa", "a-", "x"), c("gsub", "ab", "^a*", "-"),
    -- rep
    c("rep", "ab", 3), c("rep", "ab", 3, ","), c("rep", "", 5), c("rep", "x", 0), c("rep", "x", -1),
    c("rep", "x", 1, ","), c("rep", "", 3, ","), c("rep", "ab", math.maxinteger), c("rep", "", 1000, ""),
    c("rep", "x", 2.5), c("rep", 12, 2), c("rep", "a", 1000, "bc"), c("rep", "abc", 7, "-"),
    -- table functions
    c("concat", {1, 2, 3}, ","), c("concat", {}, ","), c("concat", {"a", "b"}, ", ", 2), c("concat", {"a", {}}),
    c("concat", {1, 2, 3}, "", 2, 3), c("concat", {1, 2}, "", 3, 2), c("concat", "x"), c("concat", {1, 2, 3}, nil, 1, 5),
    c("concat", numbers, "+"), c("concat", {1, 2.5, "x"}), c("concat", {1, 2}, {}),
    c("move", {1, 2, 3}, 1, 3, 2), c("move", {1, 2, 3}, 2, 3, 1), c("move", {1, 2, 3}, 1, 3, 1, {}),
    c("move", numbers, 1, 3000, 2), c("move", numbers, 2, 3000, 1), c("move", numbers, 1, 2500, 400),
    c("move", numbers, 1, 3000, 1, {}), c("move", numbers, 10, 2999, 5, {"x"}), c("move", {}, 1, math.maxinteger, 2),
    c("move", {}, -1, math.maxinteger, 1), c("move", {}, 5, 1, 1), c("move", "x", 1, 2000, 1), c("move", {}, 1, 2000, 1, 5),
    c("sort", {3, 1, 2}), c("sort", {"b", "c", "a"}, function(a, b) return a > b end), c("sort", {1, "x"}),
    c("sort", {}), c("sort", "x"), c("sort", {2, 1}, 3), c("sort", {{}, {}}), c("sort", {5, 3, 4, 1, 2}, nil),
}
)lua";

// Fixture holding a state in which the global "bounded" is a merged copy of string and table with
// the budgeted replacements installed.
class LuaPatternFunctionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fresh state for each test, so a budget abort or left-over globals in one test cannot
        // affect the next.
        m_pState = luaL_newstate();
        luaL_openlibs(m_pState);
        // The bounded set: copies of the libraries with the replacements in place.
        lua_newtable(m_pState);
        for (const char* szLibrary : {"string", "table"})
        {
            lua_getglobal(m_pState, szLibrary);
            // A nil key starts lua_next over the library table just pushed.
            lua_pushnil(m_pState);
            // lua_next leaves key and value on the stack. The key is copied and moved under the
            // value, so lua_rawset at -5 (the new table, below library, key, key copy and value)
            // consumes the copy and the value. That leaves the original key for the next lua_next.
            while (lua_next(m_pState, -2) != 0)
            {
                lua_pushvalue(m_pState, -2);
                lua_insert(m_pState, -2);
                lua_rawset(m_pState, -5);
            }
            // Pops the library table, leaving the new table on top for the next library and for
            // Install.
            lua_pop(m_pState, 1);
        }
        // Install replaces entries of the table at -1 with the budget-checking versions; functions
        // it does not replace remain the standard ones copied above.
        LuaStringFunctions::Install(m_pState, -1, &m_Budget);
        LuaTableFunctions::Install(m_pState, -1, &m_Budget);
        // Pops the table into the global "bounded", leaving the stack as it was before SetUp
        // began.
        lua_setglobal(m_pState, "bounded");
    }
    // Closing the state frees every object the tests created, including the bounded table.
    void TearDown() override { lua_close(m_pState); }

    // Runs the chunk; its one result as a string, or "error: ..." when it fails.
    std::string Run(const char* szChunk)
    {
        // On failure, luaL_dostring leaves the error message on top; on success, it leaves every
        // returned value.
        if (luaL_dostring(m_pState, szChunk) != LUA_OK)
        {
            // The message is copied before popping, since the pointer from lua_tostring belongs to
            // the value on the stack.
            std::string strError = std::string("error: ") + lua_tostring(m_pState, -1);
            lua_pop(m_pState, 1);
            return strError;
        }
        // Only the last returned value is read. lua_isstring also accepts numbers, which are
        // converted (a length of 18 becomes "18"), while booleans, nil and tables give an empty
        // string.
        std::string strResult = lua_isstring(m_pState, -1) ? lua_tostring(m_pState, -1) : "";
        // Clears all results so the stack is empty for the next Run.
        lua_settop(m_pState, 0);
        return strResult;
    }

    lua_State* m_pState = nullptr;
    CountingBudget m_Budget;
};

TEST_F(LuaPatternFunctionsTest, AgreeWithStandardFunctions)
{
    // standard = a merged copy of string and table as the library has them.
    std::string strDriver = std::string("local standard = {}\n"
                                        "for _, lib in ipairs({string, table}) do\n"
                                        "  for k, v in pairs(lib) do standard[k] = v end\n"
                                        "end\n"
                                        "local cases = (function()\n") +
                            CASES + "\nend)()\nreturn (load(" + "...))(standard, bounded, cases)";
    // The compare chunk is pushed first and the driver is loaded on top of it. lua_insert(-2) then
    // moves the driver beneath the chunk, so the chunk text becomes the driver's single vararg,
    // which the driver passes to load and calls with standard, bounded and cases.
    lua_pushstring(m_pState, COMPARE_CHUNK);
    // If the driver fails to compile, its error message is on top and is streamed into the
    // failure.
    ASSERT_EQ(luaL_loadstring(m_pState, strDriver.c_str()), LUA_OK) << lua_tostring(m_pState, -1);
    lua_insert(m_pState, -2);
    // One result is kept: the newline-joined list of cases that differ.
    ASSERT_EQ(lua_pcall(m_pState, 1, 1, 0), LUA_OK) << lua_tostring(m_pState, -1);
    // An empty list means every case gave the same results, errors and table arguments in both
    // sets.
    EXPECT_STREQ(lua_tostring(m_pState, -1), "");
    // No case may reach the default budget.
    EXPECT_EQ(m_Budget.m_iAborts, 0);
}

TEST_F(LuaPatternFunctionsTest, BacktrackingFinishesWithinBudgetAndStopsPastIt)
{
    // Thirty 'a*' against forty 'a' and no 'c': far too many paths to try them all.
    const char* szHostile = "return bounded.find(('a'):rep(40), ('a*'):rep(30) .. 'c')";
    // Three checks are allowed, so the fourth trips the budget and the find is expected to be
    // aborted.
    m_Budget.m_iAllowedChecks = 3;
    // The abort's message reaches Run through the error path, prefixed with "error: ".
    EXPECT_NE(Run(szHostile).find("script took too long"), std::string::npos);
    EXPECT_EQ(m_Budget.m_iAborts, 1);
    // A smaller case of the same shape still finishes, with the standard answer.
    m_Budget.m_iAllowedChecks = 1 << 30;
    EXPECT_EQ(Run("return tostring(bounded.find(('a'):rep(12), ('a*'):rep(6) .. 'c')) == "
                  "tostring(string.find(('a'):rep(12), ('a*'):rep(6) .. 'c'))"),
              "");
    // With no 'c' in the subject, the bounded find returns nil, whose tostring is "nil".
    EXPECT_EQ(Run("return tostring(bounded.find(('a'):rep(12), ('a*'):rep(6) .. 'c'))"), "nil");
}

TEST_F(LuaPatternFunctionsTest, LongLibraryWorkStopsPastBudget)
{
    struct SCase
    {
        const char* m_szName;
        const char* m_szChunk;
    };
    // Each case drives a different loop long enough to need more than two checks. They cover
    // backtracking in gsub and gmatch, a %b scan over 100000 open brackets with no close, a move
    // or concat whose end index is huge, and a sort of 5000 numbers in reverse order.
    const SCase cases[] = {
        {"gsub callback-free", "return bounded.gsub(('a'):rep(40), ('a*'):rep(30) .. 'c', 'x')"},
        {"gmatch", "for _ in bounded.gmatch(('a'):rep(40), ('a*'):rep(30) .. 'c') do end"},
        {"match %b", "return bounded.match(('('):rep(100000), '%b()')"},
        {"move without end", "return bounded.move({}, 1, 1e15, 2)"},
        {"concat through a C __index",
         "return bounded.concat(setmetatable({}, {__index = function() return 'x' end}), '', 1, 1e12)"},
        {"sort", "local t = {} for i = 1, 5000 do t[i] = -i end bounded.sort(t)"},
    };
    for (const SCase& test : cases)
    {
        // Counters are reset for each case, so each one gets the same allowance of two checks and
        // its own abort count.
        m_Budget.m_iChecks = 0;
        m_Budget.m_iAllowedChecks = 2;
        m_Budget.m_iAborts = 0;
        // Every chunk runs in the same state; only the budget counters change between cases.
        std::string strResult = Run(test.m_szChunk);
        EXPECT_NE(strResult.find("script took too long"), std::string::npos) << test.m_szName << ": " << strResult;
        // Each case expects RaiseAbort exactly once, so the first raised error must end the whole
        // call.
        EXPECT_EQ(m_Budget.m_iAborts, 1) << test.m_szName;
    }
}

TEST_F(LuaPatternFunctionsTest, EmptyRepetitionsCostNothing)
{
    // No checks are allowed at all, so either rep would abort if it asked the budget. Getting "ok"
    // shows that repeating an empty string with an empty separator finishes without an abort, even
    // for math.maxinteger.
    m_Budget.m_iAllowedChecks = 0;
    EXPECT_EQ(Run("return bounded.rep('', 1e15) .. bounded.rep('', math.maxinteger, '') .. 'ok'"), "ok");
    // Five copies of "ab" are 10 characters and four "--" separators add 8, giving 18. This short
    // rep also completes under a zero allowance.
    EXPECT_EQ(Run("return #bounded.rep('ab', 5, '--')"), "18");
}

} // namespace
