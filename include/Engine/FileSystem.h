#pragma once

#include "Engine/VirtualFileMgr.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Orvane3D
{

// The stack of file managers behind every virtual path. Named mount points (keyed by the CRC-32 of a first path
// component) are asked first, then the root managers in the order they were mounted; the first answer wins.
class CFileSystem : public CVirtualFileMgr
{
public:
    CFileSystem() = default;
    ~CFileSystem() override;
    CFileSystem(const CFileSystem&) = delete;
    CFileSystem& operator=(const CFileSystem&) = delete;

    // Takes ownership. Without a name the manager joins the end of the root list; with one it serves the paths that
    // begin with that component, and an exclusive mount point ends lookups that miss there. False for no manager.
    bool Mount(std::unique_ptr<CVirtualFileMgr> pManager, std::string_view name = {}, bool bExclusive = false);
    // The same with a mounted native directory; false for an empty directory path.
    bool Mount(std::string_view nativePath, std::string_view name = {}, bool bExclusive = false);

    Strong<Stream> Open(std::string_view path, bool bWritable) override;
    Strong<Stream> Create(std::string_view path) override;
    bool Exists(std::string_view path, bool bFile, bool bDirectory) override;
    // Merges the listings: a name is reported once, as the first manager that has it lists it.
    bool Enumerate(std::string_view path, CFileMgr::tEnumerateCallback callback, void* pUser) override;
    // Removes through the first manager that can.
    bool Remove(std::string_view path) override;

    // The native path of a virtual one under the first root directory mount whose base exists; an empty path gives
    // that base followed by "/".
    bool ResolvePath(std::string_view path, std::string& strNative) const;

    size_t GetRootCount() const { return m_RootMgrs.size(); }

private:
    struct tMountPoint
    {
        std::unique_ptr<CVirtualFileMgr> m_pManager;
        bool m_bExclusive = false;
    };

    // One candidate of a lookup: the manager and the path it is given.
    struct tCandidate
    {
        CVirtualFileMgr* m_pManager;
        std::string m_strPath;
        bool m_bExclusive;
    };

    std::vector<tCandidate> Candidates(std::string_view path) const;

    std::vector<std::unique_ptr<CVirtualFileMgr>> m_RootMgrs;
    std::multimap<uint32_t, tMountPoint> m_MountPoints;
};

} // namespace Orvane3D
