/*
 * Builds and serialises a tree of chunks. Reading recurses through ReadBody: the header gives the
 * name and data size, plus header and body sizes in VERSION_SIZED, then the data section goes to
 * ReadData through a window stream, extra body bytes are skipped, and children are created by type
 * and read in turn. A shared node budget starting at MAX_NODES, the MAX_DEPTH limit and child
 * counts checked against the remaining bytes bound the work. Parents own their children, and
 * m_uiIndex always equals a child's position among its siblings.
 */
#include "Engine/Chunk.h"

#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/ChunkTypes.h"
#include "Engine/ElementChunk.h"
#include "Engine/StreamRangeStream.h"
#include "Engine/UnlimitedStream.h"

#include <strings.h>
#include <utility>

namespace Orvane3D
{

namespace
{
// The smallest child a count can announce: type, a one-byte name length, data size and child count.
constexpr uint64_t MIN_CHILD_SIZE_SIZED = 4 + 2 + 1 + 4 + 4 + 2;
// For the compact version: type, a one-byte name length, data size and child count.
constexpr uint64_t MIN_CHILD_SIZE_COMPACT = 4 + 1 + 4 + 4;
} // namespace

CChunk::CChunk(uint32_t uiType) : m_uiType(uiType) {}

CChunk::~CChunk()
{
    // The chunk leaves its parent's list before being deleted, and its own children are detached
    // first, so their destructors do not search this list.
    Orphan();
    for (CChunk* pChild : DetachChildren())
        delete pChild;
}

bool CChunk::ReadData(Stream* pStream)
{
    return true;
}

bool CChunk::WriteData(Stream* pStream) const
{
    return true;
}

void CChunk::Process() {}

bool CChunk::Read(Stream* pStream)
{
    if (pStream == nullptr)
        return false;
    CBinaryReader reader(pStream);
    uint32_t uiBudget = MAX_NODES;
    // Depth starts from the chunk's place in the tree, so reading into a nested chunk counts its
    // ancestors against MAX_DEPTH.
    return ReadBody(reader, GetDepth(), uiBudget);
}

bool CChunk::ReadBody(CBinaryReader& reader, unsigned uiDepth, uint32_t& uiBudget)
{
    // Reading is refused into a chunk that already has children.
    if (!m_Children.empty() || uiDepth > MAX_DEPTH || !IsKnownVersion(m_uiVersion))
        return false;
    uint32_t uiDataSize = 0;
    uint32_t uiExtraBody = 0;
    if (!ReadHeader(reader, uiDataSize, uiExtraBody))
        return false;
    if (!ReadDataSection(reader.GetStream(), uiDataSize, uiBudget))
        return false;
    if (!reader.Skip(uiExtraBody))
        return false;
    return ReadChildren(reader, uiDepth, uiBudget);
}

bool CChunk::ReadHeader(CBinaryReader& reader, uint32_t& uiDataSize, uint32_t& uiExtraBody)
{
    uiExtraBody = 0;
    // Versions other than the sized one store just the name and data size, with no extra header or
    // body bytes.
    if (m_uiVersion != VERSION_SIZED)
        return reader.ReadString(m_strName) && reader.ReadUInt32(&uiDataSize);

    uint16_t usHeaderSize = 0;
    if (!reader.ReadUInt16(&usHeaderSize))
        return false;
    const int64_t iNameStart = reader.GetStream()->Tell();
    if (!reader.ReadString(m_strName))
        return false;
    // The header size covers the name's length prefix, the name and any extra header bytes.
    const int64_t iNameSize = reader.GetStream()->Tell() - iNameStart;
    // For example, a header size of 10 with the name "abc" taking 4 bytes leaves 6 extra header
    // bytes to skip.
    if (iNameSize > usHeaderSize || !reader.Skip(static_cast<size_t>(usHeaderSize - iNameSize)))
        return false;

    uint32_t uiBodySize = 0;
    if (!reader.ReadUInt32(&uiBodySize) || !reader.ReadUInt32(&uiDataSize))
        return false;
    // The body size covers the data size field, the data and any extra body bytes.
    if (uiBodySize < 4 || uiBodySize - 4 < uiDataSize)
        return false;
    // For example, a body size of 20 with a data size of 12 leaves 20 - 4 - 12 = 4 extra bytes.
    uiExtraBody = uiBodySize - 4 - uiDataSize;
    return true;
}

bool CChunk::ReadDataSection(Stream* pStream, uint32_t uiDataSize, uint32_t& uiBudget)
{
    const int64_t iRemaining = pStream->GetRemaining();
    // Unlike ReadLength, an unknown remaining length is rejected here.
    if (iRemaining < 0 || uiDataSize > static_cast<uint64_t>(iRemaining))
        return false;
    const int64_t iDataStart = pStream->Tell();
    // The window limits ReadData to the data bytes of this chunk.
    Strong<CStreamRangeStream> pWindow(new CStreamRangeStream(pStream, iDataStart, uiDataSize));
    // The budget is exposed to ReadData, through TakeNodes(uint64_t), only for the length of this
    // call.
    m_pReadBudget = &uiBudget;
    const bool bRead = ReadData(pWindow);
    m_pReadBudget = nullptr;
    if (!bRead)
        return false;
    // The next field follows the data section whatever the chunk type consumed of it.
    return pStream->Seek(static_cast<long>(iDataStart + uiDataSize), SEEK_ORIGIN_BEGIN);
}

bool CChunk::ReadChildren(CBinaryReader& reader, unsigned uiDepth, uint32_t& uiBudget)
{
    uint32_t uiCount = 0;
    uint64_t uiMinChildSize = MIN_CHILD_SIZE_COMPACT;
    if (m_uiVersion == VERSION_SIZED)
    {
        uint16_t usCount = 0;
        if (!reader.ReadUInt16(&usCount))
            return false;
        uiCount = usCount;
        uiMinChildSize = MIN_CHILD_SIZE_SIZED;
    }
    else if (!reader.ReadUInt32(&uiCount))
        return false;

    const int64_t iRemaining = reader.GetStream()->GetRemaining();
    // For example, 100 remaining bytes in the compact format allow at most 100 / 13 = 7 children.
    if (iRemaining < 0 || uiCount > static_cast<uint64_t>(iRemaining) / uiMinChildSize || uiCount > uiBudget)
        return false;
    m_Children.reserve(uiCount);
    for (uint32_t i = 0; i < uiCount; ++i)
    {
        if (!ReadChild(reader, uiDepth, uiBudget))
            return false;
    }
    return true;
}

bool CChunk::ReadChild(CBinaryReader& reader, unsigned uiDepth, uint32_t& uiBudget)
{
    uint32_t uiType = 0;
    // Each child takes one node from the budget before any of its bytes are read.
    if (!TakeNodes(uiBudget, 1) || !reader.ReadUInt32(&uiType))
        return false;
    CChunk* pChild = CChunkTypes::_Create(uiType);
    // The parent is set before reading. If the read fails, the delete's Orphan finds the child
    // absent from m_Children and leaves the siblings alone.
    pChild->m_pParent = this;
    pChild->m_uiVersion = m_uiVersion;
    pChild->m_uiIndex = m_Children.size();
    if (!pChild->ReadBody(reader, uiDepth + 1, uiBudget))
    {
        delete pChild;
        return false;
    }
    // Process runs after the child's whole subtree has been read, and before the child is stored.
    pChild->Process();
    m_Children.push_back(pChild);
    return true;
}

// Writes the name, the data section, a 32-bit child count, and then each child's type followed by
// its own Write. This chunk's own type is written by the caller.
bool CChunk::Write(Stream* pStream) const
{
    CBinaryWriter writer(pStream);
    if (!writer.WriteString(m_strName) || !WriteDataSection(pStream))
        return false;
    if (m_Children.size() > UINT32_MAX || !writer.WriteUInt32(static_cast<uint32_t>(m_Children.size())))
        return false;
    for (const CChunk* pChild : m_Children)
    {
        if (!writer.WriteUInt32(pChild->m_uiType) || !pChild->Write(pStream))
            return false;
    }
    return true;
}

bool CChunk::WriteDataSection(Stream* pStream) const
{
    // The size goes first, so the data is gathered before it is copied out.
    Strong<CUnlimitedStream> pData(new CUnlimitedStream());
    // A failing WriteData leaves nothing written to pStream.
    if (!WriteData(pData))
        return false;
    const int64_t iSize = pData->GetLength();
    if (iSize > UINT32_MAX)
        return false;
    CBinaryWriter writer(pStream);
    return writer.WriteUInt32(static_cast<uint32_t>(iSize)) && writer.Write(pData->GetData(), iSize);
}

CElementChunk* CChunk::FindChunk(size_t uiStart, const char* szName) const
{
    if (szName == nullptr)
        return nullptr;
    for (size_t i = uiStart; i < m_Children.size(); ++i)
    {
        auto* pElement = dynamic_cast<CElementChunk*>(m_Children[i]);
        if (pElement != nullptr && strcasecmp(pElement->GetName().c_str(), szName) == 0)
            return pElement;
    }
    return nullptr;
}

void CChunk::AddChild(CChunk* pChild)
{
    // A chunk already in another tree is removed from it first, then takes this chunk's version
    // and the next index.
    pChild->Orphan();
    pChild->m_pParent = this;
    pChild->m_uiVersion = m_uiVersion;
    pChild->m_uiIndex = m_Children.size();
    m_Children.push_back(pChild);
}

void CChunk::Orphan()
{
    if (m_pParent == nullptr)
        return;
    // A child whose read failed was never stored, so it is only removed when it is really there.
    std::vector<CChunk*>& siblings = m_pParent->m_Children;
    if (m_uiIndex < siblings.size() && siblings[m_uiIndex] == this)
    {
        siblings.erase(siblings.begin() + static_cast<ptrdiff_t>(m_uiIndex));
        // Later siblings shift down, so removing index 1 of 4 renumbers the old indices 2 and 3 as
        // 1 and 2.
        m_pParent->ReindexChildren(m_uiIndex);
    }
    m_pParent = nullptr;
    m_uiIndex = 0;
}

std::vector<CChunk*> CChunk::DetachChildren()
{
    for (CChunk* pChild : m_Children)
    {
        pChild->m_pParent = nullptr;
        pChild->m_uiIndex = 0;
    }
    // Children come back with their links cleared, so the caller owns them and deleting them does
    // not touch this chunk.
    return std::exchange(m_Children, {});
}

void CChunk::ReindexChildren(size_t uiFrom)
{
    for (size_t i = uiFrom; i < m_Children.size(); ++i)
        m_Children[i]->m_uiIndex = i;
}

bool CChunk::TakeNodes(uint32_t& uiBudget, uint64_t uiCount)
{
    if (uiCount > uiBudget)
        return false;
    // The cast keeps the value, because uiCount was checked to be no larger than the 32-bit
    // budget.
    uiBudget -= static_cast<uint32_t>(uiCount);
    return true;
}

bool CChunk::TakeNodes(uint64_t uiCount)
{
    // Outside a read there is no budget, and any count is accepted.
    return m_pReadBudget == nullptr || TakeNodes(*m_pReadBudget, uiCount);
}

unsigned CChunk::GetDepth() const
{
    unsigned uiDepth = 0;
    for (const CChunk* pParent = m_pParent; pParent != nullptr; pParent = pParent->m_pParent)
        ++uiDepth;
    return uiDepth;
}

} // namespace Orvane3D
