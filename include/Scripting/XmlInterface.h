#pragma once

namespace Orvane3D
{
class CScripting;
class ReflectedClass;

// The read-only XML classes of scripts, "XmlDocument" and "XmlElement", registered in the global namespace.
class CXmlInterface
{
public:
    explicit CXmlInterface(CScripting* pScripting);
    CXmlInterface(const CXmlInterface&) = delete;
    CXmlInterface& operator=(const CXmlInterface&) = delete;

    ReflectedClass* GetDocumentClass() const { return m_pDocumentClass; }
    ReflectedClass* GetElementClass() const { return m_pElementClass; }

private:
    void RegisterDocumentClass(CScripting* pScripting);
    void RegisterElementClass(CScripting* pScripting);

    ReflectedClass* m_pDocumentClass = nullptr;
    ReflectedClass* m_pElementClass = nullptr;
};
} // namespace Orvane3D
