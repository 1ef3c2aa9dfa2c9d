/*
 * Holds an element tree (name, text, attributes and child elements) as chunks and loads it from
 * either the binary chunk format or XML. Load tries a chunk header first and rewinds to parse XML
 * when that fails. The XML path builds children recursively under a shared node budget and a depth
 * bound. The binary path reads the text and an attribute map; non-string values are checked with
 * the argument codec and kept as their raw encoded bytes. Writing emits those same bytes back, so
 * non-string attributes round-trip unchanged, while Attribute returns only string values.
 */
#include "Engine/ElementChunk.h"

#include "Engine/Argument.h"
#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/ChunkFile.h"
#include "Engine/TextReader.h"

#include <algorithm>
#include <tinyxml2.h>

namespace Orvane3D
{

namespace
{
// An attribute map entry is at least its kind byte and its name's length byte.
constexpr uint64_t MIN_ATTRIBUTE_SIZE = 2;

// Whether uiCount entries of at least uiMinSize bytes each can still follow.
bool CanHold(CBinaryReader& reader, uint64_t uiCount, uint64_t uiMinSize)
{
    const int64_t iRemaining = reader.GetStream()->GetRemaining();
    // A negative remaining size holds nothing. Dividing instead of multiplying keeps a huge count
    // from overflowing: for example, 10 bytes left hold at most 5 two-byte entries. uiMinSize must
    // be non-zero.
    return iRemaining >= 0 && uiCount <= static_cast<uint64_t>(iRemaining) / uiMinSize;
}

// Validates one encoded value of a kind other than string with the script value codec and returns its payload as
// it was stored.
bool ReadEncodedValue(CBinaryReader& reader, uint8_t ucKind, std::string& strPayload)
{
    // A kind that Create cannot build fails the read.
    Strong<CArgument> pValue(CArgument::Create(ucKind));
    Stream* pStream = reader.GetStream();
    const int64_t iStart = pStream->Tell();
    if (pValue == nullptr || !pValue->Read(pStream))
        return false;
    // The payload length is what the codec consumed; for example a value from offset 100 to 104
    // keeps 4 bytes.
    strPayload.resize(static_cast<size_t>(pStream->Tell() - iStart));
    // Rewinds and rereads the same bytes raw, so the stored payload matches the input byte for
    // byte.
    return pStream->Seek(static_cast<long>(iStart), SEEK_ORIGIN_BEGIN) &&
           reader.Read(strPayload.data(), strPayload.size());
}
} // namespace

bool CElementChunk::SAttribute::IsString() const
{
    return ucType == ARGUMENT_STRING;
}

CElementChunk::CElementChunk() : CChunk(TYPE) {}

std::unique_ptr<CElementChunk> CElementChunk::Load(Stream* pStream, std::string* pError)
{
    if (pStream == nullptr)
        return nullptr;
    // Remembered so that a failed header probe, which may have consumed bytes, can be undone.
    const int64_t iStart = pStream->Tell();
    CChunkFile::SHeader header;
    if (CChunkFile::ReadHeader(pStream, header))
        return CChunkFile::ReadElement(pStream, header, pError);
    // A negative Tell means the position is unknown, so XML cannot be tried.
    if (iStart < 0 || !pStream->Seek(static_cast<long>(iStart), SEEK_ORIGIN_BEGIN))
    {
        CChunkFile::SetError(pError, "stream cannot be rewound");
        return nullptr;
    }
    return LoadXmlStream(pStream, pError);
}

std::unique_ptr<CElementChunk> CElementChunk::LoadXmlStream(Stream* pStream, std::string* pError)
{
    const int64_t iSize = pStream->GetRemaining();
    // An unknown size counts as too large, so streams without a length are refused.
    if (iSize < 0 || static_cast<uint64_t>(iSize) > MAX_XML_SIZE)
    {
        CChunkFile::SetError(pError, "XML text too large");
        return nullptr;
    }
    CTextReader reader(pStream);
    size_t uiLength = 0;
    const char* szText = reader.LoadText(&uiLength);
    if (szText == nullptr)
    {
        CChunkFile::SetError(pError, "text cannot be read");
        return nullptr;
    }
    return LoadXml(std::string_view(szText, uiLength), pError);
}

std::unique_ptr<CElementChunk> CElementChunk::LoadXml(std::string_view text, std::string* pError)
{
    // Collapsing whitespace gives element texts as the engine has always read them.
    tinyxml2::XMLDocument document(true, tinyxml2::COLLAPSE_WHITESPACE);
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
    {
        CChunkFile::SetError(pError, document.ErrorStr());
        return nullptr;
    }
    const tinyxml2::XMLElement* pRoot = document.FirstChildElement();
    auto pElement = std::make_unique<CElementChunk>();
    if (pRoot == nullptr || !pElement->Associate(pRoot))
    {
        // The error text only tells a missing root apart from a depth or budget overrun.
        CChunkFile::SetError(pError, pRoot == nullptr ? "no element" : "elements nested too deeply or too many");
        return nullptr;
    }
    return pElement;
}

bool CElementChunk::Associate(const tinyxml2::XMLElement* pElement)
{
    // Only an element with no children can be associated, so a second call is refused.
    if (pElement == nullptr || GetChildCount() != 0)
        return false;
    // One budget is shared by the whole tree, and each element and each attribute costs one node.
    uint32_t uiBudget = MAX_NODES;
    // A root element sits one level below the top chunk of a binary file, so XML gets the same depth bound.
    return AssociateAt(pElement, std::max(GetDepth(), 1u), uiBudget);
}

bool CElementChunk::AssociateAt(const tinyxml2::XMLElement* pElement, unsigned uiDepth, uint32_t& uiBudget)
{
    if (uiDepth > MAX_DEPTH || !TakeNodes(uiBudget, 1))
        return false;
    SetName(pElement->Name());
    const tinyxml2::XMLNode* pFirst = pElement->FirstChild();
    // Only text that comes before any child element is kept; for example <a>x<b/>y</a> gives "x",
    // and <a><b/>y</a> gives no text.
    if (pFirst != nullptr && pFirst->ToText() != nullptr)
        SetText(pFirst->Value());
    for (const tinyxml2::XMLAttribute* pAttribute = pElement->FirstAttribute(); pAttribute != nullptr;
         pAttribute = pAttribute->Next())
    {
        if (!TakeNodes(uiBudget, 1))
            return false;
        SetAttribute(pAttribute->Name(), pAttribute->Value());
    }
    for (const tinyxml2::XMLElement* pXmlChild = pElement->FirstChildElement(); pXmlChild != nullptr;
         pXmlChild = pXmlChild->NextSiblingElement())
    {
        auto* pChild = new CElementChunk();
        // The child joins the tree before it is filled in, so a failure deep down still leaves a
        // partial tree under this element.
        AddChild(pChild);
        // Depth rises by one per level, and beyond MAX_DEPTH the whole association fails.
        if (!pChild->AssociateAt(pXmlChild, uiDepth + 1, uiBudget))
            return false;
    }
    return true;
}

bool CElementChunk::ReadData(Stream* pStream)
{
    CBinaryReader reader(pStream);
    // Binary layout: the text string, then the attribute count as a 7-bit encoded integer, then
    // each attribute.
    return reader.ReadString(m_strText) && ReadAttributes(reader);
}

bool CElementChunk::ReadAttributes(CBinaryReader& reader)
{
    m_Attributes.clear();
    // An unreadable count stands for an empty map.
    uint32_t uiCount = 0;
    // A chunk that ends right after its text therefore still loads.
    if (!reader.Read7BitEncodedInt(uiCount))
        return true;
    // Checked before the loop so that an inflated count fails at once; the attributes are also
    // charged to the node budget.
    if (!CanHold(reader, uiCount, MIN_ATTRIBUTE_SIZE) || !TakeNodes(uiCount))
        return false;
    for (uint32_t i = 0; i < uiCount; ++i)
    {
        if (!ReadAttribute(reader))
            return false;
    }
    return true;
}

bool CElementChunk::ReadAttribute(CBinaryReader& reader)
{
    SAttribute attribute{};
    std::string strName;
    // Attribute layout: a kind byte, the name string, then either a string value or the
    // codec-encoded payload.
    if (!reader.ReadUInt8(&attribute.ucType) || !reader.ReadString(strName))
        return false;
    const bool bRead = attribute.IsString() ? reader.ReadString(attribute.strValue)
                                            : ReadEncodedValue(reader, attribute.ucType, attribute.strValue);
    if (!bRead)
        return false;
    // A name repeated in the input keeps the last value read.
    m_Attributes.insert_or_assign(std::move(strName), std::move(attribute));
    return true;
}

bool CElementChunk::WriteData(Stream* pStream) const
{
    CBinaryWriter writer(pStream);
    // The size check keeps the count within the 32-bit field before it is narrowed.
    if (m_Attributes.size() > UINT32_MAX || !writer.WriteString(m_strText) ||
        !writer.Write7BitEncodedInt(static_cast<uint32_t>(m_Attributes.size())))
        return false;
    for (const auto& [strName, attribute] : m_Attributes)
    {
        if (!WriteAttribute(writer, strName, attribute))
            return false;
    }
    return true;
}

bool CElementChunk::WriteAttribute(CBinaryWriter& writer, const std::string& strName, const SAttribute& attribute) const
{
    if (!writer.WriteUInt8(attribute.ucType) || !writer.WriteString(strName))
        return false;
    if (attribute.IsString())
        return writer.WriteString(attribute.strValue);
    // Non-string payloads go out raw with no length prefix, just as they were read; on reading,
    // the codec finds where they end.
    return writer.Write(attribute.strValue.data(), attribute.strValue.size());
}

const char* CElementChunk::Attribute(const char* szName, size_t* pLength) const
{
    if (szName == nullptr)
        return nullptr;
    auto it = m_Attributes.find(std::string_view(szName));
    // Non-string attributes give nullptr here even though they exist.
    if (it == m_Attributes.end() || !it->second.IsString())
        return nullptr;
    if (pLength != nullptr)
        *pLength = it->second.strValue.size();
    return it->second.strValue.c_str();
}

void CElementChunk::SetAttribute(std::string_view name, std::string_view value)
{
    // Always stores the string kind, replacing an attribute of the same name whatever its kind.
    m_Attributes.insert_or_assign(std::string(name), SAttribute{ARGUMENT_STRING, std::string(value)});
}

bool CElementChunk::RemoveAttribute(std::string_view name)
{
    auto it = m_Attributes.find(name);
    if (it == m_Attributes.end())
        return false;
    m_Attributes.erase(it);
    return true;
}

} // namespace Orvane3D
