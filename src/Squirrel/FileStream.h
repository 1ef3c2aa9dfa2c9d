#pragma once

#include "Stream.h"

#include <cstdio>
#include <string_view>

namespace Sq
{

// A stdio file behind a script file object. The process's standard streams are borrowed: closing one only
// detaches it, so a script cannot take the host's output away.
class CFileStream : public IStream
{
public:
    CFileStream(std::FILE* pFile, bool bOwned) : m_pFile(pFile), m_bOwned(bOwned) {}
    ~CFileStream() override { Close(); }
    CFileStream(const CFileStream&) = delete;
    CFileStream& operator=(const CFileStream&) = delete;

    // Opens path with a mode of r, w or a, optionally followed by + and b; null when the mode is not one of
    // those or the file cannot be opened.
    static CFileStream* Open(const char* szPath, std::string_view mode);

    size_t Read(void* pBuffer, size_t uSize) override;
    size_t Write(const void* pBuffer, size_t uSize) override;
    bool Seek(Int iOffset, EOrigin eOrigin) override;
    Int Tell() override;
    Int Length() override;
    bool AtEnd() override;
    bool Flush() override;
    bool IsValid() const override { return m_pFile != nullptr; }
    void Close();

private:
    std::FILE* m_pFile;
    bool m_bOwned;
};

} // namespace Sq
