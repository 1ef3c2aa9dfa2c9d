#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Orvane3D
{
class CVirtualFileMgr;
class Stream;
} // namespace Orvane3D

// One colour combination of a vehicle model: four palette indexes, or four RGB colours when m_bRGB is set.
struct tColourDefinition
{
    bool m_bRGB = false;
    std::array<uint32_t, 4> m_Colours{};
};

// The colour combinations of each vehicle model, read from the game's colour file; new vehicles pick one at random.
class CVehicleColours
{
public:
    using Definitions = std::vector<tColourDefinition>;

    // The colour file of a game, or null for a game that has none.
    static const char* GetFileName(int32_t iGameId);

    // Reads the game's colour file through the file system; false (logged) when the game has none or it cannot be
    // opened.
    bool LoadForGame(int32_t iGameId, Orvane3D::CVirtualFileMgr* pFileSystem);
    // Appends the definitions of a colour file; false for a null stream.
    bool Load(Orvane3D::Stream* pStream);
    // The model's definitions in file order; a model the table does not know gets an empty list, which stays.
    Definitions& FindDefinitions(unsigned int uiModel);
    void Clear();
    size_t GetModelCount() const { return m_Definitions.size(); }

private:
    void ReadLine(const char* szLine, int iLine);

    std::unordered_map<uint32_t, Definitions> m_Definitions;
};
