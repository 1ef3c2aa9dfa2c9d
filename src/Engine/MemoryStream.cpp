/*
 * Presents memory as a stream with a position that Read and Write advance. The memory is either a
 * caller's block or a zero-filled buffer the stream allocates itself. The mode bits fixed at
 * construction decide whether Read and Write do anything. Seek passes the position and length to
 * ResolveSeek.
 */
#include "Engine/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace Orvane3D
{

CMemoryStream::CMemoryStream(void* pData, size_t size, bool bRead, bool bWrite)
    : m_pData(static_cast<uint8_t*>(pData)), m_uiLength(size), m_uiMode(MakeMode(bRead, bWrite))
{
}

// A const block gets only MODE_READ, so Write returns 0 for it and never stores through the
// pointer whose const was cast away.
CMemoryStream::CMemoryStream(const void* pData, size_t size)
    : m_pData(static_cast<uint8_t*>(const_cast<void*>(pData))), m_uiLength(size), m_uiMode(MODE_READ)
{
}

CMemoryStream::CMemoryStream(CRefCounted* pOwner, void* pData, size_t size, bool bRead, bool bWrite)
    : m_pOwner(Strong<CRefCounted>::Share(pOwner)), m_pData(static_cast<uint8_t*>(pData)), m_uiLength(size),
      m_uiMode(MakeMode(bRead, bWrite))
{
}

CMemoryStream::CMemoryStream(size_t size, bool bRead, bool bWrite)
    : m_pOwnBuffer(new uint8_t[size]()), m_uiLength(size), m_uiMode(MakeMode(bRead, bWrite))
{
    m_pData = m_pOwnBuffer.get();
}

uint32_t CMemoryStream::MakeMode(bool bRead, bool bWrite)
{
    return (bRead ? MODE_READ : 0) | (bWrite ? MODE_WRITE : 0);
}

uint64_t CMemoryStream::Read(void* pDst, size_t n)
{
    if ((m_uiMode & MODE_READ) == 0 || m_uiPosition >= m_uiLength)
        return 0;
    // Short reads are allowed: with 10 bytes left and n = 16, 10 bytes are copied and the position
    // reaches the end.
    uint64_t uiCount = std::min<uint64_t>(n, m_uiLength - m_uiPosition);
    if (uiCount == 0)
        return 0;
    std::memcpy(pDst, m_pData + m_uiPosition, uiCount);
    m_uiPosition += uiCount;
    return uiCount;
}

uint64_t CMemoryStream::Write(const void* pSrc, size_t n)
{
    // Unlike Read, a write that does not fit copies nothing: with 4 bytes left, writing 5 returns
    // 0 and leaves the position unchanged. Comparing n with the space left, rather than adding n
    // to the position, keeps the test from overflowing.
    if ((m_uiMode & MODE_WRITE) == 0 || m_uiPosition > m_uiLength || n > m_uiLength - m_uiPosition)
        return 0;
    if (n == 0)
        return 0;
    std::memcpy(m_pData + m_uiPosition, pSrc, n);
    m_uiPosition += n;
    return n;
}

bool CMemoryStream::Seek(long lOffset, int iWhence)
{
    return ResolveSeek(lOffset, iWhence, m_uiPosition, m_uiLength, m_uiPosition);
}

} // namespace Orvane3D
