#pragma once

#include "Engine/BaseObject.h"

#include <cstddef>
#include <cstdint>

namespace Orvane3D
{

enum eSeekOrigin
{
    SEEK_ORIGIN_BEGIN = 0,
    SEEK_ORIGIN_CURRENT = 1,
    SEEK_ORIGIN_END = 2,
};

// Byte input and output. Failures are results (0 bytes, false), never exceptions.
class Stream : public CBaseObject
{
public:
    virtual uint64_t Read(void* pDst, size_t n) = 0;
    virtual uint64_t Write(const void* pSrc, size_t n) = 0;
    // whence: 0 from the start, 1 from the current position, 2 from the end; anything else fails.
    virtual bool Seek(long lOffset, int iWhence) = 0;
    virtual int64_t Tell() = 0;
    // -1 when the length cannot be determined.
    virtual int64_t GetLength();
    virtual bool SetModifiedTime(long lTime);
    virtual bool GetModifiedTime(long& lTime) const;

    // Bytes between the position and the end, or -1 when the length is unknown (pipes, terminals).
    int64_t GetRemaining();

    // The module-interface wrapper of this stream, cached on first request; not owned here.
    void* m_pStreamInterface = nullptr;
};

// Resolves a seek against a position and length; false for an unknown origin or a negative or overflowing result.
bool ResolveSeek(long lOffset, int iWhence, uint64_t uiPosition, uint64_t uiLength, uint64_t& uiResult);

} // namespace Orvane3D
