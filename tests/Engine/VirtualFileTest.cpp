/*
 * Tests CFileSystem, which stacks CVirtualFileMgr managers and passes each request to them in
 * mount order, and CMountedPath, which maps virtual paths onto a native directory. The
 * VirtualFileTest fixture mounts a temporary directory ahead of a tar image, so native files hide
 * archive entries of the same name and writes land on disk. Together the tests check lookup order,
 * kind flags, paths that leave the root, merged listings, named and exclusive mount points, and
 * ResolvePath. CRecordingMgr serves a fixed map and logs every path it is asked for, which shows
 * which managers a request reached and in what form.
 */
#include "FileTestSupport.h"

#include "Engine/FileSystem.h"
#include "Engine/MemoryStream.h"
#include "Engine/MountedPath.h"
#include "Engine/TARArchive.h"

#ifdef HAVE_BUILTIN_ARCHIVE
#include "Engine/BuiltinArchive.h"
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace Orvane3D;
namespace fs = std::filesystem;

namespace
{

// A manager that answers from a fixed set of paths and remembers what it was asked.
class CRecordingMgr : public CVirtualFileMgr
{
public:
    explicit CRecordingMgr(std::map<std::string, std::string> files) : m_Files(std::move(files)) {}

    Strong<Stream> Open(std::string_view path, bool bWritable) override
    {
        // Every call logs its path before answering, so tests can see whether and how a request
        // reached this manager.
        m_Asked.emplace_back(path);
        // The key must match exactly, leading slash included.
        auto it = m_Files.find(std::string(path));
        if (it == m_Files.end())
            return nullptr;
        Strong<CMemoryStream> pStream(new CMemoryStream(it->second.data(), it->second.size()));
        return Strong<Stream>(std::move(pStream));
    }
    Strong<Stream> Create(std::string_view path) override
    {
        m_Asked.emplace_back(path);
        return nullptr;
    }
    bool Exists(std::string_view path, bool bFile, bool bDirectory) override
    {
        m_Asked.emplace_back(path);
        // Only files are reported, never directories.
        return bFile && m_Files.count(std::string(path));
    }
    bool Enumerate(std::string_view path, CFileMgr::tEnumerateCallback callback, void* pUser) override
    {
        m_Asked.emplace_back(path);
        for (const auto& [name, data] : m_Files)
        {
            // Reports every stored name as a file, whatever path was asked, and stops as soon as
            // the callback returns false.
            if (!callback({"native-detail", name, true, false}, pUser))
                return false;
        }
        return true;
    }

    std::map<std::string, std::string> m_Files;
    std::vector<std::string> m_Asked;
};

struct tListed
{
    std::string m_strPath;
    std::string m_strName;
    bool m_bFile;
    bool m_bDirectory;
};

std::vector<tListed> List(CVirtualFileMgr& manager, const std::string& path, bool* pResult = nullptr)
{
    std::vector<tListed> listed;
    bool result = manager.Enumerate(
        path,
        [](const CFileMgr::tDirectoryEntry& entry, void* pUser)
        {
            static_cast<std::vector<tListed>*>(pUser)->push_back(
                {entry.m_strPath, entry.m_strName, entry.m_bFile, entry.m_bDirectory});
            return true;
        },
        &listed);
    // Enumerate's own result goes to pResult when the caller asks for it.
    if (pResult)
        *pResult = result;
    return listed;
}

// A temporary directory standing in for the executable's, stacked over an archive as the server stacks them.
class VirtualFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char szTemplate[] = "/tmp/vfs-test-XXXXXX";
        // mkdtemp replaces the X's in place with a unique name and creates that directory.
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_Base = szTemplate;
        // outside sits next to root rather than inside it, so reaching secret.txt takes a path
        // that leaves the mount.
        m_Outside = m_Base / "outside";
        m_Root = m_Base / "root";
        fs::create_directories(m_Root / "resources" / "shared");
        fs::create_directories(m_Outside);
        Write(m_Outside / "secret.txt", "secret");
        Write(m_Root / "resources" / "native.txt", "native");
        Write(m_Root / "vehiclecolours.conf", "native colours");

        // The archive repeats vehiclecolours.conf to test shadowing, and holds resources/shared as
        // a file where the native root has a directory.
        m_Image = CTarBuilder()
                      .File("vehiclecolours.conf", "built-in colours")
                      .File("builtin-only.txt", "from the archive")
                      .File("resources/shared", "archive file shadowed by a directory")
                      .File("resources/packed.txt", "packed")
                      .Finish();
        auto pArchive = CTARArchive::FromMemory(m_Image.data(), m_Image.size(), true);
        ASSERT_NE(pArchive, nullptr);
        // The native root is mounted first, so it is asked first.
        ASSERT_TRUE(m_FileSystem.Mount(m_Root.string()));
        ASSERT_TRUE(m_FileSystem.Mount(std::move(pArchive)));
    }
    // remove_all deletes the whole temporary tree, outside included.
    void TearDown() override { fs::remove_all(m_Base); }

    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    static std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path m_Base;
    fs::path m_Root;
    fs::path m_Outside;
    // Holds the bytes the mounted archive reads from. It is declared before m_FileSystem, so it is
    // destroyed after it.
    std::vector<uint8_t> m_Image;
    CFileSystem m_FileSystem;
};

} // namespace

TEST(MountedPath, JoinsPathsAndRefusesEscapes)
{
    struct tCase
    {
        const char* m_szBase;
        std::string m_strPath;
        const char* m_szNative;
    };
    // A leading slash is optional, a trailing separator on the base is not doubled, and a
    // Windows-style base keeps its own separator. Doubled slashes, backslashes in the path and
    // dots inside names pass unchanged. Any .. component fails, even /a/.., which would stay
    // inside. An embedded NUL or an empty base also fails.
    const tCase cases[] = {
        {"/srv/game", "", "/srv/game"},
        {"/srv/game", "/", "/srv/game"},
        {"/srv/game", "/a/b.txt", "/srv/game/a/b.txt"},
        {"/srv/game", "a/b.txt", "/srv/game/a/b.txt"},
        {"/srv/game/", "/a", "/srv/game/a"},
        {"C:\\game\\", "/a", "C:\\game\\a"},
        {"/srv/game", "//a", "/srv/game//a"},
        {"/srv/game", "/a\\b", "/srv/game/a\\b"},
        {"/srv/game", "/a..b/..c", "/srv/game/a..b/..c"},
        {"/srv/game", "/..", nullptr},
        {"/srv/game", "..", nullptr},
        {"/srv/game", "/a/../../etc/passwd", nullptr},
        {"/srv/game", "/a/..", nullptr},
        {"/srv/game", std::string("/a\0b", 4), nullptr},
        {"", "/a", nullptr},
    };
    for (const tCase& c : cases)
    {
        CMountedPath mounted(c.m_szBase);
        std::string strNative;
        bool bJoined = mounted.ToNativePath(c.m_strPath, strNative);
        EXPECT_EQ(bJoined, c.m_szNative != nullptr) << c.m_szBase << " + " << c.m_strPath;
        // The native path is compared only when a join was both expected and made.
        if (bJoined && c.m_szNative)
            EXPECT_EQ(strNative, c.m_szNative);
    }
}

TEST_F(VirtualFileTest, NativeFilesHideBuiltInCopies)
{
    EXPECT_EQ(ReadAll(m_FileSystem.Open("/vehiclecolours.conf", false)), "native colours");
    EXPECT_EQ(ReadAll(m_FileSystem.Open("/builtin-only.txt", false)), "from the archive");
    // Lookups happen on each call, so once the native file is gone the archive's copy is served.
    fs::remove(m_Root / "vehiclecolours.conf");
    EXPECT_EQ(ReadAll(m_FileSystem.Open("/vehiclecolours.conf", false)), "built-in colours");

    EXPECT_EQ(ReadAll(m_FileSystem.Open("resources/native.txt", false)), "native");
    EXPECT_EQ(ReadAll(m_FileSystem.Open("/resources/native.txt", false)), "native");
    // The archive file cannot be opened writable, and a directory cannot be opened at all.
    EXPECT_EQ(m_FileSystem.Open("/builtin-only.txt", true), nullptr);
    EXPECT_EQ(m_FileSystem.Open("/resources", false), nullptr);
    EXPECT_EQ(m_FileSystem.Open("/missing", false), nullptr);
}

TEST_F(VirtualFileTest, WritableOpenChangesTheNativeFile)
{
    Strong<Stream> pStream = m_FileSystem.Open("/resources/native.txt", true);
    ASSERT_NE(pStream, nullptr);
    // A writable open does not truncate: writing N over the first byte turns native into Native.
    EXPECT_EQ(pStream->Write("N", 1), 1u);
    // Releases the stream before the file is read back from disk.
    pStream = nullptr;
    EXPECT_EQ(Read(m_Root / "resources" / "native.txt"), "Native");
}

TEST_F(VirtualFileTest, CreateMakesDirectoriesAndTruncates)
{
    // Create builds the missing a and a/b directories under the root.
    Strong<Stream> pStream = m_FileSystem.Create("/a/b/c.txt");
    ASSERT_NE(pStream, nullptr);
    EXPECT_EQ(pStream->Write("long text", 9), 9u);
    pStream = nullptr;
    EXPECT_TRUE(fs::is_directory(m_Root / "a" / "b"));
    EXPECT_EQ(Read(m_Root / "a" / "b" / "c.txt"), "long text");

    // Creating an existing file truncates it, so new fully replaces long text.
    pStream = m_FileSystem.Create("a/b/c.txt");
    ASSERT_NE(pStream, nullptr);
    EXPECT_EQ(pStream->Write("new", 3), 3u);
    pStream = nullptr;
    EXPECT_EQ(Read(m_Root / "a" / "b" / "c.txt"), "new");
}

TEST_F(VirtualFileTest, ExistsHonoursTheKindFlags)
{
    EXPECT_TRUE(m_FileSystem.Exists("/resources/native.txt", true, false));
    EXPECT_FALSE(m_FileSystem.Exists("/resources/native.txt", false, true));
    EXPECT_TRUE(m_FileSystem.Exists("/resources", false, true));
    EXPECT_FALSE(m_FileSystem.Exists("/resources", true, false));
    EXPECT_TRUE(m_FileSystem.Exists("builtin-only.txt", true, false));
    // resources/shared is a directory on disk but a file in the archive. Asking for a file still
    // finds it, so the kind flags are matched against each manager, not only the first.
    EXPECT_TRUE(m_FileSystem.Exists("/resources/shared", true, false));
    EXPECT_FALSE(m_FileSystem.Exists("/missing", true, true));
}

TEST_F(VirtualFileTest, PathsCannotLeaveTheMountedDirectory)
{
    // The third path first goes down into resources and then climbs out twice.
    const char* escapes[] = {"/../outside/secret.txt", "../outside/secret.txt", "/resources/../../outside/secret.txt"};
    for (const char* path : escapes)
    {
        EXPECT_EQ(m_FileSystem.Open(path, false), nullptr) << path;
        EXPECT_EQ(m_FileSystem.Open(path, true), nullptr) << path;
        EXPECT_FALSE(m_FileSystem.Exists(path, true, true)) << path;
        // Listing outside the mount reports nothing.
        EXPECT_TRUE(List(m_FileSystem, "/../outside").empty());
    }
    EXPECT_EQ(m_FileSystem.Create("/../outside/new.txt"), nullptr);
    // The refused Create leaves no file behind, and the existing secret is untouched.
    EXPECT_FALSE(fs::exists(m_Outside / "new.txt"));
    EXPECT_EQ(Read(m_Outside / "secret.txt"), "secret");
}

TEST_F(VirtualFileTest, EnumerateMergesManagersFirstNameWins)
{
    bool bResult = false;
    // The request has no leading slash, yet each entry's path comes back as /resources.
    std::vector<tListed> listed = List(m_FileSystem, "resources", &bResult);
    EXPECT_TRUE(bResult);
    std::map<std::string, tListed> byName;
    for (const tListed& entry : listed)
    {
        // Each name must appear once, even when both managers hold it.
        EXPECT_TRUE(byName.emplace(entry.m_strName, entry).second) << entry.m_strName << " reported twice";
        EXPECT_EQ(entry.m_strPath, "/resources");
    }
    // The three names are native.txt from disk, packed.txt from the archive, and shared.
    ASSERT_EQ(byName.size(), 3u);
    EXPECT_TRUE(byName["native.txt"].m_bFile);
    EXPECT_TRUE(byName["packed.txt"].m_bFile);
    // The directory next to the executable hides the archive's file of the same name.
    EXPECT_TRUE(byName["shared"].m_bDirectory);
    EXPECT_FALSE(byName["shared"].m_bFile);
}

TEST(FileSystem, EnumerateStopsAtTheFirstRefusal)
{
    CFileSystem fileSystem;
    auto pFirst = std::make_unique<CRecordingMgr>(std::map<std::string, std::string>{{"a", ""}, {"b", ""}});
    auto pSecond = std::make_unique<CRecordingMgr>(std::map<std::string, std::string>{{"c", ""}});
    CRecordingMgr* pSecondView = pSecond.get();
    // pFirst is mounted first, so it is asked first.
    fileSystem.Mount(std::move(pFirst));
    fileSystem.Mount(std::move(pSecond));

    int calls = 0;
    bool bResult = fileSystem.Enumerate(
        "/dir",
        [](const CFileMgr::tDirectoryEntry&, void* pUser)
        {
            ++*static_cast<int*>(pUser);
            return false;
        },
        &calls);
    // Refusing a ends the whole enumeration: the callback ran once and the second manager was
    // never asked.
    EXPECT_FALSE(bResult);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(pSecondView->m_Asked.empty());

    // A refused name is not remembered: a later manager may still report it.
    std::vector<std::string> names;
    fileSystem.Enumerate(
        "/dir",
        [](const CFileMgr::tDirectoryEntry& entry, void* pUser)
        {
            static_cast<std::vector<std::string>*>(pUser)->push_back(entry.m_strName);
            return true;
        },
        &names);
    // Names from all managers arrive in mount order: a and b first, then c.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(FileSystem, NamedMountPointsComeFirstAndExclusiveOnesEndTheLookup)
{
    CFileSystem fileSystem;
    auto pRoot = std::make_unique<CRecordingMgr>(std::map<std::string, std::string>{{"/data/x", "root x"}});
    auto pShared = std::make_unique<CRecordingMgr>(std::map<std::string, std::string>{{"/y", "named y"}});
    auto pOnly = std::make_unique<CRecordingMgr>(std::map<std::string, std::string>{{"/z", "only z"}});
    CRecordingMgr* pRootView = pRoot.get();
    CRecordingMgr* pSharedView = pShared.get();
    fileSystem.Mount(std::move(pRoot));
    // Mounted under the name data, this manager is asked with that name removed, as /y.
    fileSystem.Mount(std::move(pShared), "data");
    // The third argument makes only exclusive, so paths under /only never fall through to other
    // managers.
    fileSystem.Mount(std::move(pOnly), "only", true);
    // A null manager and an empty directory path are both refused.
    EXPECT_FALSE(fileSystem.Mount(std::unique_ptr<CVirtualFileMgr>()));
    EXPECT_FALSE(fileSystem.Mount(std::string_view()));

    EXPECT_EQ(ReadAll(fileSystem.Open("/data/y", false)), "named y");
    EXPECT_EQ(pSharedView->m_Asked, (std::vector<std::string>{"/y"}));
    // The named mount answered, so the root manager was not asked at all.
    EXPECT_TRUE(pRootView->m_Asked.empty());

    // data/x is not held by the named manager, so the root manager is asked with the full path,
    // slash added.
    EXPECT_EQ(ReadAll(fileSystem.Open("data/x", false)), "root x");
    EXPECT_EQ(pRootView->m_Asked, (std::vector<std::string>{"/data/x"}));

    EXPECT_EQ(ReadAll(fileSystem.Open("/only/z", false)), "only z");
    pRootView->m_Files["/only/w"] = "root w";
    // The root manager now holds /only/w, but the exclusive mount ends the lookup, so neither Open
    // nor Exists reaches it. Its log still holds only the earlier /data/x.
    EXPECT_EQ(fileSystem.Open("/only/w", false), nullptr);
    EXPECT_FALSE(fileSystem.Exists("/only/w", true, true));
    EXPECT_EQ(pRootView->m_Asked.size(), 1u);
    EXPECT_FALSE(fileSystem.Exists("/Data/y", true, false)) << "mount names are case-sensitive";
}

TEST_F(VirtualFileTest, ResolvePathFindsTheFirstExistingDirectoryMount)
{
    // A fresh file system, separate from the fixture's, so only these mounts count.
    CFileSystem fileSystem;
    fileSystem.Mount((m_Base / "does-not-exist").string());
    std::string strNative;
    // The only mount so far names a directory that does not exist, so nothing resolves.
    EXPECT_FALSE(fileSystem.ResolvePath("", strNative));
    fileSystem.Mount(m_Root.string());
    ASSERT_TRUE(fileSystem.ResolvePath("", strNative));
    // An empty path resolves to the root with a trailing slash.
    EXPECT_EQ(strNative, m_Root.string() + "/");
    ASSERT_TRUE(fileSystem.ResolvePath("/docs/index.xml", strNative));
    EXPECT_EQ(strNative, m_Root.string() + "/docs/index.xml");
    // Paths that climb out of the root are refused here as well.
    EXPECT_FALSE(fileSystem.ResolvePath("/../outside", strNative));
}

TEST(BuiltinArchive, ReadmeIsServedThroughTheFileSystem)
{
#ifdef HAVE_BUILTIN_ARCHIVE
    CFileSystem fileSystem;
    // The linked archive is mounted like any other memory image.
    ASSERT_TRUE(fileSystem.Mount(CTARArchive::FromMemory(g_BuiltinArchive, g_BuiltinArchiveSize, true)));
    std::string text = ReadAll(fileSystem.Open("/README.txt", false));
    // The served README must match the source file byte for byte; its location is derived from
    // TEST_DATA_DIR.
    std::ifstream source(fs::path(TEST_DATA_DIR).parent_path() / "../../data/builtin/README.txt", std::ios::binary);
    ASSERT_TRUE(source.good());
    EXPECT_EQ(text, std::string(std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>()));
    EXPECT_TRUE(fileSystem.Exists("README.txt", true, false));
#else
    GTEST_SKIP() << "the built-in archive is not linked into the engine";
#endif
}
