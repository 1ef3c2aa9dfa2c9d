#pragma once

#include "Engine/FrameProfile.h"
#include "Network/NetPacketTypes.h"

#include <cstdint>
#include <map>
#include <string>

// The server's own figures in the text format that metrics collectors scrape.
class CServerMetrics
{
public:
    struct SFigures
    {
        uint64_t m_ullPlayers = 0;
        // Registered elements by the name of their class.
        std::map<std::string, uint64_t> m_ElementsByType;
        const Orvane3D::CFrameProfile* m_pFrameProfile = nullptr;
        Orvane3D::SNetStatistics m_Network;
        // Element sync handed to the transport: records, and the bytes of their batches.
        uint64_t m_ullSyncRecords = 0;
        uint64_t m_ullSyncBytes = 0;
        uint64_t m_ullDownloads = 0;
        uint64_t m_ullDownloadBytes = 0;
        // Read from the process itself when not given.
        uint64_t m_ullResidentBytes = 0;
        uint64_t m_ullVirtualBytes = 0;
    };

    static std::string Render(const SFigures& figures);
    // The process's resident and virtual memory in bytes; false when they cannot be read.
    static bool ReadProcessMemory(uint64_t& ullResident, uint64_t& ullVirtual);
    // A label value with its backslashes, double quotes and line feeds escaped.
    static std::string EscapeLabel(const std::string& strValue);
};
