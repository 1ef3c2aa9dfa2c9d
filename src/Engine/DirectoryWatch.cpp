/*
 * Watches a set of directories with Linux inotify and reports the paths of changed entries.
 * SetDirectories reconciles the live watches with the wanted set: it removes stale watches, adds
 * new ones up to MAX_DIRECTORIES, and warns once for each directory that cannot be watched. Two
 * maps, path to watch descriptor and descriptor to path, are kept in step. TakeChanges drains the
 * non-blocking descriptor, returns directory-plus-name paths, and sets a flag when the kernel
 * queue overflowed so that the caller knows events were lost.
 */
#include "Engine/DirectoryWatch.h"

#include "Engine/Context.h"

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace Orvane3D
{

namespace
{
constexpr uint32_t WATCH_EVENTS =
    IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
}

CDirectoryWatch::CDirectoryWatch()
{
    // Non-blocking so that TakeChanges can read until the queue is empty without stalling; if
    // creation fails, the other methods do nothing.
    m_iFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_iFd < 0)
        LogError("Unable to watch resource files: %s", strerror(errno));
}

CDirectoryWatch::~CDirectoryWatch()
{
    if (m_iFd >= 0)
        close(m_iFd);
}

void CDirectoryWatch::SetDirectories(const std::set<std::string>& directories)
{
    if (m_iFd < 0)
        return;
    // The first pass removes watches for directories that are no longer wanted.
    for (auto it = m_ByPath.begin(); it != m_ByPath.end();)
    {
        if (directories.count(it->first) != 0)
        {
            ++it;
            continue;
        }
        inotify_rm_watch(m_iFd, it->second);
        m_ByDescriptor.erase(it->second);
        it = m_ByPath.erase(it);
    }
    for (const std::string& strDirectory : directories)
    {
        if (m_ByPath.count(strDirectory) != 0)
            continue;
        // Past the limit no watch is attempted, and -1 is handled like a failed add.
        int iWatch =
            m_ByPath.size() < MAX_DIRECTORIES ? inotify_add_watch(m_iFd, strDirectory.c_str(), WATCH_EVENTS) : -1;
        if (iWatch < 0)
        {
            // m_Reported holds the directories already warned about, so a failing directory warns
            // only once until it succeeds.
            if (m_Reported.insert(strDirectory).second)
                LogWarn("Unable to watch %s for changes: %s", strDirectory.c_str(),
                        m_ByPath.size() < MAX_DIRECTORIES ? strerror(errno) : "too many directories");
            continue;
        }
        m_Reported.erase(strDirectory);
        // One directory reached by two paths shares a descriptor: the first path names it.
        if (m_ByDescriptor.emplace(iWatch, strDirectory).second)
            m_ByPath[strDirectory] = iWatch;
    }
}

std::vector<std::string> CDirectoryWatch::TakeChanges(bool& bOverflow)
{
    bOverflow = false;
    std::vector<std::string> changes;
    if (m_iFd < 0)
        return changes;
    // Aligned for inotify_event so that events can be read in place from the buffer.
    alignas(inotify_event) char buffer[16384];
    while (true)
    {
        ssize_t iRead = read(m_iFd, buffer, sizeof(buffer));
        // With IN_NONBLOCK an empty queue makes read fail, which ends the drain.
        if (iRead <= 0)
            break;
        for (ssize_t iOffset = 0; iOffset + static_cast<ssize_t>(sizeof(inotify_event)) <= iRead;)
        {
            const auto* pEvent = reinterpret_cast<const inotify_event*>(buffer + iOffset);
            // Events vary in length: a fixed header plus len name bytes, so the offset advances by
            // both.
            iOffset += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
            if ((pEvent->mask & IN_Q_OVERFLOW) != 0)
                bOverflow = true;
            auto it = m_ByDescriptor.find(pEvent->wd);
            if (it == m_ByDescriptor.end())
                continue;
            if ((pEvent->mask & IN_IGNORED) != 0)
            {
                // The directory went away; the next SetDirectories watches it again if it comes back.
                m_ByPath.erase(it->second);
                m_ByDescriptor.erase(it);
                continue;
            }
            // Events without a name, and names that would run past the bytes read, are skipped.
            if (pEvent->len == 0 || iOffset > iRead)
                continue;
            std::string strPath = it->second + "/" + std::string(pEvent->name, strnlen(pEvent->name, pEvent->len));
            // Only consecutive duplicates collapse; for example a modify then a close-write on
            // a.txt give one entry, but a, b, a give three.
            if (changes.empty() || changes.back() != strPath)
                changes.push_back(std::move(strPath));
        }
    }
    return changes;
}

} // namespace Orvane3D
