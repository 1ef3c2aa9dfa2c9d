/*
 * Maps virtual paths onto a native base directory and forwards each file operation to CFileMgr
 * with the mapped path. ToNativePath refuses any path containing a NUL byte or a ".." component,
 * and every path while no base path is set. Open, Create, Exists and Remove then fail, and
 * Enumerate reports success.
 */
#include "Engine/MountedPath.h"

namespace Orvane3D
{

namespace
{

// A ".." component anywhere would let a virtual path climb out of the mounted directory.
bool HasParentComponent(std::string_view path)
{
    // The loop also runs when start equals size, so a trailing empty component is examined. For
    // "a/../b" the components are "a", "..", "b", and the second one matches.
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

bool CMountedPath::ToNativePath(std::string_view path, std::string& strNative) const
{
    if (m_sBasePath.empty() || path.find('\0') != std::string_view::npos || HasParentComponent(path))
        return false;
    // One leading slash is dropped, so "/x" and "x" map to the same native path.
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    strNative = m_sBasePath;
    if (path.empty())
        return true;
    // A separator is added only when the base lacks one: base "data" or "data/" with path "a.txt"
    // both give "data/a.txt". The base was checked to be non-empty above, so back() is valid here.
    char last = strNative.back();
    if (last != '/' && last != '\\')
        strNative += '/';
    strNative += path;
    return true;
}

Strong<Stream> CMountedPath::Open(std::string_view path, bool bWritable)
{
    std::string strNative;
    return ToNativePath(path, strNative) ? CFileMgr::Open(strNative, bWritable) : nullptr;
}

Strong<Stream> CMountedPath::Create(std::string_view path)
{
    std::string strNative;
    return ToNativePath(path, strNative) ? CFileMgr::Create(strNative) : nullptr;
}

bool CMountedPath::Exists(std::string_view path, bool bFile, bool bDirectory)
{
    std::string strNative;
    return ToNativePath(path, strNative) && CFileMgr::Exists(strNative, bFile, bDirectory);
}

bool CMountedPath::Remove(std::string_view path)
{
    std::string strNative;
    return ToNativePath(path, strNative) && CFileMgr::Remove(strNative);
}

bool CMountedPath::Enumerate(std::string_view path, CFileMgr::tEnumerateCallback callback, void* pUser)
{
    std::string strNative;
    // A refused path returns true here, unlike the other operations, and the callback is never
    // invoked.
    return !ToNativePath(path, strNative) || CFileMgr::Enumerate(strNative, callback, pUser);
}

} // namespace Orvane3D
