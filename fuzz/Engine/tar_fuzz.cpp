// Reads arbitrary bytes as a TAR archive and walks everything it indexed: every listing, every file through its window
// stream, and lookups of the header names as given.
#include "Engine/MemoryStream.h"
#include "Engine/TARArchive.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{

// The archive being walked and a stack of directory paths still to enumerate.
struct tWalk
{
    CTARArchive* m_pArchive;
    std::vector<std::string> m_Pending;
};

bool Visit(const CFileMgr::tDirectoryEntry& entry, void* pUser)
{
    auto& walk = *static_cast<tWalk*>(pUser);
    // Entries at the root have an empty path, so their name alone is the path.
    std::string strPath = entry.m_strPath.empty() ? entry.m_strName : entry.m_strPath + "/" + entry.m_strName;
    if (entry.m_bDirectory)
    {
        // Directories are queued instead of enumerated here, keeping the walk out of the callback.
        walk.m_Pending.push_back(strPath);
        return true;
    }
    Strong<Stream> pStream = walk.m_pArchive->Open(strPath, false);
    uint8_t buffer[4096];
    // Reads each file to its end in 4 KiB blocks; a file that cannot be opened is skipped.
    while (pStream && pStream->Read(buffer, sizeof(buffer)) > 0)
    {
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    CTARArchive archive;
    // The low bit of the first byte picks case sensitivity; empty input is case sensitive.
    archive.SetCaseSensitive(size == 0 || (pData[0] & 1) == 0);
    Strong<CMemoryStream> pStream(new CMemoryStream(pData, size));
    if (!archive.Read(pStream))
        return 0;

    tWalk walk{&archive, {"/"}};
    while (!walk.m_Pending.empty())
    {
        // Taking from the back makes the walk depth first.
        std::string strDirectory = walk.m_Pending.back();
        walk.m_Pending.pop_back();
        archive.Enumerate(strDirectory, Visit, &walk);
    }
    for (const CTARArchive::tHeader& header : archive.GetHeaders())
    {
        archive.Exists(header.m_strName, true, true);
        Strong<Stream> pFile = archive.Open(header.m_strName, false);
        if (pFile)
            pFile->Seek(-1, 2);
    }
    return 0;
}
