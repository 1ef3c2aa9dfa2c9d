#pragma once

#include "Engine/OrvaneReference.h"
#include "Engine/RefCounted.h"
#include "Engine/Stream.h"

#include <memory>

namespace Orvane3D
{

// A fixed window onto memory: never grows, never writes partially.
class CMemoryStream : public Stream
{
public:
    static constexpr uint32_t MODE_READ = 1;
    static constexpr uint32_t MODE_WRITE = 2;

    // Wraps memory the caller keeps alive.
    CMemoryStream(void* pData, size_t size, bool bRead, bool bWrite);
    // Wraps read-only memory the caller keeps alive; writing is never allowed.
    CMemoryStream(const void* pData, size_t size);
    // Wraps memory owned by pOwner, which the stream keeps alive (takes its own reference).
    CMemoryStream(CRefCounted* pOwner, void* pData, size_t size, bool bRead, bool bWrite);
    // Allocates a zeroed buffer of its own.
    CMemoryStream(size_t size, bool bRead, bool bWrite);

    uint64_t Read(void* pDst, size_t n) override;
    uint64_t Write(const void* pSrc, size_t n) override;
    bool Seek(long lOffset, int iWhence) override;
    int64_t Tell() override { return static_cast<int64_t>(m_uiPosition); }
    int64_t GetLength() override { return static_cast<int64_t>(m_uiLength); }

    uint8_t* GetData() const { return m_pData; }
    uint32_t GetMode() const { return m_uiMode; }

private:
    static uint32_t MakeMode(bool bRead, bool bWrite);

    Strong<CRefCounted> m_pOwner;
    std::unique_ptr<uint8_t[]> m_pOwnBuffer;
    uint8_t* m_pData = nullptr;
    uint64_t m_uiLength = 0;
    uint64_t m_uiPosition = 0;
    uint32_t m_uiMode = 0;
};

} // namespace Orvane3D
