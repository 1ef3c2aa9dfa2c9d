#pragma once

#include "Engine/ArgumentByteBuffer.h"

#include <optional>

namespace Orvane3D
{

class CArgumentString : public CArgumentByteBuffer
{
public:
    CArgumentString() : CArgumentByteBuffer(ARGUMENT_STRING, {}) {}
    explicit CArgumentString(std::string_view text) : CArgumentByteBuffer(ARGUMENT_STRING, text) {}
    CArgumentString(const char* pText, size_t length)
        : CArgumentByteBuffer(ARGUMENT_STRING, pText == nullptr ? std::string_view() : std::string_view(pText, length))
    {
    }

    CArgument* Clone() const override { return new CArgumentString(GetView()); }

    void SetString(std::string_view text) { Assign(text); }
    void SetString(const char* pText, size_t length)
    {
        Assign(pText == nullptr ? "" : std::string_view(pText, length));
    }

    // The text as valid UTF-8 without embedded NULs, safe to hand to APIs that trust their input: broken sequences
    // and NULs become U+FFFD. Cached until the text changes.
    const char* GetConsequenceFreeUTF8Representation(size_t* pLength = nullptr) const;

protected:
    void OnChanged() override { m_Representation.reset(); }

private:
    mutable std::optional<std::string> m_Representation;
};

} // namespace Orvane3D
