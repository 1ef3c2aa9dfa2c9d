#pragma once

#include "Engine/FileMgr.h"

#include <string_view>

namespace Orvane3D
{

// A source of files under virtual paths ("/" separated, a leading "/" optional). Misses are null streams and false
// results; nothing here reports an error text.
class CVirtualFileMgr
{
public:
    virtual ~CVirtualFileMgr() = default;

    // Read-only, or read and write on an existing file when writable.
    virtual Strong<Stream> Open(std::string_view path, bool bWritable) = 0;
    // Creates or truncates a file for reading and writing.
    virtual Strong<Stream> Create(std::string_view path) = 0;
    // True when the path names a regular file and bFile is set, or a directory and bDirectory is set.
    virtual bool Exists(std::string_view path, bool bFile, bool bDirectory) = 0;
    // Calls back once per entry of the directory; false when the callback stopped the walk, true otherwise.
    virtual bool Enumerate(std::string_view path, CFileMgr::tEnumerateCallback callback, void* pUser) = 0;
    // Removes a file, a link or an empty directory; false when nothing was removed, and always for read-only sources.
    virtual bool Remove(std::string_view path) { return false; }
};

} // namespace Orvane3D
