#include "Engine/DataChunk.h"

#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"

namespace Orvane3D
{

bool CDataChunk::ReadData(Stream* pStream)
{
    // The stream is the chunk's data window, whose size was checked against the input before.
    const int64_t iSize = pStream->GetRemaining();
    if (iSize < 0)
        return false;
    m_Data.resize(static_cast<size_t>(iSize));
    return CBinaryReader(pStream).Read(m_Data.data(), m_Data.size());
}

bool CDataChunk::WriteData(Stream* pStream) const
{
    return CBinaryWriter(pStream).Write(m_Data.data(), m_Data.size());
}

} // namespace Orvane3D
