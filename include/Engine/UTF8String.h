#pragma once

#include <cstddef>
#include <string_view>

namespace Orvane3D
{

// UTF-8 text that may or may not own its bytes; frees them only when it owns them.
class UTF8String
{
public:
    UTF8String() = default;
    // Borrows the text.
    UTF8String(const char* pData, size_t length) : m_uiLength(length), m_pData(pData) {}
    explicit UTF8String(std::string_view text) : UTF8String(text.data(), text.size()) {}
    UTF8String(const UTF8String&) = delete;
    UTF8String& operator=(const UTF8String&) = delete;
    UTF8String(UTF8String&& other) noexcept;
    UTF8String& operator=(UTF8String&& other) noexcept;
    ~UTF8String();

    // Makes an owned NUL-terminated copy.
    static UTF8String Copy(const char* pData, size_t length);

    bool IsOwned() const { return m_bOwned; }
    size_t GetLength() const { return m_uiLength; }
    const char* GetData() const { return m_pData; }
    std::string_view GetView() const { return {m_pData == nullptr ? "" : m_pData, m_uiLength}; }

private:
    void Free();

    bool m_bOwned = false;
    size_t m_uiLength = 0;
    const char* m_pData = nullptr;
};

} // namespace Orvane3D
