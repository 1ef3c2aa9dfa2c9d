/*
 * Parses a native's argument mask into typed parameters and names them for generated definitions.
 */
#include "Scripting/Definitions/ArgumentMask.h"

#include "Engine/ScriptFunction.h"

namespace Orvane3D
{

namespace
{
const char* KindWord(char cKind)
{
    switch (cKind)
    {
    case 'b':
        return "flag";
    case 'i':
        return "integer";
    case 'f':
        return "number";
    case 's':
        return "text";
    case 'c':
        return "callback";
    case 'x':
        return "object";
    case 'z':
        return "vec2";
    case 'v':
        return "vec3";
    default:
        return "value";
    }
}
} // namespace

CArgumentMask::CArgumentMask(const char* szMask)
{
    // An unreadable mask is shown as taking anything: no named parameters, varargs only.
    if (szMask == nullptr || !ScriptFunction::IsValidMask(szMask))
    {
        m_bVarArgs = true;
        return;
    }
    // Every parameter after a '|' is optional: "s|ib" gives a required s and an optional i and b.
    bool bOptional = false;
    for (size_t i = 0; szMask[i] != '\0'; ++i)
    {
        char c = szMask[i];
        if (c == 't')
            m_bThisCall = true;
        else if (c == '|')
            bOptional = true;
        else if (c == '*')
            m_bVarArgs = true;
        else
            m_Parameters.push_back({c, bOptional});
    }
}

// uiIndex must be in range. Repeated kinds are numbered by position: mask "fsf" names its
// parameters number1, text, number2.
std::string CArgumentMask::ParameterName(size_t uiIndex) const
{
    char cKind = m_Parameters[uiIndex].m_cKind;
    size_t uiSame = 0;
    size_t uiOrdinal = 0;
    for (size_t i = 0; i < m_Parameters.size(); ++i)
    {
        if (m_Parameters[i].m_cKind != cKind)
            continue;
        ++uiSame;
        if (i < uiIndex)
            ++uiOrdinal;
    }
    std::string strName = KindWord(cKind);
    return uiSame > 1 ? strName + std::to_string(uiOrdinal + 1) : strName;
}

} // namespace Orvane3D
