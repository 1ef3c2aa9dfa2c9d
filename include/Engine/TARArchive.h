#pragma once

#include "Engine/VirtualFileMgr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Orvane3D
{

// A read-only file manager over a TAR archive held in any stream. The archive is indexed once; files are served as
// window streams onto the source stream, which each of them keeps alive.
class CTARArchive : public CVirtualFileMgr
{
public:
    static constexpr size_t BLOCK_SIZE = 512;
    static constexpr size_t MAX_NAME_LENGTH = 255;

    // One file or directory header, in archive order.
    struct tHeader
    {
        std::string m_strName;
        char m_Type = '0';
        uint64_t m_ullOffset = 0;
        uint64_t m_ullSize = 0;
        uint64_t m_ullModifiedTime = 0;
    };

    CTARArchive();
    ~CTARArchive() override;
    CTARArchive(const CTARArchive&) = delete;
    CTARArchive& operator=(const CTARArchive&) = delete;

    // Whether name lookups tell upper from lower case; chosen before Read.
    void SetCaseSensitive(bool bCaseSensitive) { m_bCaseSensitive = bCaseSensitive; }
    // Indexes the archive from the stream's position. A header with a wrong checksum or a malformed number fails the
    // whole read; an archive cut short is indexed up to its last complete entry.
    bool Read(Stream* pStream);
    void Close();

    // An archive over memory the caller keeps alive for the archive's life, or null when it does not read.
    static std::unique_ptr<CTARArchive> FromMemory(const void* pData, size_t size, bool bCaseSensitive);

    Strong<Stream> Open(std::string_view path, bool bWritable) override;
    Strong<Stream> Create(std::string_view path) override { return nullptr; }
    bool Exists(std::string_view path, bool bFile, bool bDirectory) override;
    bool Enumerate(std::string_view path, CFileMgr::tEnumerateCallback callback, void* pUser) override;

    const std::vector<tHeader>& GetHeaders() const { return m_Headers; }

private:
    class CEntry;

    enum class eHeaderResult
    {
        ADDED,
        SKIPPED,
        END,
        CORRUPT,
    };

    eHeaderResult ReadHeader(uint64_t& ullPosition, uint64_t ullLength);
    void Process();
    void AddFile(size_t index);
    const CEntry* Find(std::string_view path, bool bRootAllowed) const;
    uint32_t Key(std::string_view name) const;

    Strong<Stream> m_pStream;
    std::vector<tHeader> m_Headers;
    std::unique_ptr<CEntry> m_pRoot;
    bool m_bCaseSensitive = true;
};

} // namespace Orvane3D
