#pragma once

#include "Engine/OrvaneReference.h"
#include "Engine/Stream.h"

#include <string>
#include <string_view>

namespace Orvane3D
{

// The native file layer: static operations on native paths, used by the mounted directories.
class CFileMgr
{
public:
    // What an enumeration callback receives for each entry of a directory.
    struct tDirectoryEntry
    {
        std::string m_strPath;
        std::string m_strName;
        bool m_bFile = false;
        bool m_bDirectory = false;
    };

    // Returns false to stop the walk.
    using tEnumerateCallback = bool (*)(const tDirectoryEntry& entry, void* pUser);

    // Mode "rb", or "r+b" when writable.
    static Strong<Stream> Open(const std::string& strPath, bool bWritable);
    // Creates the missing directories of the path (mode 0755), then creates or truncates the file ("wb+").
    static Strong<Stream> Create(const std::string& strPath);
    static bool Exists(const std::string& strPath, bool bFile, bool bDirectory);
    // Calls back for every entry but "." and ".."; true when the walk was not stopped (also for a missing directory).
    static bool Enumerate(const std::string& strPath, tEnumerateCallback callback, void* pUser);
    // Failures (an existing directory, for one) are ignored.
    static void MakeDirectory(const std::string& strPath);
    // A file, a link (not its target) or an empty directory; false when nothing was removed.
    static bool Remove(const std::string& strPath);
};

} // namespace Orvane3D
