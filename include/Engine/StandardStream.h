#pragma once

#include "Engine/OrvaneReference.h"
#include "Engine/Stream.h"

#include <cstdio>

namespace Orvane3D
{

// A C FILE, closed when the stream dies.
class CStandardStream : public Stream
{
public:
    // Takes ownership of an open file.
    explicit CStandardStream(FILE* pFile);
    // Opens a path with a C mode string; IsOpen tells whether it worked.
    CStandardStream(const char* szPath, const char* szMode);
    ~CStandardStream() override;

    // Null when the file cannot be opened.
    static Strong<CStandardStream> Open(const char* szPath, const char* szMode);

    uint64_t Read(void* pDst, size_t n) override;
    uint64_t Write(const void* pSrc, size_t n) override;
    bool Seek(long lOffset, int iWhence) override;
    int64_t Tell() override;

    bool IsOpen() const { return m_pFile != nullptr; }
    FILE* GetFile() const { return m_pFile; }
    bool Flush();

private:
    FILE* m_pFile = nullptr;
};

} // namespace Orvane3D
