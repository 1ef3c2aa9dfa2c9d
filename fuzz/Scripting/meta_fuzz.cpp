// meta.xml loading: the input is the description file of the only resource, whose directory also holds a few files
// that descriptions may name.
#include "Engine/MemoryStream.h"
#include "Engine/Scripting.h"
#include "Engine/UnlimitedStream.h"
#include "Engine/VirtualFileMgr.h"
#include "Scripting/ResourceMgr.h"

#include <cstdint>
#include <map>
#include <string>

using namespace Orvane3D;

namespace
{
// A read-only file tree in memory: /resources/fuzz/ with meta.xml and three files.
class CMemoryFiles : public CVirtualFileMgr
{
public:
    // Keyed by full path; the transparent comparator lets Open look a path up as a string_view
    // without building a std::string.
    std::map<std::string, std::string, std::less<>> m_Files;

    Strong<Stream> Open(std::string_view path, bool bWritable) override
    {
        auto it = m_Files.find(path);
        // Any request to write, and any path not stored, gets a null stream, so the tree stays
        // read-only.
        if (bWritable || it == m_Files.end())
            return nullptr;
        return Strong<Stream>::Adopt(new CMemoryStream(it->second.data(), it->second.size()));
    }
    // Ignores the path and hands back an empty growing stream; nothing written there ever becomes
    // visible to Open.
    Strong<Stream> Create(std::string_view path) override { return Strong<Stream>::Adopt(new CUnlimitedStream()); }
    bool Exists(std::string_view path, bool bFile, bool bDirectory) override
    {
        // Only stored files count; a directory is never reported as existing.
        return bFile && m_Files.count(std::string(path)) != 0;
    }
    bool Enumerate(std::string_view path, CFileMgr::tEnumerateCallback callback, void* pUser) override
    {
        // Only /resources has an entry; listing any other path yields nothing but still reports
        // success.
        if (path != "/resources")
            return true;
        CFileMgr::tDirectoryEntry entry{"/resources", "fuzz", false, true};
        // The callback's answer is passed straight back as the result of the listing.
        return callback(entry, pUser);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    CMemoryFiles files;
    // The fuzz input becomes the resource's description; the three files below give it real names
    // to refer to.
    files.m_Files["/resources/fuzz/meta.xml"] = std::string(reinterpret_cast<const char*>(pData), size);
    files.m_Files["/resources/fuzz/a.lua"] = "x = 1";
    files.m_Files["/resources/fuzz/b.map"] = "<map/>";
    files.m_Files["/resources/fuzz/c.png"] = std::string(300, 'c');
    CScripting scripting;
    CResourceMgr manager(&scripting, &files);
    manager.RefreshResources(false);
    Strong<CUnlimitedStream> pInfo = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream());
    // The client info is written into a throwaway stream only so that this path runs over whatever
    // was loaded.
    manager.WriteClientInfo(pInfo);
    return 0;
}
