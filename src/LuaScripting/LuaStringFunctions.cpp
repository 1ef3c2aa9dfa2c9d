/*
 * Replaces Lua's string find, match, gmatch, gsub and rep with versions whose pattern work runs
 * through CLuaPatternMatcher, which polls a script budget and can stop a long match. Install binds
 * each function as a C closure whose first upvalue is the budget pointer. Each pattern call builds
 * a matcher over the subject and pattern, hooks the budget in, calls MatchAt at successive start
 * positions and checks the matcher's status after every try. A matcher error becomes a Lua error
 * and an abort goes to the budget's RaiseAbort. PushCapture and PushCaptures share the rules for
 * whole-match and position captures across all four pattern functions, while rep checks the result
 * size and fills one reserved buffer.
 */
#include "LuaScripting/LuaStringFunctions.h"

#include "LuaScripting/ILuaScriptBudget.h"
#include "LuaScripting/LuaPatternMatcher.h"

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>

// Every function here may leave through a Lua error (a long jump): nothing on their frames has a destructor.
namespace Orvane3D
{

namespace
{
// Reads the budget pointer that Install stores as upvalue 1 of every closure here; gmatch's
// iterator keeps it in the same slot.
ILuaScriptBudget* Budget(lua_State* pState)
{
    return static_cast<ILuaScriptBudget*>(lua_touserdata(pState, lua_upvalueindex(1)));
}

// The callback the matcher polls during long matches; pUser is the budget handed over in
// PrepareMatcher.
bool IsOverBudget(void* pUser)
{
    return static_cast<ILuaScriptBudget*>(pUser)->IsOverBudget();
}

void PrepareMatcher(lua_State* pState, CLuaPatternMatcher& matcher)
{
    matcher.SetBudget(&IsOverBudget, Budget(pState));
}

// Raises the matcher's error or the abort, if there is one.
void CheckMatcher(lua_State* pState, const CLuaPatternMatcher& matcher)
{
    // The message goes through "%s" so that a '%' inside it is not read as a format directive.
    if (matcher.GetStatus() == CLuaPatternMatcher::EStatus::Error)
        luaL_error(pState, "%s", matcher.GetError());
    else if (matcher.GetStatus() == CLuaPatternMatcher::EStatus::Aborted)
        Budget(pState)->RaiseAbort(pState);
}

// Negative positions count from the end; one before the start is 0.
lua_Integer RelativePosition(lua_Integer iPosition, size_t uiLength)
{
    // With a length of 5: -1 gives 5, -5 gives 1 and -6 gives 0.
    if (iPosition >= 0)
        return iPosition;
    // Negating in unsigned arithmetic yields the magnitude without overflow, even for the smallest
    // lua_Integer.
    if (0u - static_cast<size_t>(iPosition) > uiLength)
        return 0;
    return static_cast<lua_Integer>(uiLength) + iPosition + 1;
}

// Capture i of the match from pStart to pEnd; with no captures, capture 0 is the whole match.
void PushCapture(lua_State* pState, const CLuaPatternMatcher& matcher, int iIndex, const char* pStart, const char* pEnd)
{
    // An index past the captures is accepted only as 0, the whole match; the message adds one
    // because "%1" in a script arrives here as index 0.
    if (iIndex >= matcher.GetCaptureCount())
    {
        if (iIndex != 0)
            luaL_error(pState, "invalid capture index %%%d", iIndex + 1);
        lua_pushlstring(pState, pStart, static_cast<size_t>(pEnd - pStart));
        return;
    }
    const CLuaPatternMatcher::SCapture& capture = matcher.GetCapture(iIndex);
    if (capture.m_iLength == CLuaPatternMatcher::CAPTURE_OPEN)
        luaL_error(pState, "unfinished capture");
    // A position capture yields a 1-based offset, so one taken before the third byte of the
    // subject gives 3.
    if (capture.m_iLength == CLuaPatternMatcher::CAPTURE_POSITION)
        lua_pushinteger(pState, capture.m_pStart - matcher.GetSubject() + 1);
    else
        lua_pushlstring(pState, capture.m_pStart, static_cast<size_t>(capture.m_iLength));
}

// All captures; the whole match when there are none and pStart is given.
int PushCaptures(lua_State* pState, const CLuaPatternMatcher& matcher, const char* pStart, const char* pEnd)
{
    // find passes null bounds, so a pattern without captures adds nothing after its two positions,
    // while match passes the bounds and gets the whole match.
    int iCount = matcher.GetCaptureCount() == 0 && pStart != nullptr ? 1 : matcher.GetCaptureCount();
    luaL_checkstack(pState, iCount, "too many captures");
    for (int i = 0; i < iCount; ++i)
        PushCapture(pState, matcher, i, pStart, pEnd);
    return iCount;
}

const char* FindPlain(const char* pText, size_t uiLength, const char* pWanted, size_t uiWanted)
{
    // An empty search string is found at the very start of the text.
    if (uiWanted == 0)
        return pText;
    if (uiWanted > uiLength)
        return nullptr;
    // pEnd is one past the last place a full match can begin: text of 5 bytes and a 2-byte string
    // give candidates at offsets 0 to 3, so memcmp never reads past the text.
    const char* pEnd = pText + uiLength - uiWanted + 1;
    for (const char* p = pText; (p = static_cast<const char*>(memchr(p, *pWanted, pEnd - p))) != nullptr; ++p)
    {
        if (memcmp(p + 1, pWanted + 1, uiWanted - 1) == 0)
            return p;
    }
    return nullptr;
}

int PushPlainFind(lua_State* pState, const char* pSubject, size_t uiLength, lua_Integer iInit, const char* pPattern,
                  size_t uiPatternLength)
{
    // The caller keeps iInit between 1 and length + 1, so the offset never passes the end of the
    // subject.
    size_t uiOffset = static_cast<size_t>(iInit - 1);
    const char* pFound = FindPlain(pSubject + uiOffset, uiLength - uiOffset, pPattern, uiPatternLength);
    if (pFound == nullptr)
    {
        lua_pushnil(pState);
        return 1;
    }
    lua_pushinteger(pState, pFound - pSubject + 1);
    // The end is inclusive: found at offset 2 with length 3 gives 3 and 5; an empty string found
    // at position 3 gives 3 and 2.
    lua_pushinteger(pState, static_cast<lua_Integer>(pFound - pSubject + uiPatternLength));
    return 2;
}

// find and match: the first match at or after init.
int FindOrMatch(lua_State* pState, bool bFind)
{
    size_t uiLength = 0;
    size_t uiPatternLength = 0;
    const char* pSubject = luaL_checklstring(pState, 1, &uiLength);
    const char* pPattern = luaL_checklstring(pState, 2, &uiPatternLength);
    // The start is clamped to at least 1; past length + 1 not even an empty match is possible, so
    // nil is returned at once.
    lua_Integer iInit = std::max<lua_Integer>(RelativePosition(luaL_optinteger(pState, 3, 1), uiLength), 1);
    if (iInit > static_cast<lua_Integer>(uiLength) + 1)
    {
        lua_pushnil(pState);
        return 1;
    }
    // A true fourth argument, or a pattern the matcher reports as plain, skips the matcher
    // entirely.
    if (bFind && (lua_toboolean(pState, 4) != 0 || CLuaPatternMatcher::IsPlain(pPattern, uiPatternLength)))
        return PushPlainFind(pState, pSubject, uiLength, iInit, pPattern, uiPatternLength);
    CLuaPatternMatcher matcher(pSubject, uiLength, pPattern, uiPatternLength);
    PrepareMatcher(pState, matcher);
    // The anchor is read before SkipAnchor consumes it; an anchored pattern is tried at the start
    // position only.
    bool bAnchored = matcher.IsAnchored();
    matcher.SkipAnchor();
    const char* pStart = pSubject + iInit - 1;
    do
    {
        const char* pEnd = matcher.MatchAt(pStart);
        CheckMatcher(pState, matcher);
        if (pEnd == nullptr)
            continue;
        if (!bFind)
            return PushCaptures(pState, matcher, pStart, pEnd);
        lua_pushinteger(pState, pStart - pSubject + 1);
        // pEnd is one past the match, so its offset is the inclusive 1-based end: "ll" in "hello"
        // gives 3 and 4.
        lua_pushinteger(pState, pEnd - pSubject);
        return PushCaptures(pState, matcher, nullptr, nullptr) + 2;
    } while (pStart++ < matcher.GetSubjectEnd() && !bAnchored);
    lua_pushnil(pState);
    return 1;
}

int LuaFind(lua_State* pState)
{
    return FindOrMatch(pState, true);
}

int LuaMatch(lua_State* pState)
{
    return FindOrMatch(pState, false);
}

// The iterator of gmatch. Upvalues: the budget, the subject, the pattern, where the next search starts and where
// the last match ended (-1 before the first), so that an empty match right after a match is skipped.
int LuaGMatchStep(lua_State* pState)
{
    size_t uiLength = 0;
    size_t uiPatternLength = 0;
    const char* pSubject = lua_tolstring(pState, lua_upvalueindex(2), &uiLength);
    const char* pPattern = lua_tolstring(pState, lua_upvalueindex(3), &uiPatternLength);
    lua_Integer iPosition = lua_tointeger(pState, lua_upvalueindex(4));
    lua_Integer iLastMatch = lua_tointeger(pState, lua_upvalueindex(5));
    CLuaPatternMatcher matcher(pSubject, uiLength, pPattern, uiPatternLength);
    PrepareMatcher(pState, matcher);
    // The end of the subject is included so that an empty match there is still found.
    for (const char* pStart = pSubject + iPosition; pStart <= matcher.GetSubjectEnd(); ++pStart)
    {
        const char* pEnd = matcher.MatchAt(pStart);
        CheckMatcher(pState, matcher);
        // For gmatch("ab", "a*") this yields "a", rejects the empty match at offset 1 because it
        // ends where "a" ended, then yields "" at offset 2.
        if (pEnd == nullptr || pEnd - pSubject == iLastMatch)
            continue;
        // Both upvalues get the match end: the next search starts there, and an empty match ending
        // there is rejected.
        lua_pushinteger(pState, pEnd - pSubject);
        lua_pushvalue(pState, -1);
        lua_replace(pState, lua_upvalueindex(4));
        lua_replace(pState, lua_upvalueindex(5));
        return PushCaptures(pState, matcher, pStart, pEnd);
    }
    // Returning no values ends the generic for loop.
    return 0;
}

int LuaGMatch(lua_State* pState)
{
    // The checks convert a number argument to a string in place, so the captured upvalues are
    // strings the iterator can read with lua_tolstring.
    luaL_checkstring(pState, 1);
    luaL_checkstring(pState, 2);
    lua_settop(pState, 2);
    lua_pushvalue(pState, lua_upvalueindex(1));
    // The stack becomes budget, subject, pattern, 0, -1, which are the iterator's upvalues 1 to 5
    // in order.
    lua_insert(pState, 1);
    lua_pushinteger(pState, 0);
    lua_pushinteger(pState, -1);
    lua_pushcclosure(pState, LuaGMatchStep, 5);
    return 1;
}

// A replacement string: "%0" to "%9" stand for captures, "%%" for a '%'.
void AddReplacementText(lua_State* pState, luaL_Buffer* pBuffer, const CLuaPatternMatcher& matcher, const char* pStart,
                        const char* pEnd)
{
    size_t uiLength = 0;
    const char* pText = lua_tolstring(pState, 3, &uiLength);
    for (size_t i = 0; i < uiLength; ++i)
    {
        if (pText[i] != '%')
        {
            luaL_addchar(pBuffer, pText[i]);
            continue;
        }
        ++i;
        // A '%' followed by anything but a digit is allowed only as "%%"; a '%' at the very end
        // raises the error.
        if (i == uiLength || isdigit(static_cast<unsigned char>(pText[i])) == 0)
        {
            if (i == uiLength || pText[i] != '%')
                luaL_error(pState, "invalid use of '%c' in replacement string", '%');
            luaL_addchar(pBuffer, '%');
        }
        else if (pText[i] == '0')
            luaL_addlstring(pBuffer, pStart, static_cast<size_t>(pEnd - pStart));
        else
        {
            // Digits '1' to '9' map to capture indexes 0 to 8; with no captures "%1" still yields
            // the whole match through PushCapture.
            PushCapture(pState, matcher, pText[i] - '1', pStart, pEnd);
            // A position capture arrives as an integer; it is converted to text and the original
            // removed, so only the string is on top for luaL_addvalue.
            luaL_tolstring(pState, -1, nullptr);
            lua_remove(pState, -2);
            luaL_addvalue(pBuffer);
        }
    }
}

void AddReplacement(lua_State* pState, luaL_Buffer* pBuffer, const CLuaPatternMatcher& matcher, const char* pStart,
                    const char* pEnd, int iReplacementType)
{
    // The function is called with every capture, or the whole match when there are none, and its
    // single result is used.
    if (iReplacementType == LUA_TFUNCTION)
    {
        lua_pushvalue(pState, 3);
        int iCount = PushCaptures(pState, matcher, pStart, pEnd);
        lua_call(pState, iCount, 1);
    }
    else if (iReplacementType == LUA_TTABLE)
    {
        // The table is indexed by the first capture, or by the whole match when there are no
        // captures.
        PushCapture(pState, matcher, 0, pStart, pEnd);
        lua_gettable(pState, 3);
    }
    else
        return AddReplacementText(pState, pBuffer, matcher, pStart, pEnd);
    // false or nil keeps the original text.
    if (lua_toboolean(pState, -1) == 0)
    {
        lua_pop(pState, 1);
        lua_pushlstring(pState, pStart, static_cast<size_t>(pEnd - pStart));
    }
    else if (lua_isstring(pState, -1) == 0)
        luaL_error(pState, "invalid replacement value (a %s)", luaL_typename(pState, -1));
    luaL_addvalue(pBuffer);
}

int LuaGSub(lua_State* pState)
{
    size_t uiLength = 0;
    size_t uiPatternLength = 0;
    const char* pSubject = luaL_checklstring(pState, 1, &uiLength);
    const char* pPattern = luaL_checklstring(pState, 2, &uiPatternLength);
    int iType = lua_type(pState, 3);
    // The default of length + 1 is the most matches a subject allows: gsub("abc", "x*", "-") gives
    // "-a-b-c-" with a count of 4.
    lua_Integer iMaxReplacements = luaL_optinteger(pState, 4, static_cast<lua_Integer>(uiLength) + 1);
    luaL_argcheck(pState, iType == LUA_TNUMBER || iType == LUA_TSTRING || iType == LUA_TFUNCTION || iType == LUA_TTABLE,
                  3, "string/function/table expected");
    luaL_Buffer buffer;
    luaL_buffinit(pState, &buffer);
    CLuaPatternMatcher matcher(pSubject, uiLength, pPattern, uiPatternLength);
    PrepareMatcher(pState, matcher);
    bool bAnchored = matcher.IsAnchored();
    matcher.SkipAnchor();
    const char* pPosition = pSubject;
    const char* pLastMatch = nullptr;
    lua_Integer iCount = 0;
    while (iCount < iMaxReplacements)
    {
        const char* pEnd = matcher.MatchAt(pPosition);
        CheckMatcher(pState, matcher);
        // A match ending where the last accepted one ended is refused, so an empty match does not
        // repeat at one spot; the position then advances by copying one byte.
        if (pEnd != nullptr && pEnd != pLastMatch)
        {
            ++iCount;
            AddReplacement(pState, &buffer, matcher, pPosition, pEnd, iType);
            pPosition = pLastMatch = pEnd;
        }
        else if (pPosition < matcher.GetSubjectEnd())
            luaL_addchar(&buffer, *pPosition++);
        else
            break;
        // An anchored pattern gets exactly one attempt, at the start of the subject.
        if (bAnchored)
            break;
    }
    // Whatever follows the last attempt, or the last permitted replacement, is copied unchanged.
    luaL_addlstring(&buffer, pPosition, static_cast<size_t>(matcher.GetSubjectEnd() - pPosition));
    luaL_pushresult(&buffer);
    lua_pushinteger(pState, iCount);
    return 2;
}

// The result is reserved whole, so a size past the heap cap fails before any copying, and it is filled by doubling
// what is written instead of one piece at a time.
int LuaRep(lua_State* pState)
{
    size_t uiLength = 0;
    size_t uiSeparatorLength = 0;
    const char* pText = luaL_checklstring(pState, 1, &uiLength);
    lua_Integer iCount = luaL_checkinteger(pState, 2);
    const char* pSeparator = luaL_optlstring(pState, 3, "", &uiSeparatorLength);
    size_t uiUnit = uiLength + uiSeparatorLength;
    // A count of zero or less, or empty text with an empty separator, gives an empty string.
    if (iCount <= 0 || uiUnit == 0)
    {
        lua_pushliteral(pState, "");
        return 1;
    }
    auto uiCount = static_cast<size_t>(iCount);
    // uiUnit < uiLength catches the sum wrapping around, and the second test keeps count times
    // unit within LUA_MAXINTEGER.
    if (uiUnit < uiLength || uiUnit > static_cast<size_t>(LUA_MAXINTEGER) / uiCount)
        return luaL_error(pState, "resulting string too large");
    // The separator goes only between copies: rep("ab", 3, ",") gives 3 * 3 - 1 = 8 bytes.
    size_t uiTotal = uiCount * uiUnit - uiSeparatorLength;
    luaL_Buffer buffer;
    char* pOut = luaL_buffinitsize(pState, &buffer, uiTotal);
    memcpy(pOut, pText, uiLength);
    // With a single copy the separator is not written, and the total is the text alone.
    if (uiCount > 1)
        memcpy(pOut + uiLength, pSeparator, uiSeparatorLength);
    size_t uiFilled = std::min(uiUnit, uiTotal);
    // For "ab," and a total of 8: 3 bytes are filled, 3 more are copied to reach 6, then 2 to
    // reach 8; each chunk comes from the already filled prefix and never overlaps its target.
    while (uiFilled < uiTotal)
    {
        size_t uiChunk = std::min(uiFilled, uiTotal - uiFilled);
        memcpy(pOut + uiFilled, pOut, uiChunk);
        uiFilled += uiChunk;
    }
    luaL_pushresultsize(&buffer, uiTotal);
    return 1;
}
} // namespace

namespace LuaStringFunctions
{
void Install(lua_State* pState, int iTable, ILuaScriptBudget* pBudget)
{
    static constexpr luaL_Reg FUNCTIONS[] = {
        {"find", LuaFind}, {"match", LuaMatch}, {"gmatch", LuaGMatch}, {"gsub", LuaGSub}, {"rep", LuaRep},
    };
    // Made absolute because every push below shifts relative indices.
    iTable = lua_absindex(pState, iTable);
    for (const luaL_Reg& function : FUNCTIONS)
    {
        // The budget travels as light userdata, which Lua does not own, so it has to outlive the
        // installed functions.
        lua_pushlightuserdata(pState, pBudget);
        lua_pushcclosure(pState, function.func, 1);
        lua_setfield(pState, iTable, function.name);
    }
}
} // namespace LuaStringFunctions

} // namespace Orvane3D
