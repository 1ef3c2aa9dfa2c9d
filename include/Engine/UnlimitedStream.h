#pragma once

#include "Engine/Stream.h"

namespace Orvane3D
{

// A growable buffer whose first 4096 bytes live inside the object. Bytes [0, length) always exist.
class CUnlimitedStream : public Stream
{
public:
    static constexpr size_t INLINE_CAPACITY = 4096;
    // Growth beyond this fails (writes return 0, seeks false), so a hostile offset cannot exhaust memory.
    static constexpr size_t MAX_CAPACITY = size_t{1} << 30;

    CUnlimitedStream();
    ~CUnlimitedStream() override;

    uint64_t Read(void* pDst, size_t n) override;
    uint64_t Write(const void* pSrc, size_t n) override;
    // Seeking past the end raises the length; the new bytes read as zero.
    bool Seek(long lOffset, int iWhence) override;
    int64_t Tell() override { return static_cast<int64_t>(m_uiPosition); }
    int64_t GetLength() override { return static_cast<int64_t>(m_uiLength); }

    uint8_t* GetData() const { return m_pBuffer; }
    size_t GetCapacity() const { return m_uiCapacity; }
    bool IsInline() const { return m_pBuffer == m_InlineBuffer; }

private:
    bool Reserve(uint64_t uiNeeded);
    // Raises the length to uiEnd, zeroing the new bytes.
    bool Extend(uint64_t uiEnd);

    uint8_t m_InlineBuffer[INLINE_CAPACITY];
    uint8_t* m_pBuffer = m_InlineBuffer;
    size_t m_uiCapacity = INLINE_CAPACITY;
    uint64_t m_uiLength = 0;
    uint64_t m_uiPosition = 0;
};

} // namespace Orvane3D
