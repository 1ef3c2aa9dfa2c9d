/*
 * A byte value of kind ARGUMENT_BYTES. The shared byte-buffer base holds the data NUL-terminated
 * and does the reading, sizing and writing, so this class only builds, copies and exposes the
 * bytes.
 */
#pragma once

#include "Engine/ArgumentByteBuffer.h"

#include <cstdint>

namespace Orvane3D
{

class CArgumentBytes : public CArgumentByteBuffer
{
public:
    CArgumentBytes() : CArgumentByteBuffer(ARGUMENT_BYTES, {}) {}
    // A null pointer gives an empty value whatever length is passed, so a null pointer paired with
    // a nonzero length is never read.
    CArgumentBytes(const void* pData, size_t length)
        : CArgumentByteBuffer(ARGUMENT_BYTES, pData == nullptr
                                                  ? std::string_view()
                                                  : std::string_view(static_cast<const char*>(pData), length))
    {
    }

    // The length is passed along, so embedded zero bytes survive the copy; the copy's context is
    // not set.
    CArgument* Clone() const override { return new CArgumentBytes(GetData(), GetLength()); }

    const uint8_t* GetBytes() const { return reinterpret_cast<const uint8_t*>(GetData()); }
    void SetBytes(const void* pData, size_t length)
    {
        Assign(pData == nullptr ? std::string_view() : std::string_view(static_cast<const char*>(pData), length));
    }
};

} // namespace Orvane3D
