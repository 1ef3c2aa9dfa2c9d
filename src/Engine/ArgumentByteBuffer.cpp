/*
 * Holds a byte string as an argument value and passes it through a stream as one string via the
 * binary reader and writer, calling OnChanged whenever the bytes are replaced.
 */
#include "Engine/ArgumentByteBuffer.h"

#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"

#include <limits>

namespace Orvane3D
{

bool CArgumentByteBuffer::Read(Stream* pStream)
{
    CBinaryReader reader(pStream);
    std::string strData;
    // The string is read into a local first, so a failed read leaves the old bytes in place and
    // sends no change notice.
    if (!reader.ReadString(strData))
        return false;
    m_strData = std::move(strData);
    OnChanged();
    return true;
}

bool CArgumentByteBuffer::GetSize(size_t& size) const
{
    if (m_strData.size() > std::numeric_limits<uint32_t>::max())
        return false;
    size = CBinaryWriter::GetStringSize(m_strData.size());
    return true;
}

bool CArgumentByteBuffer::Write(Stream* pStream) const
{
    CBinaryWriter writer(pStream);
    return writer.WriteString(m_strData.data(), m_strData.size());
}

void CArgumentByteBuffer::Assign(std::string_view data)
{
    m_strData.assign(data);
    OnChanged();
}

} // namespace Orvane3D
