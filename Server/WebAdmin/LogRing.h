#pragma once

#include "Engine/Context.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// The recent lines of the server log, as they are written (on any thread), for the panel's live console.
class CLogRing : public Orvane3D::ILogTap
{
public:
    static constexpr size_t CAPACITY = 2000;

    struct SLine
    {
        uint64_t m_ullSequence;
        Orvane3D::eLogType m_Type;
        std::string m_strText;
    };

    void OnLogLine(Orvane3D::eLogType type, const char* szText) override;
    // Lines after the sequence number, oldest first, at most uiLimit of the newest.
    std::vector<SLine> After(uint64_t ullSequence, size_t uiLimit);

private:
    std::mutex m_Lock;
    std::deque<SLine> m_Lines;
    uint64_t m_ullNext = 1;
};
