#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

// The datagrams of bench/Network/data/sync_datagrams.bin, captured from a server with 127 moving bots before ENet
// compressed them: each is a 16-bit little-endian length and its bytes. Empty when the file cannot be read.
inline std::vector<std::vector<uint8_t>> LoadSampleDatagrams(const char* szPath)
{
    std::ifstream file(szPath, std::ios::binary);
    std::vector<uint8_t> all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::vector<uint8_t>> datagrams;
    for (size_t i = 0; i + 2 <= all.size();)
    {
        size_t length = all[i] | (all[i + 1] << 8);
        i += 2;
        if (i + length > all.size())
            break;
        datagrams.emplace_back(all.begin() + static_cast<ptrdiff_t>(i),
                               all.begin() + static_cast<ptrdiff_t>(i + length));
        i += length;
    }
    return datagrams;
}
