#include "Multiplayer/HttpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace Orvane3D;
namespace fs = std::filesystem;

namespace
{
// Request paths reach the resolver after the web library's own clean-up, but the resolver must stand on its own.
TEST(HttpServerTest, ResolveRequestServesRegularFilesBelowTheRootOnly)
{
    fs::path base = fs::temp_directory_path() / ("http-resolve-" + std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "root" / "resources" / "r");
    std::ofstream(base / "root" / "resources" / "r" / "FILE") << "x";
    std::ofstream(base / "root" / ".hidden") << "x";
    std::ofstream(base / "outside") << "x";
    fs::create_symlink(base / "outside", base / "root" / "out");
    fs::create_symlink(base / "root" / "resources" / "r" / "FILE", base / "root" / "in");
    const std::string strRoot = fs::canonical(base / "root").string();

    struct Case
    {
        const char* m_szPath;
        bool m_bServed;
    };
    const Case cases[] = {
        {"/resources/r/FILE", true},
        {"/in", true},
        {"/out", false},
        {"/resources/r", false},
        {"/", false},
        {"", false},
        {"resources/r/FILE", false},
        {"/resources/r/FILE/", false},
        {"/resources//r/FILE", false},
        {"/resources/./r/FILE", false},
        {"/resources/r/../r/FILE", false},
        {"/../outside", false},
        {"/.hidden", false},
        {"/resources\\r\\FILE", false},
        {"/resources/r/FILE\n", false},
        {"/missing", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.m_szPath);
        std::string strFile;
        EXPECT_EQ(CHttpServer::ResolveRequest(strRoot, c.m_szPath, strFile), c.m_bServed);
        if (c.m_bServed)
        {
            EXPECT_EQ(strFile, strRoot + "/resources/r/FILE");
        }
    }
    std::string strFile;
    EXPECT_FALSE(CHttpServer::ResolveRequest(strRoot, std::string_view("/resources/r/FILE\0x", 19), strFile));
    fs::remove_all(base);
}
} // namespace
