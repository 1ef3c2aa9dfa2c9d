/*
 * Serves native files and directories through POSIX calls and the standard stream class. Open and
 * Create both end in a local helper that opens a standard stream with an fopen-style mode. Open
 * first requires, through Exists, that the path is a regular file. Create first makes each parent
 * directory. Enumerate lists a directory with readdir, stats each entry to classify it, and passes
 * it to the caller's callback until the callback returns false.
 */
#include "Engine/FileMgr.h"

#include "Engine/StandardStream.h"

#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>

namespace Orvane3D
{

namespace
{

Strong<Stream> OpenNative(const std::string& strPath, const char* szMode)
{
    Strong<CStandardStream> pStream = CStandardStream::Open(strPath.c_str(), szMode);
    return Strong<Stream>(std::move(pStream));
}

bool StatusMatches(const struct stat& status, bool bFile, bool bDirectory)
{
    return (bFile && S_ISREG(status.st_mode)) || (bDirectory && S_ISDIR(status.st_mode));
}

} // namespace

Strong<Stream> CFileMgr::Open(const std::string& strPath, bool bWritable)
{
    // A directory opens with fopen on Linux but cannot be read: only regular files are served.
    if (!Exists(strPath, true, false))
        return nullptr;
    return OpenNative(strPath, bWritable ? "r+b" : "rb");
}

Strong<Stream> CFileMgr::Create(const std::string& strPath)
{
    // Either separator ends the directory part, but the parent walk below splits only at '/', so
    // intermediate directories are made only at forward slashes.
    size_t slash = strPath.find_last_of("/\\");
    if (slash != std::string::npos)
    {
        // A file directly under the root, such as "/x", gives slash 0 and the directory "/".
        std::string strDirectory = slash == 0 ? std::string("/") : strPath.substr(0, slash);
        // Searching from index 1 skips a leading root slash. For "/a/b/c/f" the directory is
        // "/a/b/c", the loop makes "/a" and then "/a/b", and the call below makes "/a/b/c".
        for (size_t i = strDirectory.find('/', 1); i != std::string::npos; i = strDirectory.find('/', i + 1))
            MakeDirectory(strDirectory.substr(0, i));
        MakeDirectory(strDirectory);
    }
    return OpenNative(strPath, "wb+");
}

bool CFileMgr::Exists(const std::string& strPath, bool bFile, bool bDirectory)
{
    struct stat status;
    if (stat(strPath.c_str(), &status) != 0)
        return false;
    return StatusMatches(status, bFile, bDirectory);
}

bool CFileMgr::Enumerate(const std::string& strPath, tEnumerateCallback callback, void* pUser)
{
    DIR* pDirectory = opendir(strPath.c_str());
    // A directory that cannot be opened counts as a completed, empty listing and returns true.
    if (!pDirectory)
        return true;
    bool bCompleted = true;
    // One entry object is reused for every callback; its path stays the listed directory and only
    // the name and flags change.
    tDirectoryEntry entry;
    entry.m_strPath = strPath;
    while (dirent* pEntry = readdir(pDirectory))
    {
        std::string_view name = pEntry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat status;
        // Entries that cannot be stat'ed are skipped without a report.
        if (stat((strPath + "/" + pEntry->d_name).c_str(), &status) != 0)
            continue;
        entry.m_strName = pEntry->d_name;
        entry.m_bFile = S_ISREG(status.st_mode);
        entry.m_bDirectory = S_ISDIR(status.st_mode);
        if (!callback(entry, pUser))
        {
            bCompleted = false;
            break;
        }
    }
    closedir(pDirectory);
    return bCompleted;
}

bool CFileMgr::Remove(const std::string& strPath)
{
    std::error_code error;
    // The error_code overload keeps remove from throwing; it returns false when nothing was
    // removed or on error.
    return std::filesystem::remove(strPath, error);
}

void CFileMgr::MakeDirectory(const std::string& strPath)
{
    // The mkdir result is discarded, so neither an existing directory nor a failed creation is
    // reported.
    mkdir(strPath.c_str(), 0755);
}

} // namespace Orvane3D
