#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// What happened on the server that the panel's activity page shows: joins, quits, chat, commands and the admins'
// own actions, the most recent few thousand, in memory. The main thread only.
class CActivityLog
{
public:
    static constexpr size_t CAPACITY = 4000;

    struct SEntry
    {
        uint64_t m_ullSequence = 0;
        uint64_t m_ullTime = 0;
        std::string m_strKind;
        std::string m_strWho;
        std::string m_strText;
    };

    void Add(std::string strKind, std::string strWho, std::string strText);
    // Entries after the sequence number, oldest first, at most uiLimit of the newest.
    std::vector<SEntry> After(uint64_t ullSequence, size_t uiLimit) const;
    // Newest first: those whose kind, who or text holds the words (ignoring case), at most uiLimit.
    std::vector<SEntry> Search(const std::string& strQuery, size_t uiLimit) const;
    uint64_t GetLastSequence() const { return m_ullNext - 1; }

private:
    std::deque<SEntry> m_Entries;
    uint64_t m_ullNext = 1;
};
