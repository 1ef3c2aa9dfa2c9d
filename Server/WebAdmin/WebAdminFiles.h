#pragma once

#include <cstddef>
#include <string_view>

// One browser file of the panel, packed from data/webadmin/ into the executable at build time.
struct SWebAdminFile
{
    const char* m_szPath;
    const char* m_szContentType;
    const unsigned char* m_pData;
    size_t m_uiSize;
};

extern const SWebAdminFile g_WebAdminFiles[];
extern const size_t g_WebAdminFileCount;

// The file at the path below "/admin/" (exact, case included); null when the panel has none.
const SWebAdminFile* FindWebAdminFile(std::string_view path);
