#pragma once

#include "Scripting/Resource.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace Orvane3D
{

class CElementChunk;
class CVirtualFileMgr;

// Reads a resource's meta.xml into its lists (dependencies, maps, scripts, client files) and publishes its client
// files for download.
class CMetaLoader
{
public:
    // Files are read and copied in blocks of this size.
    static constexpr size_t BLOCK_SIZE = 1048576;

    CMetaLoader(CResource* pResource, bool bServerMode) : m_pResource(pResource), m_bServerMode(bServerMode) {}

    bool Load();
    // Copies every client file to /htdocs/resources/<resource>/<name hash> and removes the files published there
    // before that the resource no longer lists.
    static void Publish(CResource* pResource);
    // Removes the published files of the named resource, except those kept, and its directory once it is empty.
    static void Unpublish(CVirtualFileMgr* pFiles, const std::string& strResource,
                          const std::unordered_set<std::string>& keep = {});
    // The names of the entries of a directory, directories or files as asked.
    static std::vector<std::string> ListEntries(CVirtualFileMgr* pFiles, const std::string& strPath, bool bDirectories);

    // Where client files are published, below the executable's directory.
    static constexpr const char* PUBLISH_ROOT = "/htdocs/resources";
    // SHA-256 of the lower-cased name as 64 upper-case hexadecimal digits.
    static std::string HashName(std::string_view name);

private:
    bool LoadHeader(const CElementChunk& root);
    bool LoadDependencies(const CElementChunk& root);
    bool LoadScripts(const CElementChunk& root, const char* szElement);
    bool LoadScript(const CElementChunk& element, bool bMap);
    bool LoadFiles(const CElementChunk& root);
    bool LoadFile(const CElementChunk& element);
    // False (with an error) for a src that names something outside the resource.
    bool CheckSource(const char* szSource) const;
    bool ReadWhole(Stream* pStream, tScript& script, const char* szSource) const;
    bool Fail(const char* szFormat, const char* szFirst) const;

    CResource* m_pResource;
    bool m_bServerMode;
};

} // namespace Orvane3D
