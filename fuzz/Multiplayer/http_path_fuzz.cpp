// Request paths of the resource file server against a small document root with a file inside and one beside it: a
// path either names nothing or a regular file whose real location lies below the root.
#include "Multiplayer/HttpServer.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
const std::string& Root()
{
    static const std::string s_strRoot = []
    {
        fs::path base = fs::temp_directory_path() / ("http-path-fuzz-" + std::to_string(getpid()));
        fs::create_directories(base / "root" / "resources" / "r");
        std::ofstream(base / "root" / "resources" / "r" / "FILE") << "x";
        std::ofstream(base / "secret") << "x";
        std::error_code error;
        fs::create_symlink(base / "secret", base / "root" / "out", error);
        std::string strRoot = fs::canonical(base / "root").string();
        atexit([] { fs::remove_all(fs::temp_directory_path() / ("http-path-fuzz-" + std::to_string(getpid()))); });
        return strRoot;
    }();
    return s_strRoot;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize)
{
    std::string_view path(reinterpret_cast<const char*>(pData), uiSize);
    std::string strFile;
    if (!Orvane3D::CHttpServer::ResolveRequest(Root(), path, strFile))
        return 0;
    struct stat info
    {
    };
    if (strFile.compare(0, Root().size() + 1, Root() + "/") != 0 || stat(strFile.c_str(), &info) != 0 ||
        !S_ISREG(info.st_mode))
        abort();
    return 0;
}
