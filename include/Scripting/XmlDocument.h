#pragma once

#include "Engine/BaseObject.h"
#include "Engine/OrvaneReference.h"
#include "Scripting/XmlElement.h"

#include <string>

namespace Orvane3D
{
class Stream;

// A document that scripts load from a stream ("XmlDocument"): XML text or a binary element chunk file alike.
class CXmlDocument : public CBaseObject
{
public:
    CXmlDocument(ReflectedClass* pClass, ReflectedClass* pElementClass);

    // On success the loaded tree replaces the previous one. A stream that does not load leaves the document as it
    // was; the reason goes to *pError.
    bool Load(Stream* pStream, std::string* pError);

    CXmlElement* GetRootElement() const { return m_pRootElement; }

private:
    ReflectedClass* m_pElementClass;
    Strong<CXmlElement> m_pRootElement;
};
} // namespace Orvane3D
