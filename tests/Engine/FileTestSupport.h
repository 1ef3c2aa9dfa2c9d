#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Stream.h"

// Builds TAR images header by header, so that tests can shape every field (and break some on purpose).
class CTarBuilder
{
public:
    struct tEntry
    {
        std::string m_strName;
        std::string m_strData;
        char m_Type = '0';
        std::string m_strPrefix;
        bool m_bUstar = true;
        // Written into the size field instead of the data's length when set.
        std::string m_strSizeField;
    };

    CTarBuilder& Add(const tEntry& entry)
    {
        uint8_t header[512] = {};
        std::memcpy(header, entry.m_strName.data(), std::min<size_t>(entry.m_strName.size(), 100));
        std::snprintf(reinterpret_cast<char*>(header + 100), 8, "%07o", 0644);
        std::snprintf(reinterpret_cast<char*>(header + 108), 8, "%07o", 0);
        std::snprintf(reinterpret_cast<char*>(header + 116), 8, "%07o", 0);
        if (entry.m_strSizeField.empty())
            std::snprintf(reinterpret_cast<char*>(header + 124), 12, "%011o", unsigned(entry.m_strData.size()));
        else
            std::memcpy(header + 124, entry.m_strSizeField.data(), std::min<size_t>(entry.m_strSizeField.size(), 12));
        std::snprintf(reinterpret_cast<char*>(header + 136), 12, "%011o", 1700000000u);
        header[156] = static_cast<uint8_t>(entry.m_Type);
        if (entry.m_bUstar)
        {
            std::memcpy(header + 257, "ustar", 6);
            std::memcpy(header + 263, "00", 2);
            std::memcpy(header + 345, entry.m_strPrefix.data(), std::min<size_t>(entry.m_strPrefix.size(), 155));
        }
        SetChecksum(header, false);
        m_Bytes.insert(m_Bytes.end(), header, header + 512);
        m_Bytes.insert(m_Bytes.end(), entry.m_strData.begin(), entry.m_strData.end());
        m_Bytes.resize((m_Bytes.size() + 511) / 512 * 512, 0);
        return *this;
    }

    CTarBuilder& File(const std::string& name, const std::string& data) { return Add({name, data}); }
    CTarBuilder& Directory(const std::string& name) { return Add({name, "", '5'}); }

    // The image with the two zero blocks that end an archive, or without them.
    std::vector<uint8_t> Finish(bool bEndBlocks = true) const
    {
        std::vector<uint8_t> bytes = m_Bytes;
        if (bEndBlocks)
            bytes.resize(bytes.size() + 1024, 0);
        return bytes;
    }

    // Checksum of a header as unsigned or signed byte sums, written as six octal digits, NUL, space.
    static void SetChecksum(uint8_t* pHeader, bool bSigned)
    {
        std::memset(pHeader + 148, ' ', 8);
        long sum = 0;
        for (int i = 0; i < 512; i++)
            sum += bSigned ? static_cast<int8_t>(pHeader[i]) : pHeader[i];
        char field[9];
        std::snprintf(field, sizeof(field), "%06lo", static_cast<unsigned long>(sum) & 0777777);
        std::memcpy(pHeader + 148, field, 7);
        pHeader[155] = ' ';
    }

private:
    std::vector<uint8_t> m_Bytes;
};

// Everything a stream delivers from its position to its end; "<none>" for no stream.
inline std::string ReadAll(Orvane3D::Stream* pStream)
{
    if (!pStream)
        return "<none>";
    std::string text;
    char buffer[256];
    while (uint64_t got = pStream->Read(buffer, sizeof(buffer)))
        text.append(buffer, got);
    return text;
}
