/*
 * Maps chunk type codes to factory functions so that a reader can build the right chunk object for
 * a type it finds in input. Get returns one shared instance, and its constructor registers four
 * built-in types. Codes below FLAT_TABLE_SIZE go in a directly indexed array and larger codes go
 * in a map. When no factory is registered for a code, Create falls back to a plain data chunk that
 * keeps the type code.
 */
#include "Engine/ChunkTypes.h"

#include "Engine/DataChunk.h"
#include "Engine/ElementChunk.h"
#include "Engine/HistoryChunk.h"
#include "Engine/ImageDataChunk.h"

namespace Orvane3D
{

namespace
{
template <typename T> CChunk* CreateChunk(uint32_t uiType)
{
    return new T();
}
} // namespace

CChunkTypes::CChunkTypes()
{
    Register(CDataChunk::TYPE, CreateChunk<CDataChunk>);
    Register(CImageDataChunk::TYPE, CreateChunk<CImageDataChunk>);
    Register(CHistoryChunk::TYPE, CreateChunk<CHistoryChunk>);
    Register(CElementChunk::TYPE, CreateChunk<CElementChunk>);
}

CChunkTypes& CChunkTypes::Get()
{
    static CChunkTypes s_Types;
    return s_Types;
}

void CChunkTypes::Register(uint32_t uiType, Creator pCreator)
{
    // Registering the same code twice replaces the earlier factory.
    if (uiType < FLAT_TABLE_SIZE)
        m_FlatTable[uiType] = pCreator;
    else
        m_LargeTypes[uiType] = pCreator;
}

CChunk* CChunkTypes::Create(uint32_t uiType) const
{
    Creator pCreator = Find(uiType);
    // Unknown types still load, as raw bytes tagged with their code, instead of making Create
    // return null.
    if (pCreator == nullptr)
        return new CDataChunk(uiType);
    return pCreator(uiType);
}

CChunkTypes::Creator CChunkTypes::Find(uint32_t uiType) const
{
    if (uiType < FLAT_TABLE_SIZE)
        return m_FlatTable[uiType];
    auto it = m_LargeTypes.find(uiType);
    return it == m_LargeTypes.end() ? nullptr : it->second;
}

} // namespace Orvane3D
