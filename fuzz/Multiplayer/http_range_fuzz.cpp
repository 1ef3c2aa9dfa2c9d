// Range headers of downloads against files of a few sizes: a partial answer always lies inside the file and is never
// empty.
#include "Multiplayer/HttpRange.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uiSize)
{
    std::string_view header(reinterpret_cast<const char*>(pData), uiSize);
    for (uint64_t ullFileSize : {uint64_t{0}, uint64_t{1}, uint64_t{1000}, uint64_t{1} << 40})
    {
        Orvane3D::CHttpRange range = Orvane3D::CHttpRange::Parse(header, ullFileSize);
        if (range.GetKind() != Orvane3D::CHttpRange::EKind::PARTIAL)
            continue;
        if (range.GetLength() == 0 || range.GetFirst() >= ullFileSize ||
            range.GetLength() > ullFileSize - range.GetFirst())
            abort();
    }
    return 0;
}
