#pragma once

#include "Engine/DataChunk.h"

#include <string>

namespace Orvane3D
{

// A chunk whose data section is a text.
class CHistoryChunk : public CDataChunk
{
public:
    static constexpr uint32_t TYPE = 21;

    CHistoryChunk();

    const std::string& GetText() const { return GetData(); }
};

} // namespace Orvane3D
