/*
 * Holds a UTF-8 buffer that is either owned, as allocated by Copy with a trailing NUL, or
 * borrowed; m_bOwned decides whether Free deletes it. A move hands over the buffer and its
 * ownership and leaves the source empty and non-owning, so the source's destructor deletes
 * nothing.
 */
#include "Engine/UTF8String.h"

#include <cstring>
#include <utility>

namespace Orvane3D
{

UTF8String::UTF8String(UTF8String&& other) noexcept
    : m_bOwned(std::exchange(other.m_bOwned, false)), m_uiLength(std::exchange(other.m_uiLength, 0)),
      m_pData(std::exchange(other.m_pData, nullptr))
{
}

UTF8String& UTF8String::operator=(UTF8String&& other) noexcept
{
    if (this == &other)
        return *this;
    // Releases any owned buffer before taking over the other's.
    Free();
    m_bOwned = std::exchange(other.m_bOwned, false);
    m_uiLength = std::exchange(other.m_uiLength, 0);
    m_pData = std::exchange(other.m_pData, nullptr);
    return *this;
}

UTF8String::~UTF8String()
{
    Free();
}

UTF8String UTF8String::Copy(const char* pData, size_t length)
{
    // length + 1 leaves room for the terminating NUL. memcpy is skipped for empty input, so pData
    // may then be null.
    char* pCopy = new char[length + 1];
    if (length > 0)
        std::memcpy(pCopy, pData, length);
    pCopy[length] = '\0';
    UTF8String result(pCopy, length);
    result.m_bOwned = true;
    return result;
}

void UTF8String::Free()
{
    if (m_bOwned)
        delete[] m_pData;
    m_bOwned = false;
    m_pData = nullptr;
    m_uiLength = 0;
}

} // namespace Orvane3D
