/*
 * Reads a resource's meta.xml into its header fields, dependency list, server and client scripts,
 * and client file list. Load runs the steps in a fixed order and stops at the first failure,
 * logging a reason that names the resource. In server mode each client file also gets its size and
 * CRC32. Publish then copies the files under PUBLISH_ROOT, named by the SHA-256 hash of their
 * names, and Unpublish deletes copies that are no longer listed.
 */
#include "Scripting/MetaLoader.h"

#include "Engine/Context.h"
#include "Engine/ElementChunk.h"
#include "Engine/StringManager.h"
#include "Engine/VirtualFileMgr.h"
#include "Scripting/ResourceMgr.h"

#include <openssl/evp.h>
#include <strings.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace Orvane3D
{

namespace
{
bool IsNamed(const CChunk* pChunk, const char* szName)
{
    // Only element chunks whose name matches, ignoring case, are taken; other chunk kinds are
    // skipped.
    return pChunk->GetType() == CElementChunk::TYPE && strcasecmp(pChunk->GetName().c_str(), szName) == 0;
}

bool IsValue(const char* szValue, const char* szExpected)
{
    return szValue != nullptr && strcasecmp(szValue, szExpected) == 0;
}

eClientScriptLanguage LanguageCode(const char* szLanguage)
{
    if (IsValue(szLanguage, "lua"))
        return CLIENT_SCRIPT_LUA;
    if (IsValue(szLanguage, "squirrel"))
        return CLIENT_SCRIPT_SQUIRREL;
    if (IsValue(szLanguage, "javascript"))
        return CLIENT_SCRIPT_JAVASCRIPT;
    // Any other or missing language gives CLIENT_SCRIPT_NONE without failing the load.
    return CLIENT_SCRIPT_NONE;
}

// Reads the stream to its end in blocks, handing each block to the consumer; false on a read error.
template <typename TConsumer> bool ForEachBlock(Stream* pStream, TConsumer consumer)
{
    std::vector<uint8_t> block(CMetaLoader::BLOCK_SIZE);
    for (;;)
    {
        uint64_t read = pStream->Read(block.data(), block.size());
        // A read of 0 bytes ends the loop with true. A count larger than the buffer, or a consumer
        // returning false, ends it with false.
        if (read == 0)
            return true;
        if (read > block.size() || !consumer(block.data(), static_cast<size_t>(read)))
            return false;
    }
}
} // namespace

std::string CMetaLoader::HashName(std::string_view name)
{
    // Lowercased first, so names that differ only in case share a hash.
    std::string strLower(name);
    for (char& c : strLower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int uiLength = 0;
    // If the digest fails, an empty string is returned.
    if (EVP_Digest(strLower.data(), strLower.size(), digest, &uiLength, EVP_sha256(), nullptr) != 1)
        return {};
    std::string strHex;
    strHex.reserve(uiLength * 2);
    char szByte[3];
    for (unsigned int i = 0; i < uiLength; ++i)
    {
        // Each byte becomes two uppercase hex digits, so a 32-byte SHA-256 digest gives 64
        // characters.
        snprintf(szByte, sizeof(szByte), "%02X", digest[i]);
        strHex += szByte;
    }
    return strHex;
}

bool CMetaLoader::Load()
{
    CResource& resource = *m_pResource;
    Strong<Stream> pMeta = resource.OpenFile("meta.xml", false);
    if (!pMeta)
    {
        LogError("unable to load meta.xml in resource %s!", resource.m_sName.c_str());
        return false;
    }
    std::string strError;
    std::unique_ptr<CElementChunk> pRoot = CElementChunk::Load(pMeta, &strError);
    if (!pRoot)
    {
        // The parser's reason helps an author find the fault in the file.
        LogError("meta.xml of resource %s does not parse: %s", resource.m_sName.c_str(), strError.c_str());
        return false;
    }
    // The header and dependencies are read before the old script and file lists are cleared.
    if (!LoadHeader(*pRoot) || !LoadDependencies(*pRoot))
        return false;
    resource.ClearScripts();
    resource.m_ClientFiles.clear();
    // Maps load first, then scripts, then files. A failure part way leaves the lists holding what
    // was read up to that point.
    if (!LoadScripts(*pRoot, "map") || !LoadScripts(*pRoot, "script") || !LoadFiles(*pRoot))
        return false;
    // Publishing happens only after every element has loaded.
    if (m_bServerMode)
        Publish(m_pResource);
    return true;
}

bool CMetaLoader::LoadHeader(const CElementChunk& root)
{
    CResource& resource = *m_pResource;
    // Dependencies are cleared here, so LoadDependencies always starts from an empty list.
    resource.m_Dependencies.clear();
    resource.m_iDownloadPriorityGroup = 0;
    if (const CElementChunk* pGroup = root.FindChunk(0, "download_priority_group"))
        resource.m_iDownloadPriorityGroup = std::atoi(pGroup->GetText().c_str());
    const char* szVersion = root.Attribute("version");
    const char* szAuthor = root.Attribute("author");
    const char* szDescription = root.Attribute("description");
    // Missing attributes become empty strings; this step never fails.
    resource.m_sVersion = szVersion != nullptr ? szVersion : "";
    resource.m_sAuthor = szAuthor != nullptr ? szAuthor : "";
    resource.m_sDescription = szDescription != nullptr ? szDescription : "";
    return true;
}

bool CMetaLoader::LoadDependencies(const CElementChunk& root)
{
    CResource& resource = *m_pResource;
    for (const CChunk* pChild : root.GetChildren())
    {
        if (!IsNamed(pChild, "dependency"))
            continue;
        const char* szSource = static_cast<const CElementChunk*>(pChild)->Attribute("src");
        // A dependency with no src is looked up by the empty name. Without a manager, no
        // dependency can be found.
        CResource* pDependency = resource.m_pMgr != nullptr
                                     ? resource.m_pMgr->FindResourceByName(szSource != nullptr ? szSource : "")
                                     : nullptr;
        if (pDependency == nullptr)
        {
            LogWarn("Unable to find dependency %s for resource %s!", szSource != nullptr ? szSource : "",
                    resource.m_sName.c_str());
            // The first missing dependency fails the whole load, and the dependencies found before
            // it stay in the list.
            return false;
        }
        resource.m_Dependencies.push_back(pDependency);
    }
    return true;
}

bool CMetaLoader::LoadScripts(const CElementChunk& root, const char* szElement)
{
    // Map elements skip the language check and get the map script type.
    bool bMap = strcasecmp(szElement, "map") == 0;
    for (const CChunk* pChild : root.GetChildren())
    {
        if (IsNamed(pChild, szElement) && !LoadScript(*static_cast<const CElementChunk*>(pChild), bMap))
            return false;
    }
    return true;
}

bool CMetaLoader::CheckSource(const char* szSource) const
{
    std::string_view source(szSource);
    // Rejects an empty path, a path starting with a slash or backslash, and any path containing
    // "..". So "scripts/../x.lua" and even "a..b.lua" are refused, while "scripts/x.lua" passes.
    if (source.empty() || source.front() == '/' || source.front() == '\\' ||
        source.find("..") != std::string_view::npos)
    {
        LogError("src %s in resource %s does not name a file inside the resource!", szSource,
                 m_pResource->m_sName.c_str());
        return false;
    }
    return true;
}

bool CMetaLoader::LoadScript(const CElementChunk& element, bool bMap)
{
    const char* szName = m_pResource->m_sName.c_str();
    const char* szKind = bMap ? "map" : "script";
    const char* szSource = element.Attribute("src");
    const char* szType = element.Attribute("type");
    const char* szLanguage = element.Attribute("language");
    if (szSource == nullptr)
        return Fail(bMap ? "src attribute missing on map element in resource %s!"
                         : "src attribute missing on script element in resource %s!",
                    szName);
    if (szType == nullptr)
        return Fail(bMap ? "type attribute missing on map element in resource %s!"
                         : "type attribute missing on script element in resource %s!",
                    szName);
    // Maps need no language. Scripts need one, though its value is not checked here.
    if (!bMap && szLanguage == nullptr)
        return Fail("language attribute missing on script element in resource %s!", szName);
    bool bServer = IsValue(szType, "server");
    // The type must be server or client, in any case.
    if (!bServer && !IsValue(szType, "client"))
        return Fail("invalid type in resource %s!", szName);
    if (!CheckSource(szSource))
        return false;
    tScript script;
    script.m_Type = bMap ? CLIENT_SCRIPT_MAP : LanguageCode(szLanguage);
    // A resource read from an archive with no directory path keeps src as it is; otherwise src is
    // joined to the resource's path.
    script.m_strPath = m_pResource->IsFromArchive() && m_pResource->m_sDirectoryPath.empty()
                           ? std::string(szSource)
                           : m_pResource->JoinPath(szSource);
    Strong<Stream> pStream = m_pResource->OpenFile(szSource, false);
    if (!pStream)
    {
        LogError("unable to load %s %s in resource %s!", szKind, szSource, szName);
        return false;
    }
    if (!ReadWhole(pStream, script, szSource))
        return false;
    (bServer ? m_pResource->m_ServerScripts : m_pResource->m_ClientScripts).push_back(std::move(script));
    return true;
}

bool CMetaLoader::ReadWhole(Stream* pStream, tScript& script, const char* szSource) const
{
    int64_t llLength = pStream->GetLength();
    // A negative length fails the read.
    if (llLength >= 0)
    {
        std::vector<uint8_t> data(static_cast<size_t>(llLength));
        // The whole file must come back from a single Read, and a short read fails.
        if (pStream->Read(data.data(), data.size()) == data.size())
        {
            script.m_ullSize = static_cast<uint64_t>(llLength);
            // The buffer is shared and const, so copies of the script share one buffer.
            script.m_pData = std::make_shared<const std::vector<uint8_t>>(std::move(data));
            return true;
        }
    }
    LogError("unable to read script %s in resource %s!", szSource, m_pResource->m_sName.c_str());
    return false;
}

bool CMetaLoader::LoadFiles(const CElementChunk& root)
{
    for (const CChunk* pChild : root.GetChildren())
    {
        if (IsNamed(pChild, "file") && !LoadFile(*static_cast<const CElementChunk*>(pChild)))
            return false;
    }
    return true;
}

bool CMetaLoader::LoadFile(const CElementChunk& element)
{
    const char* szName = m_pResource->m_sName.c_str();
    const char* szSource = element.Attribute("src");
    const char* szType = element.Attribute("type");
    if (szSource == nullptr || szType == nullptr)
        return Fail("src or type attribute missing on file element in resource %s!", szName);
    if (!CheckSource(szSource))
        return false;
    Strong<Stream> pStream = m_pResource->OpenFile(szSource, false);
    if (!pStream)
    {
        LogError("unable to load file %s in resource %s!", szSource, szName);
        return false;
    }
    // Only client files are allowed. The stream is opened above, so a missing file is reported
    // before a wrong type.
    if (!IsValue(szType, "client"))
        return Fail("invalid type in resource %s!", szName);
    tClientFile file;
    file.m_strSource = szSource;
    // Names longer than MAX_NAME_LENGTH are cut, and the hash is taken of the cut name.
    file.m_strName = file.m_strSource.substr(0, tClientFile::MAX_NAME_LENGTH);
    file.m_strNameHash = HashName(file.m_strName);
    // true is passed to ToBoolean as the fallback for the download attribute.
    file.m_bDownload = StringManager::ToBoolean(element.Attribute("download"), true);
    if (m_bServerMode)
    {
        uint64_t ullSize = 0;
        // Starts from zlib's initial CRC value, and each block extends it.
        uLong crc = crc32(0L, Z_NULL, 0);
        bool bRead = ForEachBlock(pStream,
                                  [&](const uint8_t* pData, size_t size)
                                  {
                                      crc = crc32(crc, pData, static_cast<uInt>(size));
                                      ullSize += size;
                                      return true;
                                  });
        if (!bRead)
        {
            LogError("unable to load file %s in resource %s!", szSource, szName);
            return false;
        }
        // Outside server mode, size and CRC keep tClientFile's defaults.
        file.m_ullSize = ullSize;
        file.m_uiCRC = static_cast<uint32_t>(crc);
    }
    m_pResource->m_ClientFiles.push_back(std::move(file));
    return true;
}

bool CMetaLoader::Fail(const char* szFormat, const char* szFirst) const
{
    // Logs with the single string argument and returns false, so callers can return its result
    // directly.
    LogMessage(LOG_ERROR, szFormat, szFirst);
    return false;
}

void CMetaLoader::Publish(CResource* pResource)
{
    CResourceMgr* pMgr = pResource->GetManager();
    // Without a manager or a file system, nothing is published or removed.
    if (pMgr == nullptr || pMgr->GetFileSystem() == nullptr)
        return;
    std::unordered_set<std::string> published;
    for (const tClientFile& file : pResource->GetClientFiles())
    {
        // The hash is recorded before the copy is tried, so Unpublish does not delete the copy of
        // a file that fails to open or to create.
        published.insert(file.m_strNameHash);
        Strong<Stream> pSource = pResource->OpenFile(file.m_strSource.c_str(), false);
        if (!pSource)
            continue;
        // For resource "race", the target is PUBLISH_ROOT, then "/race/", then the file's name
        // hash.
        std::string strTarget = std::string(PUBLISH_ROOT) + "/" + pResource->GetName() + "/" + file.m_strNameHash;
        Strong<Stream> pTarget = pMgr->GetFileSystem()->Create(strTarget);
        if (!pTarget)
            continue;
        // A failed write stops copying that file, and the result is ignored.
        ForEachBlock(pSource, [&](const uint8_t* pData, size_t size) { return pTarget->Write(pData, size) == size; });
    }
    Unpublish(pMgr->GetFileSystem(), pResource->GetName(), published);
}

namespace
{
struct tListing
{
    std::vector<std::string> m_Names;
    bool m_bDirectories;
};

bool CBListEntry(const CFileMgr::tDirectoryEntry& entry, void* pUser)
{
    auto* pListing = static_cast<tListing*>(pUser);
    // m_bDirectories chooses whether directories or plain files are collected.
    if (pListing->m_bDirectories ? entry.m_bDirectory : !entry.m_bDirectory)
        pListing->m_Names.push_back(entry.m_strName);
    // Returns true for every entry.
    return true;
}
} // namespace

std::vector<std::string> CMetaLoader::ListEntries(CVirtualFileMgr* pFiles, const std::string& strPath,
                                                  bool bDirectories)
{
    // With no file manager, the listing is empty.
    tListing listing{{}, bDirectories};
    if (pFiles != nullptr)
        pFiles->Enumerate(strPath, CBListEntry, &listing);
    return listing.m_Names;
}

void CMetaLoader::Unpublish(CVirtualFileMgr* pFiles, const std::string& strResource,
                            const std::unordered_set<std::string>& keep)
{
    // An empty resource name returns at once instead of working on the directory PUBLISH_ROOT plus
    // "/".
    if (pFiles == nullptr || strResource.empty())
        return;
    std::string strDirectory = std::string(PUBLISH_ROOT) + "/" + strResource;
    // Only plain files are listed, so subdirectories are never removed here.
    for (const std::string& strName : ListEntries(pFiles, strDirectory, false))
    {
        if (keep.count(strName) == 0)
            pFiles->Remove(strDirectory + "/" + strName);
    }
    // With nothing to keep, the resource's directory itself is removed after its files.
    if (keep.empty())
        pFiles->Remove(strDirectory);
}

} // namespace Orvane3D
