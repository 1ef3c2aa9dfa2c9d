#pragma once

#include "Engine/Chunk.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Orvane3D
{

// A chunk whose data section is kept as raw bytes: the raw data type itself and every type nobody registered.
class CDataChunk : public CChunk
{
public:
    static constexpr uint32_t TYPE = 1;

    explicit CDataChunk(uint32_t uiType = TYPE) : CChunk(uiType) {}

    bool ReadData(Stream* pStream) override;
    bool WriteData(Stream* pStream) const override;

    // The bytes as read, always followed by a NUL that is not part of them.
    const std::string& GetData() const { return m_Data; }
    void SetData(std::string_view data) { m_Data = data; }

private:
    std::string m_Data;
};

} // namespace Orvane3D
