/*
 * Gives each test a scratch directory holding a resources folder and writes resources into it: a
 * meta.xml whose body is wrapped in a meta element, plus any listed files, with parent folders
 * made as needed.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace Orvane3D
{

// A temporary directory with a "resources" folder, named after the running test, removed afterwards.
class ResourceTree
{
public:
    // The process id and the test name keep concurrent test processes and different tests in
    // separate folders.
    ResourceTree()
        : m_Root(std::filesystem::temp_directory_path() /
                 ("resource-test-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        std::filesystem::remove_all(m_Root);
        std::filesystem::create_directories(m_Root / "resources");
    }
    // Copies are deleted because each copy's destructor would remove the same tree.
    ResourceTree(const ResourceTree&) = delete;
    ResourceTree& operator=(const ResourceTree&) = delete;
    ~ResourceTree() { std::filesystem::remove_all(m_Root); }

    static std::string Meta(const std::string& strBody) { return "<meta>" + strBody + "</meta>"; }
    static std::string Script(const std::string& strSource, const std::string& strType = "server",
                              const std::string& strLanguage = "lua")
    {
        return "<script src=\"" + strSource + "\" type=\"" + strType + "\" language=\"" + strLanguage + "\"/>";
    }

    // Writes a file below "resources".
    void Write(const std::string& strPath, const std::string& strContents)
    {
        std::filesystem::path path = m_Root / "resources" / strPath;
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete when Write returns.
        std::ofstream(path, std::ios::binary) << strContents;
    }

    void AddResource(const std::string& strPath, const std::string& strMetaBody,
                     const std::vector<std::pair<std::string, std::string>>& files = {})
    {
        // For example AddResource("a", body, {{"s.lua", code}}) writes resources/a/meta.xml and
        // resources/a/s.lua.
        Write(strPath + "/meta.xml", Meta(strMetaBody));
        for (const auto& file : files)
            Write(strPath + "/" + file.first, file.second);
    }

protected:
    std::filesystem::path m_Root;
};

} // namespace Orvane3D
