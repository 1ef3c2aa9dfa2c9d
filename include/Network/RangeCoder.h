#pragma once

#include <enet/enet.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Orvane3D
{
// Compresses datagrams in ENet's range coder format (an adaptive order-2 context model driving a range coder), so
// that ENet's decompressor on the other end reads them. The output is byte for byte what ENet's own encoder makes,
// and so is every case where it gives up (0: send uncompressed). What differs is how the model is kept: ENet walks a
// binary tree per context, this keeps each order-1/2 context as a small array searched with vector compares and the
// order-0 context as a count array with a prefix-sum tree. One instance per thread: it holds the model between calls
// only as scratch memory.
class CRangeCoder
{
public:
    CRangeCoder();
    ~CRangeCoder();
    CRangeCoder(const CRangeCoder&) = delete;
    CRangeCoder& operator=(const CRangeCoder&) = delete;

    // The arguments of ENet's compressor callback: the buffers are read in order as one input; inLimit only decides,
    // when 0, that there is nothing to compress. Returns the compressed length, or 0 when the input is empty or the
    // output would not fit in outLimit bytes.
    size_t Compress(const ENetBuffer* pInBuffers, size_t inBufferCount, size_t inLimit, enet_uint8* pOutData,
                    size_t outLimit);

private:
    struct SModel;
    std::unique_ptr<SModel> m_pModel;
};
} // namespace Orvane3D
