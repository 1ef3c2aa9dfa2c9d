#pragma once

#include "Engine/BaseObject.h"
#include "Engine/OrvaneReference.h"

#include <memory>
#include <vector>

namespace Orvane3D
{
class CElementChunk;
class ReflectedClass;

// One element of a loaded XML document as scripts see it ("XmlElement"). It stands for an element chunk: while the
// element sits in a tree its chunk belongs to the parent's chunk; once detached (a root, or a child whose parent was
// cleared) the element owns its chunk and the subtree below it. Every element object a script holds therefore keeps
// its own chunk alive, whatever happens to its parent or its document.
class CXmlElement : public CBaseObject
{
public:
    // An element for a chunk that nothing else owns (an empty one when null).
    CXmlElement(ReflectedClass* pClass, std::unique_ptr<CElementChunk> pChunk);
    ~CXmlElement() override;

    // Makes an element object for every element chunk below this one, in document order (once, after a load).
    void UpdateCache();
    // Removes every child: each child object takes its own subtree with it, and children no script holds are freed.
    void Clear();

    CElementChunk* GetChunk() const { return m_pChunk; }
    CXmlElement* GetParent() const { return m_pParent; }
    const std::vector<Strong<CXmlElement>>& GetChildren() const { return m_Children; }

private:
    // A child standing for a chunk that the parent's chunk owns.
    CXmlElement(ReflectedClass* pClass, CElementChunk* pChunk, CXmlElement* pParent);

    CElementChunk* m_pChunk;
    Weak<CXmlElement> m_pParent;
    std::vector<Strong<CXmlElement>> m_Children;
};
} // namespace Orvane3D
