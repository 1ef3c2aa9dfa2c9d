/*
 * Renders the server's figures in the text format that metrics collectors scrape. Each family is a
 * HELP line and a TYPE line followed by its samples, one "name{labels} value" line each. CWriter
 * remembers the current family's name, so the samples after it need only their labels and an
 * optional suffix. Render writes player and per-type element gauges and the frame profile's
 * histogram and totals when a profile is given. It also writes the network, sync and download
 * counters, and process memory taken from the figures or, when they give none, read from
 * /proc/self/statm.
 */
#include "Admin/ServerMetrics.h"

#include <cinttypes>
#include <cstdio>
#include <unistd.h>

using namespace Orvane3D;

namespace
{
constexpr const char* PREFIX = "gameserver_";

class CWriter
{
public:
    void Family(const char* szName, const char* szType, const char* szHelp)
    {
        // Every sample after this call uses this prefixed name, until the next family.
        m_strName = std::string(PREFIX) + szName;
        Line("# HELP " + m_strName + " " + szHelp);
        Line("# TYPE " + m_strName + " " + szType);
    }
    // A family whose name carries no prefix, as collectors expect for process figures.
    void PlainFamily(const char* szName, const char* szType, const char* szHelp)
    {
        m_strName = szName;
        Line("# HELP " + m_strName + " " + szHelp);
        Line("# TYPE " + m_strName + " " + szType);
    }
    void Sample(uint64_t ullValue, const std::string& strLabels = "", const char* szSuffix = "")
    {
        // The suffix goes before the labels, as "_bucket" does in name_bucket{le="0.5"}.
        Line(m_strName + szSuffix + strLabels + " " + std::to_string(ullValue));
    }
    void Sample(double dValue, const std::string& strLabels = "", const char* szSuffix = "")
    {
        char szValue[64];
        // %.9g keeps nine significant digits: for example 1.23456789012 is written as 1.23456789.
        snprintf(szValue, sizeof(szValue), "%.9g", dValue);
        Line(m_strName + szSuffix + strLabels + " " + szValue);
    }
    // Moves the text out, so call it once, after the last sample.
    std::string Take() { return std::move(m_strText); }

private:
    void Line(const std::string& strLine)
    {
        m_strText += strLine;
        m_strText += '\n';
    }

    std::string m_strName;
    std::string m_strText;
};

std::string Label(const char* szName, const std::string& strValue)
{
    // For example, name "type" and value a"b give {type="a\"b"}.
    return std::string("{") + szName + "=\"" + CServerMetrics::EscapeLabel(strValue) + "\"}";
}
} // namespace

std::string CServerMetrics::EscapeLabel(const std::string& strValue)
{
    std::string strEscaped;
    strEscaped.reserve(strValue.size());
    // Only backslash, double quote and line feed are escaped; every other byte, carriage return
    // included, passes unchanged.
    for (char c : strValue)
    {
        if (c == '\\')
            strEscaped += "\\\\";
        else if (c == '"')
            strEscaped += "\\\"";
        else if (c == '\n')
            strEscaped += "\\n";
        else
            strEscaped += c;
    }
    return strEscaped;
}

bool CServerMetrics::ReadProcessMemory(uint64_t& ullResident, uint64_t& ullVirtual)
{
    FILE* pFile = fopen("/proc/self/statm", "r");
    if (pFile == nullptr)
        return false;
    uint64_t ullPages = 0;
    uint64_t ullResidentPages = 0;
    // The first two numbers of statm are the total program pages and the resident pages.
    bool bRead = fscanf(pFile, "%" SCNu64 " %" SCNu64, &ullPages, &ullResidentPages) == 2;
    fclose(pFile);
    // Pages become bytes through the system page size: for example 1000 resident pages of 4096
    // bytes give 4096000.
    long lPageSize = sysconf(_SC_PAGESIZE);
    if (!bRead || lPageSize <= 0)
        return false;
    ullResident = ullResidentPages * static_cast<uint64_t>(lPageSize);
    ullVirtual = ullPages * static_cast<uint64_t>(lPageSize);
    return true;
}

std::string CServerMetrics::Render(const SFigures& figures)
{
    CWriter writer;
    writer.Family("players", "gauge", "Clients that have joined.");
    writer.Sample(figures.m_ullPlayers);

    writer.Family("elements", "gauge", "Registered elements by type.");
    for (const auto& [strType, ullCount] : figures.m_ElementsByType)
        writer.Sample(ullCount, Label("type", strType));

    if (const CFrameProfile* pProfile = figures.m_pFrameProfile)
    {
        writer.Family("frame_seconds", "histogram", "Length of the main loop's frames.");
        // Buckets are cumulative: each bound's sample adds every bucket up to it.
        uint64_t ullCumulative = 0;
        const auto& histogram = pProfile->GetHistogram();
        for (size_t i = 0; i < CFrameProfile::HISTOGRAM_BOUNDS.size(); ++i)
        {
            ullCumulative += histogram[i];
            char szBound[32];
            // %g writes each bound in its shortest form, for example 0.005 or 1.
            snprintf(szBound, sizeof(szBound), "%g", CFrameProfile::HISTOGRAM_BOUNDS[i]);
            writer.Sample(ullCumulative, Label("le", szBound), "_bucket");
        }
        // The +Inf bucket takes the total frame count rather than a sum of the histogram.
        writer.Sample(pProfile->GetFrameCount(), Label("le", "+Inf"), "_bucket");
        writer.Sample(pProfile->GetFrameSeconds(), "", "_sum");
        writer.Sample(pProfile->GetFrameCount(), "", "_count");

        writer.Family("frame_phase_seconds_total", "counter", "Main loop time spent in each phase of the frames.");
        for (int i = 0; i < FRAME_PHASE_COUNT; ++i)
        {
            // Phases are walked by index, from 0 up to FRAME_PHASE_COUNT - 1.
            auto phase = static_cast<eFramePhase>(i);
            writer.Sample(pProfile->GetPhaseSeconds(phase), Label("phase", CFrameProfile::GetPhaseName(phase)));
        }

        writer.Family("script_seconds_total", "counter",
                      "Time spent in each resource's scripts and its starts and stops, by resource.");
        for (const auto& [strResource, dSeconds] : pProfile->GetScriptSecondsByResource())
            writer.Sample(dSeconds, Label("resource", strResource));
    }

    writer.Family("packets_received_total", "counter", "Game packets received from clients.");
    writer.Sample(figures.m_Network.m_ullPacketsIn);
    writer.Family("received_bytes_total", "counter", "Payload bytes of the game packets received.");
    writer.Sample(figures.m_Network.m_ullBytesIn);
    writer.Family("packets_sent_total", "counter", "Game packets sent to clients, once per client reached.");
    writer.Sample(figures.m_Network.m_ullPacketsOut);
    writer.Family("sent_bytes_total", "counter", "Payload bytes of the game packets sent.");
    writer.Sample(figures.m_Network.m_ullBytesOut);
    writer.Family("sync_records_sent_total", "counter",
                  "Element sync records sent to clients, once per client reached.");
    writer.Sample(figures.m_ullSyncRecords);
    writer.Family("sync_sent_bytes_total", "counter", "Payload bytes of the element sync batches sent.");
    writer.Sample(figures.m_ullSyncBytes);
    writer.Family("packets_dropped_total", "counter",
                  "Unreliable game packets dropped because their client already had too much queued.");
    writer.Sample(figures.m_Network.m_ullPacketsDropped);

    writer.Family("http_downloads_total", "counter", "Files served by the HTTP server.");
    writer.Sample(figures.m_ullDownloads);
    writer.Family("http_download_bytes_total", "counter", "Sizes of the files served by the HTTP server.");
    writer.Sample(figures.m_ullDownloadBytes);

    uint64_t ullResident = figures.m_ullResidentBytes;
    uint64_t ullVirtual = figures.m_ullVirtualBytes;
    // A nonzero resident size in the figures means both given values are used. Otherwise both are
    // read from the process, and when that fails the two memory families are left out.
    if (ullResident != 0 || ReadProcessMemory(ullResident, ullVirtual))
    {
        writer.PlainFamily("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
        writer.Sample(ullResident);
        writer.PlainFamily("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.");
        writer.Sample(ullVirtual);
    }
    return writer.Take();
}
