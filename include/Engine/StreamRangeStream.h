#pragma once

#include "Engine/OrvaneReference.h"
#include "Engine/Stream.h"

namespace Orvane3D
{

// A window [offset, offset + length) of another stream, which it keeps alive.
class CStreamRangeStream : public Stream
{
public:
    CStreamRangeStream(Stream* pInner, uint64_t uiOffset, uint64_t uiLength);

    uint64_t Read(void* pDst, size_t n) override;
    // Refuses writes that would pass the end of the window.
    uint64_t Write(const void* pSrc, size_t n) override;
    bool Seek(long lOffset, int iWhence) override;
    int64_t Tell() override { return static_cast<int64_t>(m_uiPosition); }
    int64_t GetLength() override { return static_cast<int64_t>(m_uiLength); }

    Stream* GetInner() const { return m_pInner; }

private:
    bool SeekInner();

    Strong<Stream> m_pInner;
    uint64_t m_uiOffset;
    uint64_t m_uiLength;
    uint64_t m_uiPosition = 0;
};

} // namespace Orvane3D
