/*
 * Finds a packed panel file by an exact, case-sensitive, linear path comparison.
 */
#include "WebAdmin/WebAdminFiles.h"

const SWebAdminFile* FindWebAdminFile(std::string_view path)
{
    for (size_t i = 0; i < g_WebAdminFileCount; i++)
    {
        if (path == g_WebAdminFiles[i].m_szPath)
            return &g_WebAdminFiles[i];
    }
    return nullptr;
}
