/*
 * CStreamImpl is the module-interface wrapper for a Stream. It is cached on the stream through
 * m_pStreamInterface, so HandOutStream reuses one wrapper per stream while it lives. The wrapper
 * holds a reference on the stream from construction until OnFinalRelease, which clears the cache
 * pointer, drops the reference and deletes the wrapper.
 */
#include "Engine/StreamImpl.h"

#include "Engine/BaseObjectImpl.h"
#include "Engine/Stream.h"

namespace Orvane3D
{

CStreamImpl::CStreamImpl(Stream* pStream) : m_pStream(pStream)
{
    m_pStream->AddRef();
    m_pStream->m_pStreamInterface = this;
}

int32_t CStreamImpl::HandOutStream(Stream* pStream, IStream** ppOut)
{
    // Passes the stream's cached wrapper if it has one, with a factory for making a new one.
    return HandOutCached<IStream>(pStream != nullptr,
                                  pStream != nullptr ? static_cast<CStreamImpl*>(pStream->m_pStreamInterface) : nullptr,
                                  ppOut, [pStream] { return new CStreamImpl(pStream); });
}

Stream* CStreamImpl::Unwrap(IStream* pStream)
{
    return pStream != nullptr ? static_cast<CStreamImpl*>(pStream)->m_pStream : nullptr;
}

void* CStreamImpl::QueryInterface(const tUUID& id)
{
    // ID_BaseObject is the only interface handed out here; any other id gets null.
    if (id != ID_BaseObject)
        return nullptr;
    IBaseObject* pObject = nullptr;
    CBaseObjectImpl::HandOutObject(m_pStream, &pObject);
    return pObject;
}

void CStreamImpl::OnFinalRelease()
{
    // The cache is cleared before Release, because Release may destroy the stream, after which
    // m_pStream must not be touched.
    m_pStream->m_pStreamInterface = nullptr;
    m_pStream->Release();
    delete this;
}

} // namespace Orvane3D
