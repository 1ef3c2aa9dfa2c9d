#pragma once

#include "Engine/VirtualFileMgr.h"

#include <string>

namespace Orvane3D
{

// A native directory serving the virtual paths below it. Paths that would leave it ("..") are refused.
class CMountedPath : public CVirtualFileMgr
{
public:
    explicit CMountedPath(std::string strBasePath) : m_sBasePath(std::move(strBasePath)) {}

    Strong<Stream> Open(std::string_view path, bool bWritable) override;
    Strong<Stream> Create(std::string_view path) override;
    bool Exists(std::string_view path, bool bFile, bool bDirectory) override;
    bool Enumerate(std::string_view path, CFileMgr::tEnumerateCallback callback, void* pUser) override;
    bool Remove(std::string_view path) override;

    const std::string& GetBasePath() const { return m_sBasePath; }

    // The native path behind a virtual one: one leading "/" dropped, the rest appended to the base. False for a
    // path with a ".." component or a NUL, and for an empty base.
    bool ToNativePath(std::string_view path, std::string& strNative) const;

private:
    std::string m_sBasePath;
};

} // namespace Orvane3D
