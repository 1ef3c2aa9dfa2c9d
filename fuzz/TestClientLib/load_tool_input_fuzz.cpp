// What the load tool reads from a server besides game packets, against arbitrary bytes: the metrics text (and the
// histogram quantile between two scrapes of it), the HTTP answer it comes in, and the header walk that counts the
// records of a sync batch. The first byte picks the reader.
#include "TestClient/HttpGet.h"
#include "TestClient/MetricsSnapshot.h"
#include "TestClient/PacketDecoder.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

using namespace Orvane3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    if (size == 0)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(pData + 1), size - 1);
    switch (pData[0] % 3)
    {
    case 0:
    {
        // The second half is a later scrape of the first.
        CMetricsSnapshot earlier = CMetricsSnapshot::Parse(text.substr(0, text.size() / 2));
        CMetricsSnapshot later = CMetricsSnapshot::Parse(text.substr(text.size() / 2));
        for (const auto& [strSeries, dValue] : later.GetSeries())
        {
            std::string strName(CMetricsSnapshot::NameOf(strSeries));
            later.Sum(strName);
            if (strName.size() > 7 && strName.compare(strName.size() - 7, 7, "_bucket") == 0)
                later.HistogramQuantile(strName.substr(0, strName.size() - 7), earlier, 0.99);
        }
        break;
    }
    case 1:
    {
        std::string strError;
        CHttpGet::ParseResponse(text, strError);
        CHttpGet::ParseUrl(text);
        break;
    }
    default:
        CPacketDecoder::CountElementRecords(std::span<const uint8_t>(pData + 1, size - 1), 1);
        break;
    }
    return 0;
}
