#pragma once

#include "Engine/ModuleObject.h"

namespace Orvane3D
{

class Stream;

// A stream handed to a module; holds a reference to it. Each stream has at most one, kept on the stream.
class CStreamImpl : public TModuleObject<IStream, ID_Stream>
{
public:
    static int32_t HandOutStream(Stream* pStream, IStream** ppOut);
    static Stream* Unwrap(IStream* pStream);

protected:
    void* QueryInterface(const tUUID& id) override;
    void OnFinalRelease() override;

private:
    explicit CStreamImpl(Stream* pStream);

    Stream* m_pStream;
};

} // namespace Orvane3D
