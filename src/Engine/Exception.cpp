/*
 * Builds an exception carrying the source location, free-form information and an optional numeric
 * code, with a what-text such as "Load (file.cpp:42): bad header" built in the constructor.
 */
#include "Engine/Exception.h"

namespace Orvane3D
{
XException::XException(const char* szFile, const char* szFunction, int iLine, std::string strInformation,
                       std::optional<int> code)
    : m_strFile(szFile != nullptr ? szFile : ""), m_strFunction(szFunction != nullptr ? szFunction : ""),
      m_iLine(iLine), m_strInformation(std::move(strInformation)), m_Code(code)
{
    // Null file or function names became empty strings above, so this concatenation never reads
    // null.
    m_strWhat = m_strFunction + " (" + m_strFile + ":" + std::to_string(m_iLine) + ")";
    if (!m_strInformation.empty())
        m_strWhat += ": " + m_strInformation;
}

bool XException::GetCode(int& iCode) const
{
    // Without a code, iCode is left untouched.
    if (!m_Code)
        return false;
    iCode = *m_Code;
    return true;
}
} // namespace Orvane3D
