/*
 * Wraps a stdio FILE as a stream: each operation forwards to the C library and answers with 0, -1,
 * false or true when the file is closed. Open accepts only the modes checked below before calling
 * fopen, and the owned flag decides whether Close calls fclose or only drops the handle.
 */
#include "FileStream.h"

#include <string_view>

namespace Sq
{

namespace
{
bool IsValidMode(std::string_view mode)
{
    // Example: "r+b" passes, while "rb+" fails because + must come before b.
    if (mode.empty() || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a'))
    {
        return false;
    }
    mode.remove_prefix(1);
    if (!mode.empty() && mode[0] == '+')
    {
        mode.remove_prefix(1);
    }
    if (!mode.empty() && mode[0] == 'b')
    {
        mode.remove_prefix(1);
    }
    return mode.empty();
}
} // namespace

CFileStream* CFileStream::Open(const char* szPath, std::string_view mode)
{
    if (!IsValidMode(mode))
    {
        return nullptr;
    }
    // The mode is copied into a std::string because fopen needs a null-terminated string.
    std::FILE* pFile = std::fopen(szPath, std::string(mode).c_str());
    // Files opened here are owned, so Close and the destructor fclose them.
    return pFile ? new CFileStream(pFile, true) : nullptr;
}

size_t CFileStream::Read(void* pBuffer, size_t uSize)
{
    return m_pFile ? std::fread(pBuffer, 1, uSize, m_pFile) : 0;
}

size_t CFileStream::Write(const void* pBuffer, size_t uSize)
{
    return m_pFile ? std::fwrite(pBuffer, 1, uSize, m_pFile) : 0;
}

bool CFileStream::Seek(Int iOffset, EOrigin eOrigin)
{
    if (!m_pFile)
    {
        return false;
    }
    int iWhence = eOrigin == EOrigin::Begin ? SEEK_SET : eOrigin == EOrigin::Current ? SEEK_CUR : SEEK_END;
    // The offset is narrowed to long, the type fseek takes.
    return std::fseek(m_pFile, static_cast<long>(iOffset), iWhence) == 0;
}

Int CFileStream::Tell()
{
    return m_pFile ? static_cast<Int>(std::ftell(m_pFile)) : -1;
}

Int CFileStream::Length()
{
    if (!m_pFile)
    {
        return 0;
    }
    long lPos = std::ftell(m_pFile);
    // Length seeks to the end to read the size and then back, restoring the position; if the first
    // tell fails, nothing is moved.
    if (lPos < 0 || std::fseek(m_pFile, 0, SEEK_END) != 0)
    {
        return 0;
    }
    long lSize = std::ftell(m_pFile);
    std::fseek(m_pFile, lPos, SEEK_SET);
    return lSize < 0 ? 0 : static_cast<Int>(lSize);
}

bool CFileStream::AtEnd()
{
    if (!m_pFile || std::feof(m_pFile) != 0)
    {
        return true;
    }
    // A seekable file is at its end once its last byte is read, before a read fails.
    long lHere = std::ftell(m_pFile);
    // If the position or the end cannot be found, false is returned, so unseekable streams rely on
    // the eof flag alone.
    if (lHere < 0 || std::fseek(m_pFile, 0, SEEK_END) != 0)
    {
        return false;
    }
    long lEnd = std::ftell(m_pFile);
    std::fseek(m_pFile, lHere, SEEK_SET);
    return lEnd >= 0 && lHere >= lEnd;
}

bool CFileStream::Flush()
{
    return m_pFile && std::fflush(m_pFile) == 0;
}

void CFileStream::Close()
{
    if (m_pFile && m_bOwned)
    {
        std::fclose(m_pFile);
    }
    m_pFile = nullptr;
}

} // namespace Sq
