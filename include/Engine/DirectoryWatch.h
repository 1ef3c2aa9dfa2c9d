#pragma once

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Orvane3D
{

// Reports changes to the files of a set of directories through inotify, without blocking: an editor's write in
// place, its rename-and-replace, and creation and removal all show as a change of the file's path. Directories are
// watched rather than files, so a file that is replaced keeps being watched.
class CDirectoryWatch
{
public:
    // Bounds the watches one server may take, whatever the resources hold.
    static constexpr size_t MAX_DIRECTORIES = 4096;

    CDirectoryWatch();
    ~CDirectoryWatch();
    CDirectoryWatch(const CDirectoryWatch&) = delete;
    CDirectoryWatch& operator=(const CDirectoryWatch&) = delete;

    bool IsOpen() const { return m_iFd >= 0; }
    // Watches exactly these native directories from now on; those that cannot be watched are skipped (and reported
    // once each).
    void SetDirectories(const std::set<std::string>& directories);
    // The native paths changed since the last call, each once. bOverflow is set when the kernel dropped events, so
    // that any watched file may have changed.
    std::vector<std::string> TakeChanges(bool& bOverflow);

private:
    int m_iFd = -1;
    std::unordered_map<std::string, int> m_ByPath;
    std::unordered_map<int, std::string> m_ByDescriptor;
    std::set<std::string> m_Reported;
};

} // namespace Orvane3D
