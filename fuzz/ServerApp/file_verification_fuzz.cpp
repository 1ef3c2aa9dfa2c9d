// Judges arbitrary file verification answers against a fixed nonce and two files of the server's file system
// (or none, when the first byte is odd).
#include "Engine/FileSystem.h"
#include "Engine/MemoryStream.h"
#include "Engine/OrvaneReference.h"
#include "Game/FileVerification.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace Orvane3D;

namespace
{
// The seeds' correct answer hashes the zero nonce with "first file" and with 3000 bytes of 'x'.
CFileSystem& FileSystem()
{
    static CFileSystem* pFileSystem = []
    {
        char szTemplate[] = "/tmp/file-verification-fuzz-XXXXXX";
        std::filesystem::path directory = mkdtemp(szTemplate);
        std::ofstream(directory / "one.dat", std::ios::binary) << "first file";
        std::ofstream(directory / "two.dat", std::ios::binary) << std::string(3000, 'x');
        auto* pNew = new CFileSystem();
        pNew->Mount(directory.string());
        return pNew;
    }();
    return *pFileSystem;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    if (size < 1)
        return 0;
    static const CFileVerification::Files twoFiles = {{"data/one.dat", "/one.dat"}, {"data/two.dat", "/two.dat"}};
    static const CFileVerification::Files noFiles;
    const CFileVerification::Nonce nonce{};
    Strong<Stream> pAnswer = Strong<Stream>::Adopt(new CMemoryStream(pData + 1, size - 1));
    std::string strFailed;
    bool bVerified =
        CFileVerification::Judge(nonce, (pData[0] & 1) != 0 ? noFiles : twoFiles, &FileSystem(), pAnswer, strFailed);
    // A verdict always says what failed, and only a refusal does.
    if (bVerified != strFailed.empty())
        std::abort();
    return 0;
}
