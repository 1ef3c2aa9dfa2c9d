/*
 * CStandardStream adapts a C stdio FILE to the Stream interface. It either wraps an existing FILE
 * or opens a path, and in both cases it closes the FILE on destruction. Open returns null when
 * fopen fails. Each operation checks for a null FILE first and reports 0, -1 or false instead of
 * calling stdio.
 */
#include "Engine/StandardStream.h"

namespace Orvane3D
{

// The wrapped FILE is closed by the destructor, so the caller must not close it as well.
CStandardStream::CStandardStream(FILE* pFile) : m_pFile(pFile) {}

CStandardStream::CStandardStream(const char* szPath, const char* szMode)
    : m_pFile(szPath != nullptr && szMode != nullptr ? std::fopen(szPath, szMode) : nullptr)
{
}

CStandardStream::~CStandardStream()
{
    if (m_pFile != nullptr)
        std::fclose(m_pFile);
}

Strong<CStandardStream> CStandardStream::Open(const char* szPath, const char* szMode)
{
    Strong<CStandardStream> pStream(new CStandardStream(szPath, szMode));
    // IsOpen failing means fopen returned null or an argument was null. Returning null here lets
    // Strong free the object.
    if (!pStream->IsOpen())
        return nullptr;
    return pStream;
}

uint64_t CStandardStream::Read(void* pDst, size_t n)
{
    if (m_pFile == nullptr || n == 0)
        return 0;
    // Element size 1 makes the return value a byte count. It is short at end of file or on an
    // error.
    return std::fread(pDst, 1, n, m_pFile);
}

uint64_t CStandardStream::Write(const void* pSrc, size_t n)
{
    if (m_pFile == nullptr || n == 0)
        return 0;
    return std::fwrite(pSrc, 1, n, m_pFile);
}

bool CStandardStream::Seek(long lOffset, int iWhence)
{
    // iWhence is passed straight to fseek, so the SEEK_ORIGIN values must equal SEEK_SET, SEEK_CUR
    // and SEEK_END. The check only bounds the range.
    if (m_pFile == nullptr || iWhence < SEEK_ORIGIN_BEGIN || iWhence > SEEK_ORIGIN_END)
        return false;
    return std::fseek(m_pFile, lOffset, iWhence) == 0;
}

int64_t CStandardStream::Tell()
{
    if (m_pFile == nullptr)
        return -1;
    // ftell itself returns -1 on failure, matching the null-file case.
    return std::ftell(m_pFile);
}

bool CStandardStream::Flush()
{
    return m_pFile != nullptr && std::fflush(m_pFile) == 0;
}

} // namespace Orvane3D
