/*
 * Loads the colour combinations of each vehicle model from a game's text colour file into a map
 * keyed by model id. LoadForGame picks the file by game id and passes the opened stream to Load.
 * Load feeds each line, with its 1-based number, to ReadLine, which skips blank and comment lines,
 * scans the numbers and appends one definition to the model's list.
 */
#include "Game/VehicleColours.h"

#include "Engine/Context.h"
#include "Engine/OrvaneReference.h"
#include "Engine/Stream.h"
#include "Engine/TextReader.h"
#include "Engine/VirtualFileMgr.h"

#include <cstdlib>

using namespace Orvane3D;

namespace
{
// Lines are read into a buffer of this size: longer ones are cut.
constexpr size_t MAX_LINE = 128;
constexpr int FIELDS = 5;
constexpr int MIN_FIELDS = 3;

// Reads up to FIELDS whitespace-separated decimal integers from the start of the line, stopping at the first text that
// is not one; returns how many were read. Out-of-range numbers keep the low bits of their value.
int ScanNumbers(const char* szLine, std::array<int32_t, FIELDS>& values)
{
    int iCount = 0;
    const char* pCursor = szLine;
    while (iCount < FIELDS)
    {
        char* pEnd = nullptr;
        // strtoll skips leading whitespace, so fields may be separated by spaces or tabs.
        long long llValue = std::strtoll(pCursor, &pEnd, 10);
        // No digits at the cursor ends the scan. For example, "400 1 2 x 5" yields three numbers.
        if (pEnd == pCursor)
            break;
        values[iCount++] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(llValue)));
        pCursor = pEnd;
    }
    return iCount;
}
} // namespace

const char* CVehicleColours::GetFileName(int32_t iGameId)
{
    switch (iGameId)
    {
    case 1:
        return "/vehiclecolours.conf";
    case 2:
        return "/vehiclecolours_vc.conf";
    case 3:
        return "/vehiclecolours_sa.conf";
    case 5:
        return "/vehiclecolours_iv.conf";
    default:
        return nullptr;
    }
}

bool CVehicleColours::LoadForGame(int32_t iGameId, CVirtualFileMgr* pFileSystem)
{
    const char* szFile = GetFileName(iGameId);
    Strong<Stream> pStream;
    // With no file name or no file system, pStream stays null and Load reports failure, which is
    // logged below.
    if (szFile != nullptr && pFileSystem != nullptr)
        pStream = pFileSystem->Open(szFile, false);
    if (!Load(pStream))
    {
        LogError("Failed to load vehicle colours!");
        return false;
    }
    return true;
}

bool CVehicleColours::Load(Stream* pStream)
{
    if (pStream == nullptr)
        return false;
    CTextReader reader(pStream);
    char szLine[MAX_LINE];
    int iLine = 0;
    // The counter advances for every line read, comment lines included, so warnings name the
    // line's place in the file.
    while (reader.ReadLine(szLine, sizeof(szLine)))
        ReadLine(szLine, ++iLine);
    return true;
}

void CVehicleColours::ReadLine(const char* szLine, int iLine)
{
    char cFirst = szLine[0];
    if (cFirst == '\0' || cFirst == '#' || cFirst == '\r' || cFirst == '\n')
        return;
    std::array<int32_t, FIELDS> values{};
    // A line needs the model and at least two colours; a missing third or fourth colour stays 0
    // because values is zero-initialised.
    if (ScanNumbers(szLine, values) < MIN_FIELDS)
    {
        LogWarn("vehiclecolours.conf[%d] - bad syntax '%s'", iLine, szLine);
        return;
    }
    tColourDefinition definition;
    for (int i = 0; i < 4; i++)
        definition.m_Colours[i] = static_cast<uint32_t>(values[i + 1]) & 0xFF;
    FindDefinitions(static_cast<uint32_t>(values[0])).push_back(definition);
}

CVehicleColours::Definitions& CVehicleColours::FindDefinitions(unsigned int uiModel)
{
    // operator[] inserts an empty list for an unknown model, so a lookup alone adds an entry to
    // the count.
    return m_Definitions[uiModel];
}

void CVehicleColours::Clear()
{
    m_Definitions.clear();
}
