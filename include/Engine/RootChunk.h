#pragma once

#include "Engine/Chunk.h"

namespace Orvane3D
{

// The unnamed top chunk of a binary chunk file; its first child is the document's root element.
class CRootChunk : public CChunk
{
public:
    static constexpr uint32_t TYPE = 0;

    explicit CRootChunk(uint32_t uiVersion);
};

} // namespace Orvane3D
