/*
 * Exercises CTARArchive, an index built over a tar image in memory, through the generic
 * CVirtualFileMgr calls Open, Exists, Enumerate and Create and through GetHeaders. Most tests
 * build an image with CTarBuilder and pass it to Load, which wraps it in a CMemoryStream and calls
 * Read. They then check what the index holds: file contents, implied directories, rejected names,
 * and how damaged or truncated input is treated. Contents and Listing turn manager calls into
 * plain strings and maps so each case compares in one line.
 */
#include "FileTestSupport.h"

#include "Engine/MemoryStream.h"
#include "Engine/TARArchive.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{

// Keeps the image alive for as long as the archive reads from it.
struct tLoaded
{
    // Filled before the stream is made, and moving a vector keeps its buffer, so the pointer
    // handed to CMemoryStream still points at these bytes after Load returns the struct.
    std::vector<uint8_t> m_Image;
    // Held separately so a test can destroy the archive early while the image lives on.
    std::unique_ptr<CTARArchive> m_pArchive;
    // The result of Read is kept rather than asserted, so tests can also inspect images that were
    // rejected.
    bool m_bRead = false;
};

// Case sensitivity is set before Read, the order every caller here relies on.
tLoaded Load(std::vector<uint8_t> image, bool bCaseSensitive = true)
{
    tLoaded loaded;
    loaded.m_Image = std::move(image);
    loaded.m_pArchive = std::make_unique<CTARArchive>();
    loaded.m_pArchive->SetCaseSensitive(bCaseSensitive);
    Strong<CMemoryStream> pStream(new CMemoryStream(loaded.m_Image.data(), loaded.m_Image.size()));
    loaded.m_bRead = loaded.m_pArchive->Read(pStream);
    return loaded;
}

std::string Contents(CVirtualFileMgr& manager, const std::string& path)
{
    return ReadAll(manager.Open(path, false));
}

// Collects one directory's entries as a map from name to kind: "dir", "file", or "?" when neither
// flag is set. When pSeenPath is given, it ends up holding the m_strPath of the last entry
// reported.
std::map<std::string, std::string> Listing(CVirtualFileMgr& manager, const std::string& path, std::string* pSeenPath)
{
    struct tState
    {
        std::map<std::string, std::string> m_Entries;
        std::string* m_pSeenPath;
    } state{{}, pSeenPath};
    manager.Enumerate(
        path,
        [](const CFileMgr::tDirectoryEntry& entry, void* pUser)
        {
            auto& s = *static_cast<tState*>(pUser);
            s.m_Entries[entry.m_strName] = entry.m_bDirectory ? "dir" : (entry.m_bFile ? "file" : "?");
            if (s.m_pSeenPath)
                *s.m_pSeenPath = entry.m_strPath;
            // Returning true keeps the enumeration going; EnumerateListsOneDirectory shows that
            // false stops it.
            return true;
        },
        &state);
    return state.m_Entries;
}

} // namespace

TEST(TARArchive, IndexesUstarNamesAndServesFileWindows)
{
    CTarBuilder builder;
    // The fourth field of Add is the ustar prefix, so the first entry is indexed as a/b/c.txt. The
    // 700-byte file spans two 512-byte data blocks, so its window must reach into a second block.
    builder.Add({"c.txt", "in a/b", '0', "a/b"}).File("x/y", "why").File("top.txt", std::string(700, 't'));
    tLoaded loaded = Load(builder.Finish());
    ASSERT_TRUE(loaded.m_bRead);
    CTARArchive& archive = *loaded.m_pArchive;

    EXPECT_EQ(Contents(archive, "/a/b/c.txt"), "in a/b");
    // Lookups accept a path with or without the leading slash.
    EXPECT_EQ(Contents(archive, "a/b/c.txt"), "in a/b");
    EXPECT_EQ(Contents(archive, "/x/y"), "why");
    EXPECT_EQ(Contents(archive, "/top.txt"), std::string(700, 't'));

    // The flags are (file, directory). x exists only as a directory implied by x/y, and x/y exists
    // only as a file.
    EXPECT_TRUE(archive.Exists("/x", false, true));
    EXPECT_FALSE(archive.Exists("/x", true, false));
    EXPECT_TRUE(archive.Exists("/x/y", true, false));
    EXPECT_FALSE(archive.Exists("/x/y", false, true));
    // A trailing slash, an empty path and a path beneath a file all miss; none of them is
    // normalised into a hit.
    EXPECT_FALSE(archive.Exists("/x/", true, true));
    EXPECT_FALSE(archive.Exists("", true, true));
    EXPECT_FALSE(archive.Exists("/x/y/z", true, true));

    // Directories do not open, writable opens are refused even for real files, and Create gives
    // null on this index.
    EXPECT_EQ(archive.Open("/x", false), nullptr);
    EXPECT_EQ(archive.Open("/x/y", true), nullptr);
    EXPECT_EQ(archive.Open("/missing", false), nullptr);
    EXPECT_EQ(archive.Create("/new.txt"), nullptr);

    // Only the three file entries have headers; a, a/b and x are implied and do not appear. The
    // stored name is prefix and name joined, and the modification time is the value the builder
    // writes.
    ASSERT_EQ(archive.GetHeaders().size(), 3u);
    EXPECT_EQ(archive.GetHeaders()[0].m_strName, "a/b/c.txt");
    EXPECT_EQ(archive.GetHeaders()[0].m_ullModifiedTime, 1700000000u);
}

TEST(TARArchive, WindowStreamStaysInsideItsFileAndOutlivesTheArchive)
{
    tLoaded loaded = Load(CTarBuilder().File("a", "12345").File("b", "next").Finish());
    ASSERT_TRUE(loaded.m_bRead);
    // The stream is taken before the archive is destroyed, so it must keep working without it;
    // only m_Image outlives the archive here.
    Strong<Stream> pStream = loaded.m_pArchive->Open("a", false);
    ASSERT_NE(pStream, nullptr);
    loaded.m_pArchive.reset();

    EXPECT_EQ(pStream->GetLength(), 5);
    char buffer[600] = {};
    // A 600-byte request returns only the 5 bytes of a, not the padding, header or data of b that
    // follow in the image.
    EXPECT_EQ(pStream->Read(buffer, sizeof(buffer)), 5u);
    EXPECT_EQ(std::string(buffer), "12345");
    // At the end of the window, further reads give 0.
    EXPECT_EQ(pStream->Read(buffer, 1), 0u);
    // Origin 0 seeks from the start of the file's window, as the read of "23" from offset 1 shows.
    EXPECT_TRUE(pStream->Seek(1, 0));
    EXPECT_EQ(pStream->Read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "23");
    // Window streams refuse writes.
    EXPECT_EQ(pStream->Write("x", 1), 0u);
}

TEST(TARArchive, ChecksumIsCheckedSignedOrUnsigned)
{
    // The name holds bytes with the high bit set. Summing header bytes as signed chars therefore
    // gives a different checksum than summing them as unsigned, and the ASSERT_NE below confirms
    // that the two fields differ.
    std::vector<uint8_t> good = CTarBuilder().File("\xE9t\xE9.txt", "summer").Finish();
    EXPECT_TRUE(Load(good).m_bRead);

    std::vector<uint8_t> signedSum = good;
    CTarBuilder::SetChecksum(signedSum.data(), true);
    // Bytes 148 to 155 of a header are the ustar checksum field.
    ASSERT_NE(std::vector<uint8_t>(signedSum.begin() + 148, signedSum.begin() + 156),
              std::vector<uint8_t>(good.begin() + 148, good.begin() + 156));
    tLoaded loaded = Load(signedSum);
    // Read accepts a header whose stored checksum matches either way of summing.
    ASSERT_TRUE(loaded.m_bRead);
    EXPECT_EQ(Contents(*loaded.m_pArchive, "\xE9t\xE9.txt"), "summer");

    std::vector<uint8_t> badFirst = good;
    // Flipping one name bit makes the stored checksum stale, so the only header fails and Read
    // returns false.
    badFirst[0] ^= 1;
    EXPECT_FALSE(Load(badFirst).m_bRead);

    std::vector<uint8_t> badSecond = CTarBuilder().File("a", "1").File("b", "2").Finish();
    // The second header starts at 1024: the first header takes 512 bytes, and the one-byte data of
    // a is padded to a full 512-byte block. Damaging it fails the whole Read, even after a valid
    // first entry.
    badSecond[1024 + 1] = 'z';
    tLoaded rejected = Load(badSecond);
    EXPECT_FALSE(rejected.m_bRead);
    // A failed Read leaves no index at all, so even the intact entry a is gone.
    EXPECT_TRUE(rejected.m_pArchive->GetHeaders().empty());
    EXPECT_EQ(Contents(*rejected.m_pArchive, "a"), "<none>");
}

TEST(TARArchive, TruncatedArchivesKeepTheirCompleteEntries)
{
    // Finish(false) leaves out the end blocks. Header one sits at 0 with its data at 512, header
    // two at 1024, and the 600 data bytes run from 1536 to 2136, then padding follows.
    std::vector<uint8_t> image = CTarBuilder().File("one", "first").File("two", std::string(600, '2')).Finish(false);
    struct tCase
    {
        size_t m_Length;
        std::vector<std::string> m_Found;
    };
    // In every case Read succeeds. An entry is kept only if its whole header and all its data
    // bytes fit; padding and end blocks may be missing. An empty image gives an empty index.
    const tCase cases[] = {
        {image.size(), {"one", "two"}},     // no end blocks at all
        {1024 + 512 + 600, {"one", "two"}}, // last padding missing
        {1024 + 512 + 599, {"one"}},        // data of the second file cut short
        {1024 + 300, {"one"}},              // second header cut short
        {0, {}},
    };
    for (const tCase& c : cases)
    {
        // Each case keeps the first m_Length bytes: 1024 + 512 + 599 cuts the last data byte of
        // two, and 1024 + 300 cuts into its header.
        tLoaded loaded = Load(std::vector<uint8_t>(image.begin(), image.begin() + c.m_Length));
        EXPECT_TRUE(loaded.m_bRead) << c.m_Length;
        EXPECT_EQ(loaded.m_pArchive->GetHeaders().size(), c.m_Found.size()) << c.m_Length;
        for (const std::string& name : c.m_Found)
            EXPECT_TRUE(loaded.m_pArchive->Exists(name, true, false)) << c.m_Length << " " << name;
    }
}

TEST(TARArchive, HostileNumbersAndNamesAreBounded)
{
    // A size far beyond the image ends the index; a size that is not octal is a damaged header.
    tLoaded huge = Load(CTarBuilder().File("ok", "fine").Add({"big", "x", '0', "", true, "77777777777"}).Finish());
    // Read still succeeds and keeps the earlier entry ok, but big is not indexed.
    EXPECT_TRUE(huge.m_bRead);
    EXPECT_EQ(huge.m_pArchive->GetHeaders().size(), 1u);
    EXPECT_EQ(Contents(*huge.m_pArchive, "big"), "<none>");

    // A size field with a non-octal digit fails the whole Read, unlike an oversized size.
    EXPECT_FALSE(Load(CTarBuilder().Add({"bad", "x", '0', "", true, "12x"}).Finish()).m_bRead);
    // Twelve digits with no terminator are read within the field only.
    EXPECT_TRUE(Load(CTarBuilder().Add({"wide", "x", '0', "", true, "000000000001"}).Finish()).m_bRead);

    // Name and prefix filling their whole fields, without terminators: the name is cut at 255 characters.
    std::string prefix(155, 'p');
    std::string name(100, 'n');
    // 155 prefix characters, a joining slash and 100 name characters make 256. The substr below
    // trims this to MAX_NAME_LENGTH, and the trimmed name is also the lookup key.
    tLoaded full = Load(CTarBuilder().Add({name, "data", '0', prefix}).Finish());
    ASSERT_TRUE(full.m_bRead);
    std::string expected = (prefix + "/" + name).substr(0, CTARArchive::MAX_NAME_LENGTH);
    EXPECT_EQ(full.m_pArchive->GetHeaders()[0].m_strName, expected);
    EXPECT_EQ(Contents(*full.m_pArchive, expected), "data");

    // Without the ustar magic the prefix field is not part of the name.
    tLoaded old = Load(CTarBuilder().Add({"plain", "v7", '0', "", false}).Finish());
    // The fifth field, false, leaves out the ustar magic, so the header is old-style.
    ASSERT_TRUE(old.m_bRead);
    EXPECT_EQ(Contents(*old.m_pArchive, "plain"), "v7");
}

TEST(TARArchive, NameTreeRules)
{
    CTarBuilder builder;
    builder.File("dup", "first")
        .File("dup", "second")
        .File("./dot/file", "dotted")
        .File("../escape", "no")
        .File("in/../out", "no")
        .File("file", "a file")
        .File("file/child", "hidden by the file")
        .File("dir/child", "child")
        .File("dir", "hidden by the directory")
        .File("old-style-dir/", "")
        .Directory("only-header")
        .Add({"link", "", '2'})
        .Add({"pax", "20 path=elsewhere\n", 'x'})
        .File("after-pax", "still read");
    tLoaded loaded = Load(builder.Finish());
    ASSERT_TRUE(loaded.m_bRead);
    CTARArchive& archive = *loaded.m_pArchive;

    // With duplicate names, the first entry wins.
    EXPECT_EQ(Contents(archive, "dup"), "first");
    // A leading ./ is dropped from stored names.
    EXPECT_EQ(Contents(archive, "dot/file"), "dotted");
    // Names with a .. component are left out entirely, not resolved, so neither ../escape, escape
    // nor out is present.
    EXPECT_FALSE(archive.Exists("../escape", true, true));
    EXPECT_FALSE(archive.Exists("escape", true, true));
    EXPECT_FALSE(archive.Exists("out", true, true));
    // In both orders the earlier entry decides the kind. A file blocks a later child beneath it,
    // and a directory implied by dir/child blocks a later file named dir.
    EXPECT_EQ(Contents(archive, "file"), "a file");
    EXPECT_FALSE(archive.Exists("file/child", true, true));
    EXPECT_EQ(Contents(archive, "dir/child"), "child");
    EXPECT_TRUE(archive.Exists("dir", false, true));
    EXPECT_FALSE(archive.Exists("dir", true, false));
    // A name with a trailing slash, a directory header on its own and a link header of type '2'
    // all create nothing that can be found.
    EXPECT_FALSE(archive.Exists("old-style-dir", true, true));
    EXPECT_FALSE(archive.Exists("only-header", true, true));
    EXPECT_FALSE(archive.Exists("link", true, true));
    // The pax header of type 'x' and its data are skipped, its path record does not rename the
    // following entry, and reading carries on.
    EXPECT_EQ(Contents(archive, "after-pax"), "still read");
}

TEST(TARArchive, CaseSensitivityOfLookups)
{
    std::vector<uint8_t> image = CTarBuilder().File("Docs/ReadMe.TXT", "hello").Finish();
    tLoaded sensitive = Load(image, true);
    EXPECT_EQ(Contents(*sensitive.m_pArchive, "Docs/ReadMe.TXT"), "hello");
    // In case-sensitive mode, a path with different case misses.
    EXPECT_EQ(Contents(*sensitive.m_pArchive, "docs/readme.txt"), "<none>");

    tLoaded insensitive = Load(image, false);
    EXPECT_EQ(Contents(*insensitive.m_pArchive, "docs/readme.txt"), "hello");
    // Case-insensitive matching also covers the directory implied by the entry.
    EXPECT_TRUE(insensitive.m_pArchive->Exists("DOCS", false, true));
}

TEST(TARArchive, EnumerateListsOneDirectory)
{
    tLoaded loaded = Load(CTarBuilder().File("r/a.txt", "1").File("r/sub/b.txt", "2").File("top", "3").Finish());
    ASSERT_TRUE(loaded.m_bRead);
    CTARArchive& archive = *loaded.m_pArchive;

    std::string seenPath;
    // Only direct children appear, with sub reported as a directory; b.txt below it is not listed.
    EXPECT_EQ(Listing(archive, "/r", &seenPath),
              (std::map<std::string, std::string>{{"a.txt", "file"}, {"sub", "dir"}}));
    // The entry path is the listed directory without its leading slash.
    EXPECT_EQ(seenPath, "r");
    EXPECT_EQ(Listing(archive, "/", nullptr), (std::map<std::string, std::string>{{"r", "dir"}, {"top", "file"}}));
    // Listing a missing path or a file reports nothing.
    EXPECT_TRUE(Listing(archive, "/missing", nullptr).empty());
    EXPECT_TRUE(Listing(archive, "/top", nullptr).empty());

    int calls = 0;
    auto stopAtOnce = [](const CFileMgr::tDirectoryEntry&, void* pUser)
    {
        ++*static_cast<int*>(pUser);
        return false;
    };
    // The callback returns false on the first entry, so the enumeration stops and Enumerate
    // returns false.
    EXPECT_FALSE(archive.Enumerate("/r", stopAtOnce, &calls));
    EXPECT_EQ(calls, 1);
    // With nothing to list, the callback is never called and Enumerate returns true, so calls
    // stays at 1.
    EXPECT_TRUE(archive.Enumerate("/missing", stopAtOnce, &calls));
    EXPECT_EQ(calls, 1);
}

TEST(TARArchive, ReadReplacesTheEarlierIndex)
{
    std::vector<uint8_t> first = CTarBuilder().File("old", "1").Finish();
    std::vector<uint8_t> second = CTarBuilder().File("new", "2").Finish();
    CTARArchive archive;
    Strong<CMemoryStream> pFirst(new CMemoryStream(first.data(), first.size()));
    Strong<CMemoryStream> pSecond(new CMemoryStream(second.data(), second.size()));
    ASSERT_TRUE(archive.Read(pFirst));
    // A second Read on the same archive replaces the first index rather than merging with it.
    ASSERT_TRUE(archive.Read(pSecond));
    EXPECT_FALSE(archive.Exists("old", true, false));
    EXPECT_EQ(Contents(archive, "new"), "2");
    // Close empties the index; a null stream is then refused by Read.
    archive.Close();
    EXPECT_EQ(Contents(archive, "new"), "<none>");
    EXPECT_FALSE(archive.Read(nullptr));
}
