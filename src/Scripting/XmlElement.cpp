#include "Scripting/XmlElement.h"

#include "Engine/ElementChunk.h"

namespace Orvane3D
{
CXmlElement::CXmlElement(ReflectedClass* pClass, std::unique_ptr<CElementChunk> pChunk)
    : m_pChunk(pChunk ? pChunk.release() : new CElementChunk())
{
    m_pClass = pClass;
}

CXmlElement::CXmlElement(ReflectedClass* pClass, CElementChunk* pChunk, CXmlElement* pParent)
    : m_pChunk(pChunk), m_pParent(pParent)
{
    m_pClass = pClass;
}

CXmlElement::~CXmlElement()
{
    Clear();
    // Only a detached chunk can be left here: a parent detaches its children's chunks before it lets them go.
    if (m_pChunk->GetParent() != nullptr)
        m_pChunk->Orphan();
    delete m_pChunk;
}

void CXmlElement::UpdateCache()
{
    m_Children.clear();
    for (CChunk* pChild : m_pChunk->GetChildren())
    {
        if (pChild->GetType() != CElementChunk::TYPE)
            continue;
        Strong<CXmlElement> pElement(new CXmlElement(m_pClass, static_cast<CElementChunk*>(pChild), this));
        pElement->UpdateCache();
        m_Children.push_back(std::move(pElement));
    }
}

void CXmlElement::Clear()
{
    // Each child object takes over its chunk; chunks without an object (not elements) go now.
    std::vector<CChunk*> detached = m_pChunk->DetachChildren();
    for (const Strong<CXmlElement>& pChild : m_Children)
        pChild->m_pParent = nullptr;
    size_t uiNext = 0;
    for (CChunk* pChunk : detached)
    {
        if (uiNext < m_Children.size() && m_Children[uiNext]->m_pChunk == pChunk)
            ++uiNext;
        else
            delete pChunk;
    }
    // Children that no script holds are freed here, each clearing its own subtree the same way.
    std::vector<Strong<CXmlElement>> children = std::move(m_Children);
    m_Children.clear();
}
} // namespace Orvane3D
