// Script XML documents: the input is the stream a script loads. The loaded tree is walked as scripts walk it, then
// cleared from the root while a few elements are still held, as scripts may do.
#include "Engine/ElementChunk.h"
#include "Engine/MemoryStream.h"
#include "Scripting/XmlDocument.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace Orvane3D;

namespace
{
size_t Walk(CXmlElement* pElement, std::vector<Strong<CXmlElement>>& held)
{
    size_t uiTotal = pElement->GetChunk()->GetName().size() + pElement->GetChunk()->GetText().size();
    for (const auto& entry : pElement->GetChunk()->GetAttributes())
        uiTotal += entry.first.size() + entry.second.strValue.size();
    for (const Strong<CXmlElement>& pChild : pElement->GetChildren())
    {
        if (pChild->GetParent() != pElement)
            __builtin_trap();
        if (held.size() < 8)
            held.push_back(pChild);
        uiTotal += Walk(pChild, held);
    }
    return uiTotal;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    Strong<CXmlDocument> pDocument(new CXmlDocument(nullptr, nullptr));
    Strong<CMemoryStream> pStream(new CMemoryStream(pData, size));
    std::string strError;
    if (!pDocument->Load(pStream, &strError) || pDocument->GetRootElement() == nullptr)
        return 0;
    std::vector<Strong<CXmlElement>> held;
    Walk(pDocument->GetRootElement(), held);
    pDocument->GetRootElement()->Clear();
    pDocument = nullptr;
    for (const Strong<CXmlElement>& pElement : held)
    {
        std::vector<Strong<CXmlElement>> ignored;
        Walk(pElement, ignored);
    }
    return 0;
}
