#pragma once

#include <cstdint>
#include <string_view>

namespace Orvane3D
{
// The one byte range a download asks for with its "Range" header ("bytes=FIRST-LAST", "bytes=FIRST-" or
// "bytes=-SUFFIX"), against the size of the file. A header that does not parse, names another unit or asks for
// several ranges is ignored and the whole file is sent, as HTTP allows.
class CHttpRange
{
public:
    enum class EKind
    {
        WHOLE,
        PARTIAL,
        // No byte of the file lies in the range: 416.
        UNSATISFIABLE,
    };

    static CHttpRange Parse(std::string_view header, uint64_t ullSize);

    EKind GetKind() const { return m_eKind; }
    uint64_t GetFirst() const { return m_ullFirst; }
    uint64_t GetLength() const { return m_ullLength; }

private:
    EKind m_eKind = EKind::WHOLE;
    uint64_t m_ullFirst = 0;
    uint64_t m_ullLength = 0;
};
} // namespace Orvane3D
