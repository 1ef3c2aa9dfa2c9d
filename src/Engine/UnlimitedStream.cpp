/*
 * Keeps a growable byte buffer that is read, written and seeked like a file. It starts in an
 * inline buffer and moves to heap memory once it outgrows it. Writes and forward seeks grow
 * capacity through Reserve, which doubles it. Length tracks the furthest byte written or
 * zero-filled, and position never passes length.
 */
#include "Engine/UnlimitedStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Orvane3D
{

CUnlimitedStream::CUnlimitedStream() = default;

CUnlimitedStream::~CUnlimitedStream()
{
    // The inline buffer is part of the object, so only a heap buffer is freed.
    if (!IsInline())
        std::free(m_pBuffer);
}

uint64_t CUnlimitedStream::Read(void* pDst, size_t n)
{
    if (m_uiPosition >= m_uiLength)
        return 0;
    uint64_t uiCount = std::min<uint64_t>(n, m_uiLength - m_uiPosition);
    std::memcpy(pDst, m_pBuffer + m_uiPosition, uiCount);
    m_uiPosition += uiCount;
    return uiCount;
}

uint64_t CUnlimitedStream::Write(const void* pSrc, size_t n)
{
    if (n == 0)
        return 0;
    uint64_t uiEnd = m_uiPosition + n;
    // An end that wraps past the top of uint64_t is refused, as is any end that Reserve cannot
    // hold.
    if (uiEnd < m_uiPosition || !Reserve(uiEnd))
        return 0;
    std::memcpy(m_pBuffer + m_uiPosition, pSrc, n);
    m_uiPosition = uiEnd;
    m_uiLength = std::max(m_uiLength, m_uiPosition);
    return n;
}

bool CUnlimitedStream::Seek(long lOffset, int iWhence)
{
    uint64_t uiPosition = 0;
    if (!ResolveSeek(lOffset, iWhence, m_uiPosition, m_uiLength, uiPosition))
        return false;
    // Seeking past the end zero-fills the gap, so the position stays within the length.
    if (uiPosition > m_uiLength && !Extend(uiPosition))
        return false;
    m_uiPosition = uiPosition;
    return true;
}

bool CUnlimitedStream::Reserve(uint64_t uiNeeded)
{
    if (uiNeeded <= m_uiCapacity)
        return true;
    if (uiNeeded > MAX_CAPACITY)
        return false;
    // Doubling starts from at least 1: with capacity 16 and 40 bytes needed, it goes to 32, then
    // 64.
    size_t uiCapacity = std::max<size_t>(m_uiCapacity, 1);
    while (uiCapacity < uiNeeded)
        uiCapacity *= 2;
    if (IsInline())
    {
        auto* pBuffer = static_cast<uint8_t*>(std::malloc(uiCapacity));
        if (pBuffer == nullptr)
            return false;
        // Only the old capacity's worth of inline bytes is copied; the rest of the new block is
        // unset until it is written or zero-filled.
        std::memcpy(pBuffer, m_InlineBuffer, m_uiCapacity);
        m_pBuffer = pBuffer;
    }
    else
    {
        auto* pBuffer = static_cast<uint8_t*>(std::realloc(m_pBuffer, uiCapacity));
        if (pBuffer == nullptr)
            return false;
        m_pBuffer = pBuffer;
    }
    m_uiCapacity = uiCapacity;
    return true;
}

bool CUnlimitedStream::Extend(uint64_t uiEnd)
{
    if (!Reserve(uiEnd))
        return false;
    std::memset(m_pBuffer + m_uiLength, 0, uiEnd - m_uiLength);
    m_uiLength = uiEnd;
    return true;
}

} // namespace Orvane3D
