/*
 * Indexes a tar archive held in a stream and serves its regular files as read-only sub-streams.
 * Read walks header blocks from the stream's current position and collects file and directory
 * headers into m_Headers. Process then builds a tree of CEntry nodes from the regular-file names,
 * creating directories along the way. Children are keyed by a CRC32 of the name, lowercased when
 * the archive is case-insensitive, and the stored name is compared to resolve collisions. Open,
 * Exists and Enumerate all resolve paths through Find, and each opened file is a range over the
 * shared archive stream.
 */
#include "Engine/TARArchive.h"

#include "Engine/CRC32.h"
#include "Engine/MemoryStream.h"
#include "Engine/StreamRangeStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <strings.h>

namespace Orvane3D
{

// A node of the name tree: a directory with children by name key, or a file with the index of its header.
class CTARArchive::CEntry
{
public:
    CEntry(std::string strName, bool bDirectory, int64_t iHeader)
        : m_bDirectory(bDirectory), m_iHeader(iHeader), m_strName(std::move(strName))
    {
    }

    // For files m_iHeader indexes m_Headers; for directories it is -1.
    bool m_bDirectory;
    int64_t m_iHeader;
    std::string m_strName;
    // Keyed by Key(name); each child's m_strName is the spelling that first claimed its key.
    std::unordered_map<uint32_t, std::unique_ptr<CEntry>> m_Children;
};

namespace
{

// Field offsets and widths of a header block.
constexpr size_t HDR_NAME_OFFSET = 0;
constexpr size_t HDR_NAME_WIDTH = 100;
constexpr size_t HDR_SIZE_OFFSET = 124;
constexpr size_t HDR_SIZE_WIDTH = 12;
constexpr size_t HDR_MTIME_OFFSET = 136;
constexpr size_t HDR_MTIME_WIDTH = 12;
constexpr size_t HDR_CHECKSUM_OFFSET = 148;
constexpr size_t HDR_CHECKSUM_WIDTH = 8;
constexpr size_t HDR_TYPE_OFFSET = 156;
// A "ustar" magic here marks a header whose prefix field extends the name.
constexpr size_t HDR_MAGIC_OFFSET = 257;
constexpr size_t HDR_PREFIX_OFFSET = 345;
constexpr size_t HDR_PREFIX_WIDTH = 155;

using tBlock = uint8_t[CTARArchive::BLOCK_SIZE];

// An octal number of at most width bytes, ending at the first space or NUL. False for any other character; width
// keeps the value far below 64 bits.
bool ReadOctal(const tBlock& block, size_t offset, size_t width, uint64_t& ullValue)
{
    // Example: "0000644" followed by NUL parses to 420. A field filled to its full width with
    // digits ends without any terminator.
    ullValue = 0;
    for (size_t i = offset; i < offset + width; i++)
    {
        uint8_t c = block[i];
        if (c == ' ' || c == '\0')
            return true;
        if (c < '0' || c > '7')
            return false;
        ullValue = (ullValue << 3) | static_cast<uint64_t>(c - '0');
    }
    return true;
}

// ReadHeader ends the index at the first all-zero block.
bool IsZeroBlock(const tBlock& block)
{
    return std::all_of(std::begin(block), std::end(block), [](uint8_t b) { return b == 0; });
}

// Writers disagree on whether header bytes are signed; either sum is accepted.
bool ChecksumMatches(const tBlock& block)
{
    uint64_t ullStored = 0;
    if (!ReadOctal(block, HDR_CHECKSUM_OFFSET, HDR_CHECKSUM_WIDTH, ullStored))
        return false;
    int64_t iUnsigned = 0;
    int64_t iSigned = 0;
    for (size_t i = 0; i < CTARArchive::BLOCK_SIZE; i++)
    {
        // The stored checksum was computed with its own field filled with spaces, so those eight
        // bytes are summed as spaces.
        bool bInField = i >= HDR_CHECKSUM_OFFSET && i < HDR_CHECKSUM_OFFSET + HDR_CHECKSUM_WIDTH;
        uint8_t byte = bInField ? ' ' : block[i];
        iUnsigned += byte;
        iSigned += static_cast<int8_t>(byte);
    }
    return static_cast<int64_t>(ullStored) == iUnsigned || static_cast<int64_t>(ullStored) == iSigned;
}

std::string_view Field(const tBlock& block, size_t offset, size_t width)
{
    const char* p = reinterpret_cast<const char*>(block + offset);
    // strnlen stops at width because a full-width field has no terminating NUL.
    return std::string_view(p, strnlen(p, width));
}

std::string FullName(const tBlock& block)
{
    std::string strName;
    std::string_view prefix = Field(block, HDR_PREFIX_OFFSET, HDR_PREFIX_WIDTH);
    // The prefix is joined only for headers carrying the ustar magic; in other headers the bytes
    // at this offset are ignored.
    if (std::memcmp(block + HDR_MAGIC_OFFSET, "ustar", 5) == 0 && !prefix.empty())
    {
        strName = prefix;
        strName += '/';
    }
    strName += Field(block, HDR_NAME_OFFSET, HDR_NAME_WIDTH);
    // Names longer than MAX_NAME_LENGTH are cut to that length.
    if (strName.size() > CTARArchive::MAX_NAME_LENGTH)
        strName.resize(CTARArchive::MAX_NAME_LENGTH);
    return strName;
}

// Splits at "/"; empty components and "." are dropped. False when a component is "..".
bool SplitName(std::string_view name, std::vector<std::string_view>& components)
{
    components.clear();
    size_t start = 0;
    // The <= lets the component after the last slash be examined. "a//./b" yields {"a", "b"}, and
    // "a/../b" is rejected.
    while (start <= name.size())
    {
        size_t end = std::min(name.find('/', start), name.size());
        std::string_view component = name.substr(start, end - start);
        if (component == "..")
            return false;
        if (!component.empty() && component != ".")
            components.push_back(component);
        start = end + 1;
    }
    return true;
}

} // namespace

// The root is a nameless directory with no header.
CTARArchive::CTARArchive() : m_pRoot(std::make_unique<CEntry>(std::string(), true, -1)) {}

CTARArchive::~CTARArchive() = default;

void CTARArchive::Close()
{
    m_pStream = nullptr;
    m_Headers.clear();
    // shrink_to_fit releases the header storage as well as the entries.
    m_Headers.shrink_to_fit();
    m_pRoot = std::make_unique<CEntry>(std::string(), true, -1);
}

std::unique_ptr<CTARArchive> CTARArchive::FromMemory(const void* pData, size_t size, bool bCaseSensitive)
{
    auto pArchive = std::make_unique<CTARArchive>();
    pArchive->SetCaseSensitive(bCaseSensitive);
    Strong<CMemoryStream> pStream(new CMemoryStream(pData, size));
    if (!pArchive->Read(pStream))
        return nullptr;
    return pArchive;
}

bool CTARArchive::Read(Stream* pStream)
{
    // Any previous index is dropped first, so a failed Read leaves an empty archive.
    Close();
    if (!pStream)
        return false;
    // The archive keeps a strong reference to the stream for later Open calls.
    m_pStream = Strong<Stream>::Share(pStream);
    int64_t iStart = pStream->Tell();
    int64_t iLength = pStream->GetLength();
    // A negative position or length, from a stream that cannot report them, fails the read.
    if (iStart < 0 || iLength < iStart)
    {
        Close();
        return false;
    }
    uint64_t ullPosition = static_cast<uint64_t>(iStart);
    for (;;)
    {
        // ReadHeader moves ullPosition past each header and its data; both ADDED and SKIPPED
        // continue the loop.
        eHeaderResult result = ReadHeader(ullPosition, static_cast<uint64_t>(iLength));
        if (result == eHeaderResult::CORRUPT)
        {
            Close();
            return false;
        }
        if (result == eHeaderResult::END)
            break;
    }
    Process();
    return true;
}

CTARArchive::eHeaderResult CTARArchive::ReadHeader(uint64_t& ullPosition, uint64_t ullLength)
{
    tBlock block;
    // A short read, a failed seek, a position too large for long, or an all-zero block ends the
    // index normally instead of reporting corruption.
    if (ullPosition > ullLength || ullLength - ullPosition < BLOCK_SIZE ||
        ullPosition > static_cast<uint64_t>(std::numeric_limits<long>::max()) ||
        !m_pStream->Seek(static_cast<long>(ullPosition), SEEK_ORIGIN_BEGIN) ||
        m_pStream->Read(block, BLOCK_SIZE) != BLOCK_SIZE || IsZeroBlock(block))
        return eHeaderResult::END;
    // A checksum mismatch is treated as corruption and makes Read fail as a whole.
    if (!ChecksumMatches(block))
        return eHeaderResult::CORRUPT;

    tHeader header;
    if (!ReadOctal(block, HDR_SIZE_OFFSET, HDR_SIZE_WIDTH, header.m_ullSize) ||
        !ReadOctal(block, HDR_MTIME_OFFSET, HDR_MTIME_WIDTH, header.m_ullModifiedTime))
        return eHeaderResult::CORRUPT;
    header.m_ullOffset = ullPosition + BLOCK_SIZE;
    // Data that runs past the end of the stream means the archive was cut short: the index ends before it.
    uint64_t ullRemaining = ullLength - header.m_ullOffset;
    if (header.m_ullSize > ullRemaining)
        return eHeaderResult::END;
    // Data occupies whole blocks: a size of 0 takes none, any size from 1 to BLOCK_SIZE takes one,
    // and one byte more takes two.
    uint64_t ullPadded = (header.m_ullSize + BLOCK_SIZE - 1) / BLOCK_SIZE * BLOCK_SIZE;
    ullPosition = header.m_ullOffset + ullPadded;

    // A NUL type byte is read as a regular file. Only regular files ('0') and directories ('5')
    // are kept; other types are stepped over without an index entry.
    char type = block[HDR_TYPE_OFFSET] == '\0' ? '0' : static_cast<char>(block[HDR_TYPE_OFFSET]);
    if (type != '0' && type != '5')
        return eHeaderResult::SKIPPED;
    header.m_Type = type;
    header.m_strName = FullName(block);
    m_Headers.push_back(std::move(header));
    return eHeaderResult::ADDED;
}

uint32_t CTARArchive::Key(std::string_view name) const
{
    return m_bCaseSensitive ? CRC32Hash(name) : CRC32HashLowerCase(name);
}

void CTARArchive::Process()
{
    // Directory headers are not inserted, so a directory exists in the tree only when some file
    // lies beneath it.
    m_pRoot = std::make_unique<CEntry>(std::string(), true, -1);
    for (size_t i = 0; i < m_Headers.size(); i++)
    {
        if (m_Headers[i].m_Type == '0')
            AddFile(i);
    }
}

void CTARArchive::AddFile(size_t index)
{
    const std::string& strName = m_Headers[index].m_strName;
    std::vector<std::string_view> components;
    // Old archives mark directories with a trailing "/"; names that climb with ".." are not served.
    if (strName.empty() || strName.back() == '/' || !SplitName(strName, components) || components.empty())
        return;
    CEntry* pDirectory = m_pRoot.get();
    for (size_t i = 0; i + 1 < components.size(); i++)
    {
        // operator[] inserts an empty slot, which is filled with a new directory when the key is
        // unseen.
        auto& pChild = pDirectory->m_Children[Key(components[i])];
        if (!pChild)
            pChild = std::make_unique<CEntry>(std::string(components[i]), true, -1);
        // A file already holds this name (or another name with the same key): the earlier entry wins.
        if (!pChild->m_bDirectory || pChild->m_strName != components[i])
            return;
        pDirectory = pChild.get();
    }
    // A file whose key is already taken in this directory is not added.
    auto& pFile = pDirectory->m_Children[Key(components.back())];
    if (!pFile)
        pFile = std::make_unique<CEntry>(std::string(components.back()), false, static_cast<int64_t>(index));
}

const CTARArchive::CEntry* CTARArchive::Find(std::string_view path, bool bRootAllowed) const
{
    // One leading slash is ignored, so "/a/b" and "a/b" name the same entry.
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    if (path.empty())
        return bRootAllowed ? m_pRoot.get() : nullptr;
    const CEntry* pEntry = m_pRoot.get();
    size_t start = 0;
    // Unlike SplitName, this walk does not skip empty components, so "a//b" or a trailing slash
    // fails the lookup.
    while (start <= path.size())
    {
        // A file reached before the last component, as in "file.txt/x", ends the walk with
        // nullptr.
        if (!pEntry->m_bDirectory)
            return nullptr;
        size_t end = std::min(path.find('/', start), path.size());
        std::string_view component = path.substr(start, end - start);
        auto it = pEntry->m_Children.find(Key(component));
        if (it == pEntry->m_Children.end())
            return nullptr;
        // Keys can collide: the name itself must match too.
        const std::string& strName = it->second->m_strName;
        bool bSame = m_bCaseSensitive ? strName == component
                                      : strName.size() == component.size() &&
                                            strncasecmp(strName.data(), component.data(), component.size()) == 0;
        if (!bSame)
            return nullptr;
        pEntry = it->second.get();
        start = end + 1;
    }
    return pEntry;
}

Strong<Stream> CTARArchive::Open(std::string_view path, bool bWritable)
{
    // Writable requests, and an archive with no stream, get no stream.
    const CEntry* pEntry = bWritable || !m_pStream ? nullptr : Find(path, false);
    if (!pEntry || pEntry->m_bDirectory)
        return nullptr;
    const tHeader& header = m_Headers[static_cast<size_t>(pEntry->m_iHeader)];
    // The returned stream covers only this file's data bytes, which begin just after its header
    // block.
    return Strong<Stream>(new CStreamRangeStream(m_pStream, header.m_ullOffset, header.m_ullSize));
}

bool CTARArchive::Exists(std::string_view path, bool bFile, bool bDirectory)
{
    const CEntry* pEntry = Find(path, false);
    if (!pEntry)
        return false;
    return pEntry->m_bDirectory ? bDirectory : bFile;
}

bool CTARArchive::Enumerate(std::string_view path, CFileMgr::tEnumerateCallback callback, void* pUser)
{
    // A missing directory or a null callback counts as nothing to list and returns true; false
    // comes only from a callback that stops the walk.
    const CEntry* pDirectory = callback ? Find(path, true) : nullptr;
    if (!pDirectory || !pDirectory->m_bDirectory)
        return true;
    CFileMgr::tDirectoryEntry entry;
    // The reported path drops one leading slash, matching the paths Find accepts.
    entry.m_strPath = path.substr(!path.empty() && path.front() == '/' ? 1 : 0);
    // Children are visited in unordered_map order, which is unspecified.
    for (const auto& [uiKey, pChild] : pDirectory->m_Children)
    {
        entry.m_strName = pChild->m_strName;
        entry.m_bFile = !pChild->m_bDirectory;
        entry.m_bDirectory = pChild->m_bDirectory;
        if (!callback(entry, pUser))
            return false;
    }
    return true;
}

} // namespace Orvane3D
