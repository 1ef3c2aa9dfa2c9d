/*
 * Keeps a list of named integer constants and loads more of them from a definition header. Define
 * appends each name with its value as 32 bits and a flag marking unsigned values. Find searches
 * from the newest entry, so a redefinition shadows earlier ones without removing them. Process
 * reads a whole header stream as text and hands it to a source code parser that is built over this
 * object with the standard types registered.
 */
#include "Engine/DefineHandlers.h"

#include "Engine/Context.h"
#include "Engine/SourceCodeParser.h"
#include "Engine/Stream.h"
#include "Engine/TextReader.h"

namespace Orvane3D
{

namespace
{
// Definition headers are a few hundred kilobytes at most; refuse to load anything far larger.
constexpr int64_t MAX_HEADER_SIZE = 16 * 1024 * 1024;
} // namespace

void CDefineHandlers::Define(const std::string& strName, int iValue)
{
    // Negative values keep their two's-complement bits; for example -1 is stored as 0xFFFFFFFF
    // with the flag false.
    m_Defines.push_back({strName, false, static_cast<uint32_t>(iValue)});
}

void CDefineHandlers::Define(const std::string& strName, unsigned uiValue)
{
    m_Defines.push_back({strName, true, static_cast<uint32_t>(uiValue)});
}

const CDefineHandlers::SDefine* CDefineHandlers::Find(const std::string& strName) const
{
    for (auto it = m_Defines.rbegin(); it != m_Defines.rend(); ++it)
    {
        if (it->strName == strName)
            return &*it;
    }
    return nullptr;
}

bool CDefineHandlers::Process(Stream* pStream, const char* szName)
{
    // The shown name is used only in error messages, and a null name prints as empty.
    const char* szShownName = szName != nullptr ? szName : "";
    if (pStream == nullptr)
        return false;
    // Checked before LoadText, so an oversized stream is refused without reading it into memory.
    if (pStream->GetRemaining() > MAX_HEADER_SIZE)
    {
        LogError("%s: definition header too large", szShownName);
        return false;
    }
    CTextReader reader(pStream);
    size_t uiLength = 0;
    const char* szText = reader.LoadText(&uiLength);
    if (szText == nullptr)
    {
        LogError("%s: cannot read the definition header", szShownName);
        return false;
    }
    CSourceCodeParser parser(*this);
    parser.RegisterStandardTypes();
    return parser.Assemble(std::string_view(szText, uiLength), szShownName);
}

} // namespace Orvane3D
