/*
 * Merges several virtual file managers into one path space. Managers mounted with an empty name
 * are roots that see every path. Named mounts are keyed by the CRC32 hash of the first path
 * component and see only the rest of the path. Each operation gets an ordered list from Candidates
 * (matching named mounts first, then every root with the full absolute path) and tries them in
 * turn, stopping at the first success or at a failing exclusive mount. Enumerate merges the
 * listings so each name is reported once, and ResolvePath maps to a native path through the first
 * usable mounted native root.
 */
#include "Engine/FileSystem.h"

#include "Engine/CRC32.h"
#include "Engine/MountedPath.h"

#include <unordered_set>

namespace Orvane3D
{

namespace
{

// State of one merged enumeration: the caller's callback and the names already reported.
struct tMergedWalk
{
    // The caller's callback and user pointer, invoked for each entry that survives the duplicate
    // filter.
    CFileMgr::tEnumerateCallback m_Callback;
    void* m_pUser;
    // Absolute virtual directory written into every entry handed to the caller.
    std::string m_strVirtualPath;
    // Names already reported, shared across all candidates of one walk.
    std::unordered_set<std::string> m_Delivered;
};

bool FileSystemEnumerateCallback(const CFileMgr::tDirectoryEntry& entry, void* pUser)
{
    tMergedWalk& walk = *static_cast<tMergedWalk*>(pUser);
    // A name already reported by an earlier candidate is skipped, so earlier mounts shadow later
    // ones. Returning true keeps the native walk going.
    if (walk.m_Delivered.count(entry.m_strName))
        return true;
    // Callers see the virtual directory, never a native path.
    CFileMgr::tDirectoryEntry virtualEntry = entry;
    virtualEntry.m_strPath = walk.m_strVirtualPath;
    if (!walk.m_Callback(virtualEntry, walk.m_pUser))
        return false;
    // The name is recorded only after the caller has accepted the entry.
    walk.m_Delivered.insert(entry.m_strName);
    return true;
}

std::string AbsolutePath(std::string_view path)
{
    // "a/b" becomes "/a/b" and an empty path becomes "/".
    if (!path.empty() && path.front() == '/')
        return std::string(path);
    return "/" + std::string(path);
}

} // namespace

CFileSystem::~CFileSystem()
{
    // Named mount managers are destroyed before the root managers.
    m_MountPoints.clear();
    m_RootMgrs.clear();
}

bool CFileSystem::Mount(std::unique_ptr<CVirtualFileMgr> pManager, std::string_view name, bool bExclusive)
{
    if (!pManager)
        return false;
    if (name.empty())
    {
        // Roots are kept in mount order, which is the order Candidates tries them in.
        m_RootMgrs.push_back(std::move(pManager));
        return true;
    }
    // The key is only the hash of the name, so two names with equal CRC32 hashes share a mount
    // point. Equal names add further managers under one key, and equal_range in Candidates returns
    // all of them.
    m_MountPoints.emplace(CRC32Hash(name), tMountPoint{std::move(pManager), bExclusive});
    return true;
}

bool CFileSystem::Mount(std::string_view nativePath, std::string_view name, bool bExclusive)
{
    if (nativePath.empty())
        return false;
    // The native directory is wrapped in a CMountedPath and handed to the owning overload above.
    return Mount(std::make_unique<CMountedPath>(std::string(nativePath)), name, bExclusive);
}

std::vector<CFileSystem::tCandidate> CFileSystem::Candidates(std::string_view path) const
{
    std::vector<tCandidate> candidates;
    std::string_view rest = path;
    if (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    // For "/data/img/a.png" the key is "data" and the remainder is "/img/a.png". For "/data" the
    // remainder is empty. For an empty path both are empty.
    std::string_view key = rest;
    std::string_view remainder = rest;
    if (!rest.empty() && rest.front() != '/')
    {
        size_t slash = rest.find('/');
        key = rest.substr(0, slash);
        remainder = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    if (!m_MountPoints.empty())
    {
        auto [first, last] = m_MountPoints.equal_range(CRC32Hash(key));
        for (auto it = first; it != last; ++it)
            candidates.push_back({it->second.m_pManager.get(), std::string(remainder), it->second.m_bExclusive});
    }
    std::string strFull = AbsolutePath(path);
    for (const auto& pManager : m_RootMgrs)
        candidates.push_back({pManager.get(), strFull, false});
    return candidates;
}

Strong<Stream> CFileSystem::Open(std::string_view path, bool bWritable)
{
    // Candidates builds a fresh list on every call, so mounts added between calls take effect at
    // once.
    for (const tCandidate& candidate : Candidates(path))
    {
        if (Strong<Stream> pStream = candidate.m_pManager->Open(candidate.m_strPath, bWritable))
            return pStream;
        // A failing exclusive mount hides every later candidate, including all roots.
        if (candidate.m_bExclusive)
            return nullptr;
    }
    return nullptr;
}

Strong<Stream> CFileSystem::Create(std::string_view path)
{
    for (const tCandidate& candidate : Candidates(path))
    {
        if (Strong<Stream> pStream = candidate.m_pManager->Create(candidate.m_strPath))
            return pStream;
        if (candidate.m_bExclusive)
            return nullptr;
    }
    return nullptr;
}

bool CFileSystem::Remove(std::string_view path)
{
    for (const tCandidate& candidate : Candidates(path))
    {
        if (candidate.m_pManager->Remove(candidate.m_strPath))
            return true;
        if (candidate.m_bExclusive)
            return false;
    }
    return false;
}

bool CFileSystem::Exists(std::string_view path, bool bFile, bool bDirectory)
{
    for (const tCandidate& candidate : Candidates(path))
    {
        if (candidate.m_pManager->Exists(candidate.m_strPath, bFile, bDirectory))
            return true;
        if (candidate.m_bExclusive)
            return false;
    }
    return false;
}

bool CFileSystem::Enumerate(std::string_view path, CFileMgr::tEnumerateCallback callback, void* pUser)
{
    // A null callback has nothing to report to, so the walk counts as completed.
    if (!callback)
        return true;
    tMergedWalk walk{callback, pUser, AbsolutePath(path), {}};
    for (const tCandidate& candidate : Candidates(path))
    {
        // Every candidate's listing goes through FileSystemEnumerateCallback with the shared walk
        // state, which filters duplicates across mounts. A false from a manager ends the whole
        // walk with false.
        if (!candidate.m_pManager->Enumerate(candidate.m_strPath, FileSystemEnumerateCallback, &walk))
            return false;
        // Candidates after an exclusive one are not listed, even when its listing succeeded.
        if (candidate.m_bExclusive)
            return true;
    }
    return true;
}

bool CFileSystem::ResolvePath(std::string_view path, std::string& strNative) const
{
    for (const auto& pManager : m_RootMgrs)
    {
        const auto* pMounted = dynamic_cast<const CMountedPath*>(pManager.get());
        // Only root managers are considered, and only those that are CMountedPath with an existing
        // native base directory. The first such root decides the result, whether or not
        // ToNativePath succeeds.
        if (!pMounted || !CFileMgr::Exists(pMounted->GetBasePath(), false, true))
            continue;
        if (path.empty() || path == "/")
        {
            strNative = pMounted->GetBasePath();
            // The root path always ends with '/', so a base "/srv/data" yields "/srv/data/".
            if (strNative.back() != '/')
                strNative += '/';
            return true;
        }
        return pMounted->ToNativePath(path, strNative);
    }
    return false;
}

} // namespace Orvane3D
