/*
 * CStreamRangeStream shows the bytes from m_uiOffset to m_uiOffset + m_uiLength of an inner stream
 * as a stream of its own, starting at position 0. It keeps its own position and seeks the inner
 * stream before every read and write, so the inner stream's position between calls does not
 * matter. The inner stream is held through Strong<Stream>::Share.
 */
#include "Engine/StreamRangeStream.h"

#include <algorithm>
#include <limits>

namespace Orvane3D
{

CStreamRangeStream::CStreamRangeStream(Stream* pInner, uint64_t uiOffset, uint64_t uiLength)
    : m_pInner(Strong<Stream>::Share(pInner)), m_uiOffset(uiOffset), m_uiLength(uiLength)
{
}

bool CStreamRangeStream::SeekInner()
{
    // A sum below m_uiOffset means the addition wrapped. The target must also fit in a long for
    // Seek.
    uint64_t uiTarget = m_uiOffset + m_uiPosition;
    if (m_pInner == nullptr || uiTarget < m_uiOffset ||
        uiTarget > static_cast<uint64_t>(std::numeric_limits<long>::max()))
        return false;
    return m_pInner->Seek(static_cast<long>(uiTarget), SEEK_ORIGIN_BEGIN);
}

uint64_t CStreamRangeStream::Read(void* pDst, size_t n)
{
    if (m_uiPosition >= m_uiLength || !SeekInner())
        return 0;
    // Reads never pass the window's end: with length 100 and position 90, a request for 50 reads
    // 10.
    uint64_t uiRead = m_pInner->Read(pDst, std::min<uint64_t>(n, m_uiLength - m_uiPosition));
    m_uiPosition += uiRead;
    return uiRead;
}

uint64_t CStreamRangeStream::Write(const void* pSrc, size_t n)
{
    // A write that would pass the end writes nothing: 20 bytes at position 90 of 100 returns 0.
    if (m_uiPosition > m_uiLength || n > m_uiLength - m_uiPosition || !SeekInner())
        return 0;
    uint64_t uiWritten = m_pInner->Write(pSrc, n);
    m_uiPosition += uiWritten;
    return uiWritten;
}

bool CStreamRangeStream::Seek(long lOffset, int iWhence)
{
    // The position may move past the window's end, after which Read returns 0. A failed seek
    // leaves the position unchanged.
    return ResolveSeek(lOffset, iWhence, m_uiPosition, m_uiLength, m_uiPosition);
}

} // namespace Orvane3D
