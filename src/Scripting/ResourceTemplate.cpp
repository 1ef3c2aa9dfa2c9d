/*
 * Builds the starter files for a new resource in Lua, JavaScript or Squirrel. ForLanguage picks
 * the template by language name. Files fills the placeholders in each text with the resource's
 * name, the definitions folder, the script file name and the language. It returns meta.xml, the
 * script and, for Lua only, an editor settings file.
 */
#include "Scripting/ResourceTemplate.h"

#include <cstring>
#include <strings.h>

namespace Orvane3D
{

namespace
{
// "{name}" becomes the resource's name and "{types}" the definitions folder.
constexpr const char* META = R"(<meta author="" version="1.0" description="{name}">
	<script src="{script}" type="server" language="{language}"/>
</meta>
)";

constexpr const char* LUA = R"(-- {name}: started with "start {name}"; type "{name}" in the console to hear from it.
-- The editor completes and checks the server's API from {types}/server.lua (see .luarc.json here).

addEventHandler("OnResourceStart", function(event, resource)
	if resource == thisResource then
		print("{name}: started")
	end
end)

addCommandHandler("{name}", function(command, parameters, client)
	print("{name}: hello from Lua")
end)
)";

constexpr const char* LUA_EDITOR = R"({
	"workspace.library": ["{types}"]
}
)";

constexpr const char* JAVASCRIPT = R"(/// <reference path="{types}/server.d.ts" />
// @ts-check
// {name}: started with "start {name}"; type "{name}" in the console to hear from it.
'use strict';

addEventHandler('OnResourceStart', (event, resource) => {
    if (resource === thisResource)
        console.log('{name}: started');
});

addCommandHandler('{name}', (command, parameters, client) => {
    console.log('{name}: hello from JavaScript');
});
)";

constexpr const char* SQUIRREL =
    R"(// {name}: started with "start {name}"; type "{name}" in the console to hear from it.
// The server's API, for the editor's symbol list: {types}/server.nut

addEventHandler("OnResourceStart", function(event, resource) {
	if (resource == thisResource)
		print("{name}: started");
});

addCommandHandler("{name}", function(command, parameters, client = null) {
	print("{name}: hello from Squirrel");
});
)";

std::string Fill(std::string strText, const std::string& strKey, const std::string& strValue)
{
    // Each search resumes after the inserted value, so a value containing the key is not replaced
    // again: Fill("{name}-{name}", "{name}", "ab") gives "ab-ab".
    for (size_t i = strText.find(strKey); i != std::string::npos; i = strText.find(strKey, i + strValue.size()))
        strText.replace(i, strKey.size(), strValue);
    return strText;
}
} // namespace

std::optional<CResourceTemplate> CResourceTemplate::ForLanguage(std::string_view language)
{
    // Matches the whole word ignoring case: "Lua" and "LUA" pick Lua, while "lu" or "lua5" match
    // nothing and give nullopt.
    auto is = [&](const char* szWord)
    { return language.size() == strlen(szWord) && strncasecmp(language.data(), szWord, language.size()) == 0; };
    if (is("lua"))
        return CResourceTemplate("lua", "server.lua", LUA, ".luarc.json", LUA_EDITOR);
    if (is("javascript"))
        return CResourceTemplate("javascript", "server.js", JAVASCRIPT, nullptr, nullptr);
    if (is("squirrel"))
        return CResourceTemplate("squirrel", "server.nut", SQUIRREL, nullptr, nullptr);
    return std::nullopt;
}

std::vector<CResourceTemplate::SFile> CResourceTemplate::Files(const std::string& strName,
                                                               const std::string& strTypes) const
{
    auto fill = [&](const char* szText)
    {
        // Placeholders are filled in this order, so a resource name that itself contains "{types}"
        // or "{script}" gets those replaced too.
        std::string strText = Fill(szText, "{name}", strName);
        strText = Fill(strText, "{types}", strTypes);
        strText = Fill(strText, "{script}", m_szScript);
        return Fill(strText, "{language}", m_szLanguage);
    };
    // meta.xml always comes first and names the script file that follows; only templates with an
    // editor file add a third.
    std::vector<SFile> files = {{"meta.xml", fill(META)}, {m_szScript, fill(m_szText)}};
    if (m_szEditorFile != nullptr)
        files.push_back({m_szEditorFile, fill(m_szEditorText)});
    return files;
}

} // namespace Orvane3D
