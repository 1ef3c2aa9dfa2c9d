#pragma once

#include "Stream.h"

#include "SqAlloc.h"

#include <cstdint>
#include <vector>

namespace Sq
{

// A growable byte buffer with a read/write position; its bytes count against the script memory budget.
class CBlob : public IStream
{
public:
    // Larger blobs are refused: a script must not be able to make the host touch gigabytes in one call.
    static constexpr size_t kMaxSize = size_t(1) << 30;

    explicit CBlob(size_t uSize = 0) : m_vData(uSize) {}

    size_t Read(void* pBuffer, size_t uSize) override;
    size_t Write(const void* pBuffer, size_t uSize) override;
    bool Seek(Int iOffset, EOrigin eOrigin) override;
    Int Tell() override { return static_cast<Int>(m_uPos); }
    Int Length() override { return static_cast<Int>(m_vData.size()); }
    bool AtEnd() override { return m_uPos >= m_vData.size(); }
    bool Flush() override { return true; }
    bool IsValid() const override { return true; }

    // Keeps the bytes that fit and zero-fills the rest; the position moves back when it would lie past the end.
    // False above kMaxSize.
    bool Resize(size_t uSize);
    // Reverse the byte order of every whole 2- or 4-byte group.
    void SwapGroups(size_t uGroup);

    uint8_t* Data() { return m_vData.data(); }
    size_t Size() const { return m_vData.size(); }

private:
    std::vector<uint8_t, BudgetAllocator<uint8_t>> m_vData;
    size_t m_uPos = 0;
};

} // namespace Sq
