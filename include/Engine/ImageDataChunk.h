#pragma once

#include "Engine/DataChunk.h"

namespace Orvane3D
{

// Raw image bytes; the server stores them without decoding.
class CImageDataChunk : public CDataChunk
{
public:
    static constexpr uint32_t TYPE = 5;

    CImageDataChunk();
};

} // namespace Orvane3D
