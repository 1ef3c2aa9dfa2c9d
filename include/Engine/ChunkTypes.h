#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

namespace Orvane3D
{
class CChunk;

// Maps chunk type identifiers to the classes that read them. Identifiers nobody registered make a raw data chunk
// that keeps the identifier, so unknown chunks are stored as they are and their children are still read.
class CChunkTypes
{
public:
    using Creator = CChunk* (*)(uint32_t uiType);

    // Small identifiers index a flat table; larger ones go to a hash map.
    static constexpr uint32_t FLAT_TABLE_SIZE = 100;

    // The registry of the process, with the engine's own types registered.
    static CChunkTypes& Get();
    // A new chunk of the class registered for uiType; never null.
    static CChunk* _Create(uint32_t uiType) { return Get().Create(uiType); }

    void Register(uint32_t uiType, Creator pCreator);
    CChunk* Create(uint32_t uiType) const;

private:
    CChunkTypes();
    Creator Find(uint32_t uiType) const;

    std::array<Creator, FLAT_TABLE_SIZE> m_FlatTable{};
    std::unordered_map<uint32_t, Creator> m_LargeTypes;
};

} // namespace Orvane3D
