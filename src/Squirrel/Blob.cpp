/*
 * Implements the byte-buffer stream: reads and writes move one shared position, writes grow the
 * buffer up to kMaxSize, seeks stay within the current size, and resizing clamps the position.
 */
#include "Blob.h"

#include <algorithm>
#include <cstring>

namespace Sq
{

size_t CBlob::Read(void* pBuffer, size_t uSize)
{
    // Zero left when the position is at or past the end, so a read there copies nothing and
    // returns 0.
    size_t uLeft = m_uPos < m_vData.size() ? m_vData.size() - m_uPos : 0;
    size_t uCount = std::min(uSize, uLeft);
    if (uCount > 0)
    {
        std::memcpy(pBuffer, m_vData.data() + m_uPos, uCount);
    }
    m_uPos += uCount;
    return uCount;
}

size_t CBlob::Write(const void* pBuffer, size_t uSize)
{
    // Comparing against kMaxSize - m_uPos avoids overflowing m_uPos + uSize; an oversized write is
    // refused whole, not cut short.
    if (uSize == 0 || uSize > kMaxSize - m_uPos)
    {
        return 0;
    }
    if (m_uPos + uSize > m_vData.size())
    {
        m_vData.resize(m_uPos + uSize);
    }
    std::memcpy(m_vData.data() + m_uPos, pBuffer, uSize);
    m_uPos += uSize;
    return uSize;
}

bool CBlob::Seek(Int iOffset, EOrigin eOrigin)
{
    Int iBase = 0;
    if (eOrigin == EOrigin::Current)
    {
        iBase = static_cast<Int>(m_uPos);
    }
    else if (eOrigin == EOrigin::End)
    {
        iBase = static_cast<Int>(m_vData.size());
    }
    Int iTarget = 0;
    // Example: with 10 bytes, Seek(-3, End) lands at 7, while Seek(1, End) fails and leaves the
    // position unchanged.
    if (__builtin_add_overflow(iBase, iOffset, &iTarget) || iTarget < 0 || iTarget > static_cast<Int>(m_vData.size()))
    {
        return false;
    }
    m_uPos = static_cast<size_t>(iTarget);
    return true;
}

bool CBlob::Resize(size_t uSize)
{
    if (uSize > kMaxSize)
    {
        return false;
    }
    m_vData.resize(uSize);
    m_vData.shrink_to_fit();
    m_uPos = std::min(m_uPos, uSize);
    return true;
}

void CBlob::SwapGroups(size_t uGroup)
{
    // Example: 10 bytes in groups of 4 reverse bytes 0-3 and 4-7 and leave the last 2 as they are.
    size_t uWhole = m_vData.size() - m_vData.size() % uGroup;
    for (size_t i = 0; i < uWhole; i += uGroup)
    {
        std::reverse(m_vData.begin() + static_cast<std::ptrdiff_t>(i),
                     m_vData.begin() + static_cast<std::ptrdiff_t>(i + uGroup));
    }
}

} // namespace Sq
