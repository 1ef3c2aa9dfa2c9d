#pragma once

#include "Engine/Argument.h"

#include <string>
#include <string_view>

namespace Orvane3D
{

// A length-prefixed run of bytes, kept NUL-terminated; the common part of strings and byte values.
class CArgumentByteBuffer : public CArgument
{
public:
    // Requires the whole body; the length is checked against the stream before anything is allocated.
    bool Read(Stream* pStream) override;
    // Fails for buffers longer than a 32-bit length prefix can express.
    bool GetSize(size_t& size) const override;
    bool Write(Stream* pStream) const override;

    size_t GetLength() const { return m_strData.size(); }
    const char* GetData() const { return m_strData.c_str(); }
    std::string_view GetView() const { return m_strData; }

protected:
    CArgumentByteBuffer(unsigned char type, std::string_view data) : CArgument(type), m_strData(data) {}

    virtual void OnChanged() {}
    void Assign(std::string_view data);

private:
    std::string m_strData;
};

} // namespace Orvane3D
