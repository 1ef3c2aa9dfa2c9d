#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane3D
{

// The files of a new resource in one script language: a meta.xml, a script that handles "OnResourceStart" and a
// console command named after the resource, and what points the editor at the definitions "dumpdoc" writes.
class CResourceTemplate
{
public:
    struct SFile
    {
        std::string m_strName;
        std::string m_strText;
    };

    // "lua", "javascript" or "squirrel", in any case; nothing for another word.
    static std::optional<CResourceTemplate> ForLanguage(std::string_view language);

    // strTypes is the definitions folder relative to the resource's folder.
    std::vector<SFile> Files(const std::string& strName, const std::string& strTypes) const;
    const char* GetLanguage() const { return m_szLanguage; }

private:
    CResourceTemplate(const char* szLanguage, const char* szScript, const char* szText, const char* szEditorFile,
                      const char* szEditorText)
        : m_szLanguage(szLanguage), m_szScript(szScript), m_szText(szText), m_szEditorFile(szEditorFile),
          m_szEditorText(szEditorText)
    {
    }

    const char* m_szLanguage;
    const char* m_szScript;
    const char* m_szText;
    const char* m_szEditorFile; // null when the script itself points at the definitions
    const char* m_szEditorText;
};

} // namespace Orvane3D
