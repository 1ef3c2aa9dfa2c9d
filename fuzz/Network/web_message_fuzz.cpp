#include "Engine/BinaryReader.h"
#include "Network/WebConnection.h"

#include <cstdint>
#include <string>

namespace
{
// Feeds received messages straight to the frame parser and reads each payload as the remote console would.
class CMessageSink : public Orvane3D::WebConnection
{
public:
    CMessageSink() : WebConnection("fuzz") {}
    void Feed(const uint8_t* pData, size_t size) { ProcessMessage(1, pData, size); }

protected:
    void ProcessPacket(ConnectionId, uint32_t, Orvane3D::Stream* pStream) override
    {
        Orvane3D::CBinaryReader reader(pStream);
        std::string strText;
        reader.ReadString(strText);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    static CMessageSink s_Sink;
    s_Sink.Feed(pData, size);
    return 0;
}
