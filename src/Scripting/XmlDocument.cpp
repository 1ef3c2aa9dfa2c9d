/*
 * Loads a chunk tree from a stream and wraps its root as a script element, building its child
 * cache before it replaces the previous root.
 */
#include "Scripting/XmlDocument.h"

#include "Engine/ElementChunk.h"

namespace Orvane3D
{
CXmlDocument::CXmlDocument(ReflectedClass* pClass, ReflectedClass* pElementClass) : m_pElementClass(pElementClass)
{
    m_pClass = pClass;
}

bool CXmlDocument::Load(Stream* pStream, std::string* pError)
{
    std::unique_ptr<CElementChunk> pRoot = CElementChunk::Load(pStream, pError);
    // On failure the previous root stays in place.
    if (!pRoot)
        return false;
    Strong<CXmlElement> pElement(new CXmlElement(m_pElementClass, std::move(pRoot)));
    pElement->UpdateCache();
    m_pRootElement = std::move(pElement);
    return true;
}
} // namespace Orvane3D
