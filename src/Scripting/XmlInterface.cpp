/*
 * Exposes XmlDocument and XmlElement to scripts. The constructor registers both classes on the
 * global namespace, keeps their class handles, and passes itself as the user pointer of every
 * native, which each native casts back to reach those handles. Each native first fetches its
 * receiver as the expected class and returns false when that gives null; results go back through
 * the native state. Element properties read the wrapped chunk directly, while children and parent
 * come from the element's cached tree, which a document builds when it loads. The attribute
 * getters share one lookup that raises a script error for a missing attribute.
 */
#include "Scripting/XmlInterface.h"

#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentMap.h"
#include "Engine/ArgumentString.h"
#include "Engine/ArgumentType.h"
#include "Engine/Context.h"
#include "Engine/ElementChunk.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"
#include "Engine/StringManager.h"
#include "Scripting/ScriptObjectNatives.h"
#include "Scripting/XmlDocument.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace Orvane3D
{
namespace
{
// Every native is registered with this interface as its user pointer, so this cast recovers it.
CXmlInterface* Interface(void* pUser)
{
    return static_cast<CXmlInterface*>(pUser);
}

// Callers treat a null result as a failed call and return false without touching the state
// further.
CXmlElement* ThisElement(CNativeState* pState, void* pUser)
{
    return ThisOfClass<CXmlElement>(pState, Interface(pUser)->GetElementClass());
}

bool FunctionDocumentConstruct(CNativeState* pState, int argc, void* pUser)
{
    CXmlInterface* pInterface = Interface(pUser);
    // No root is set here; only a successful load assigns one.
    Strong<CXmlDocument> pDocument(new CXmlDocument(pInterface->GetDocumentClass(), pInterface->GetElementClass()));
    pState->ReturnObject(pDocument);
    return true;
}

bool FunctionDocumentRootElement(CNativeState* pState, int argc, void* pUser)
{
    CXmlDocument* pDocument = ThisOfClass<CXmlDocument>(pState, Interface(pUser)->GetDocumentClass());
    if (pDocument == nullptr)
        return false;
    pState->ReturnObject(pDocument->GetRootElement());
    return true;
}

bool FunctionDocumentLoad(CNativeState* pState, int argc, void* pUser)
{
    CXmlDocument* pDocument = ThisOfClass<CXmlDocument>(pState, Interface(pUser)->GetDocumentClass());
    // The stream argument is checked only once the receiver is known to be a document; either
    // failure makes the call return false.
    Stream* pStream = pDocument != nullptr ? pState->CheckStream(0) : nullptr;
    if (pStream == nullptr)
        return false;
    std::string strError;
    // A failed load is reported as a false result plus a warning, not as a script error, and the
    // earlier root stays.
    bool bLoaded = pDocument->Load(pStream, &strError);
    if (!bLoaded)
        LogWarn("XmlDocument.load: the stream holds no document (%s)", strError.c_str());
    pState->ReturnBoolean(bLoaded);
    return true;
}

bool FunctionElementConstruct(CNativeState* pState, int argc, void* pUser)
{
    // A null chunk gives the element a fresh chunk of its own; its child cache stays empty because
    // nothing calls UpdateCache for it.
    Strong<CXmlElement> pElement(new CXmlElement(Interface(pUser)->GetElementClass(), nullptr));
    pState->ReturnObject(pElement);
    return true;
}

// Returns true so the property natives can chain it after their null check with &&.
bool ReturnText(CNativeState* pState, const std::string& strText)
{
    pState->ReturnString(strText.data(), strText.size());
    return true;
}

bool FunctionElementName(CNativeState* pState, int argc, void* pUser)
{
    CXmlElement* pElement = ThisElement(pState, pUser);
    // Short-circuit: a null receiver yields false and nothing is returned.
    return pElement != nullptr && ReturnText(pState, pElement->GetChunk()->GetName());
}

bool FunctionElementText(CNativeState* pState, int argc, void* pUser)
{
    CXmlElement* pElement = ThisElement(pState, pUser);
    return pElement != nullptr && ReturnText(pState, pElement->GetChunk()->GetText());
}

// String attributes only: binary files may hold other kinds, which the attribute getters treat as missing too.
bool FunctionElementAttributes(CNativeState* pState, int argc, void* pUser)
{
    CXmlElement* pElement = ThisElement(pState, pUser);
    if (pElement == nullptr)
        return false;
    auto* pMap = new CArgumentMap();
    for (const auto& [strName, attribute] : pElement->GetChunk()->GetAttributes())
    {
        if (attribute.IsString())
            pMap->Set(strName, static_cast<CArgument*>(new CArgumentString(attribute.strValue)));
    }
    pState->ReturnAndOwn(pMap);
    return true;
}

bool FunctionElementParent(CNativeState* pState, int argc, void* pUser)
{
    CXmlElement* pElement = ThisElement(pState, pUser);
    if (pElement == nullptr)
        return false;
    // A root or script-built element is constructed without a parent, and clear on a parent drops
    // the link from each former child.
    pState->ReturnObject(pElement->GetParent());
    return true;
}

bool FunctionElementChildren(CNativeState* pState, int argc, void* pUser)
{
    CXmlElement* pElement = ThisElement(pState, pUser);
    if (pElement == nullptr)
        return false;
    const auto& children = pElement->GetChildren();
    // The array is sized up front, and each entry is the cached child object itself, so repeated
    // reads hand scripts the same element objects.
    auto* pArray = new CArgumentArray(children.size());
    for (const Strong<CXmlElement>& pChild : children)
        pArray->AddObject(pChild);
    pState->ReturnAndOwn(pArray);
    return true;
}

bool FunctionElementChildrenCount(CNativeState* pState, int argc, void* pUser)
{
    CXmlElement* pElement = ThisElement(pState, pUser);
    if (pElement == nullptr)
        return false;
    // Read from the cache, so the count matches children without building the array.
    pState->ReturnNumber(static_cast<int32_t>(pElement->GetChildren().size()));
    return true;
}

bool FunctionElementClear(CNativeState* pState, int argc, void* pUser)
{
    CXmlElement* pElement = ThisElement(pState, pUser);
    if (pElement == nullptr)
        return false;
    // Clear detaches every child chunk: children a script still holds keep their chunks as
    // standalone trees, and chunks with no element object are deleted.
    pElement->Clear();
    return true;
}

// The text of the named attribute; null after raising "attribute %s doesn't exist".
const char* AttributeText(CNativeState* pState, void* pUser, const char*& szName, size_t* pLength = nullptr)
{
    // szName is an out parameter so callers can name the attribute in their own errors; it stays
    // null when the receiver or the string argument is missing.
    CXmlElement* pElement = ThisElement(pState, pUser);
    szName = pElement != nullptr ? pState->CheckString(0) : nullptr;
    if (szName == nullptr)
        return nullptr;
    // pLength, when given, receives the length that getStringAttribute passes on with the text.
    const char* szText = pElement->GetChunk()->Attribute(szName, pLength);
    if (szText == nullptr)
        pState->Error("attribute %s doesn't exist", szName);
    return szText;
}

bool FunctionGetStringAttribute(CNativeState* pState, int argc, void* pUser)
{
    const char* szName = nullptr;
    size_t uiLength = 0;
    const char* szText = AttributeText(pState, pUser, szName, &uiLength);
    if (szText == nullptr)
        return false;
    pState->ReturnString(szText, uiLength);
    return true;
}

bool FunctionGetBoolAttribute(CNativeState* pState, int argc, void* pUser)
{
    const char* szName = nullptr;
    const char* szText = AttributeText(pState, pUser, szName);
    bool bValue = false;
    if (szText == nullptr)
        return false;
    // Text that is not a boolean is reported with the same missing-attribute message.
    if (!StringManager::ToBoolean(szText, &bValue))
        return pState->Error("attribute %s doesn't exist", szName);
    pState->ReturnBoolean(bValue);
    return true;
}

// Leading decimal digits as the C library reads them (0 when there are none), held to 32 bits.
bool FunctionGetIntegerAttribute(CNativeState* pState, int argc, void* pUser)
{
    const char* szName = nullptr;
    const char* szText = AttributeText(pState, pUser, szName);
    if (szText == nullptr)
        return false;
    // Example: "42px" gives 42, "abc" gives 0, and "9999999999" is clamped to 2147483647.
    long long llValue = std::strtoll(szText, nullptr, 10);
    if (llValue > std::numeric_limits<int32_t>::max())
        llValue = std::numeric_limits<int32_t>::max();
    else if (llValue < std::numeric_limits<int32_t>::min())
        llValue = std::numeric_limits<int32_t>::min();
    pState->ReturnInteger(static_cast<int32_t>(llValue));
    return true;
}

bool FunctionGetFloatAttribute(CNativeState* pState, int argc, void* pUser)
{
    const char* szName = nullptr;
    const char* szText = AttributeText(pState, pUser, szName);
    if (szText == nullptr)
        return false;
    // strtof reads the leading number, so "1.5e3x" gives 1500 and text with no number gives 0.
    pState->ReturnFloat(std::strtof(szText, nullptr));
    return true;
}
} // namespace

CXmlInterface::CXmlInterface(CScripting* pScripting)
{
    if (pScripting == nullptr)
        return;
    RegisterDocumentClass(pScripting);
    RegisterElementClass(pScripting);
}

void CXmlInterface::RegisterDocumentClass(CScripting* pScripting)
{
    ReflectedClass* pClass = pScripting->GetGlobal()->NewClass("XmlDocument");
    // Kept so the natives can check receivers against this class.
    m_pDocumentClass = pClass;
    pClass->RegisterConstructor("t", FunctionDocumentConstruct, this);
    pClass->AddProperty(this, "rootElement", ARGUMENT_OBJECT, FunctionDocumentRootElement);
    pClass->RegisterFunction("load", "tx", FunctionDocumentLoad, this);
}

void CXmlInterface::RegisterElementClass(CScripting* pScripting)
{
    ReflectedClass* pClass = pScripting->GetGlobal()->NewClass("XmlElement");
    // Both the element constructor and the document's load hand new elements this class.
    m_pElementClass = pClass;
    pClass->RegisterConstructor("t", FunctionElementConstruct, this);
    pClass->AddProperty(this, "name", ARGUMENT_STRING, FunctionElementName);
    pClass->AddProperty(this, "text", ARGUMENT_STRING, FunctionElementText);
    pClass->AddProperty(this, "attributes", ARGUMENT_MAP, FunctionElementAttributes);
    pClass->AddProperty(this, "parent", ARGUMENT_OBJECT, FunctionElementParent);
    pClass->AddProperty(this, "children", ARGUMENT_ARRAY, FunctionElementChildren);
    pClass->AddProperty(this, "childrenCount", ARGUMENT_INTEGER, FunctionElementChildrenCount);
    pClass->RegisterFunction("clear", "t", FunctionElementClear, this);
    pClass->RegisterFunction("getStringAttribute", "ts", FunctionGetStringAttribute, this);
    pClass->RegisterFunction("getBoolAttribute", "ts", FunctionGetBoolAttribute, this);
    pClass->RegisterFunction("getIntegerAttribute", "ts", FunctionGetIntegerAttribute, this);
    pClass->RegisterFunction("getFloatAttribute", "ts", FunctionGetFloatAttribute, this);
}
} // namespace Orvane3D
