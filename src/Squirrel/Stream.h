#pragma once

#include "SqValue.h"

#include <cstddef>

namespace Sq
{

// What the stream methods shared by blobs and files need from the object behind an instance.
class IStream
{
public:
    enum class EOrigin
    {
        Begin,
        Current,
        End,
    };

    virtual ~IStream() = default;
    // Both return the number of bytes moved, which may be short.
    virtual size_t Read(void* pBuffer, size_t uSize) = 0;
    virtual size_t Write(const void* pBuffer, size_t uSize) = 0;
    // False when the target lies outside the stream.
    virtual bool Seek(Int iOffset, EOrigin eOrigin) = 0;
    virtual Int Tell() = 0;
    virtual Int Length() = 0;
    virtual bool AtEnd() = 0;
    virtual bool Flush() = 0;
    virtual bool IsValid() const = 0;
};

} // namespace Sq
