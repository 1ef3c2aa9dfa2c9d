/*
 * Reads typed settings from an element tree that the object owns. GetElement looks a name up under
 * the root, GetValue takes that element's text, and the Bool, Int, Float and Text getters convert
 * it. Each getter falls back to the caller's default when the element is absent, and the numeric
 * ones also do so when its text is empty. Without a root every lookup gives null, so every getter
 * returns its default.
 */
#include "ServerConfiguration.h"

#include "Engine/StringManager.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

using namespace Orvane3D;

CServerConfiguration::CServerConfiguration(std::unique_ptr<CElementChunk> pRoot) : m_pRoot(std::move(pRoot)) {}

const CElementChunk* CServerConfiguration::GetElement(const char* szName) const
{
    return m_pRoot ? m_pRoot->FindChunk(0, szName) : nullptr;
}

const char* CServerConfiguration::GetValue(const char* szName) const
{
    const CElementChunk* pElement = GetElement(szName);
    return pElement != nullptr ? pElement->GetText().c_str() : nullptr;
}

bool CServerConfiguration::GetBoolValue(const char* szName, bool bDefault) const
{
    const char* szValue = GetValue(szName);
    return szValue != nullptr ? StringManager::ToBoolean(szValue, bDefault) : bDefault;
}

int32_t CServerConfiguration::GetIntValue(const char* szName, int32_t iDefault) const
{
    const char* szValue = GetValue(szName);
    // Only a missing or empty value takes the default. strtol reads a leading number and stops at
    // the first other character, so "12abc" gives 12 and "abc" gives 0.
    if (szValue == nullptr || szValue[0] == '\0')
        return iDefault;
    // Out-of-range numbers saturate instead of wrapping, so 4294967297 cannot pass a range check as 1.
    long lValue = strtol(szValue, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(lValue, INT32_MIN, INT32_MAX));
}

float CServerConfiguration::GetFloatValue(const char* szName, float fDefault) const
{
    const char* szValue = GetValue(szName);
    if (szValue == nullptr || szValue[0] == '\0')
        return fDefault;
    // strtof gives 0.0 for "abc", and nothing here clamps the result.
    return strtof(szValue, nullptr);
}

std::string CServerConfiguration::GetTextValue(const char* szName, const char* szDefault, size_t uiMaxLength) const
{
    const char* szValue = GetValue(szName);
    std::string strValue = szValue != nullptr ? szValue : szDefault;
    // Truncation counts bytes: with uiMaxLength 4, "abcdef" becomes "abcd".
    if (strValue.size() > uiMaxLength)
        strValue.resize(uiMaxLength);
    return strValue;
}
