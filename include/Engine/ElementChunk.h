#pragma once

#include "Engine/Chunk.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace tinyxml2
{
class XMLElement;
}

namespace Orvane3D
{
class CBinaryReader;
class CBinaryWriter;

// An element of a structured document (server.xml, meta.xml, maps, script XML): the tag is the chunk's name, the
// child elements are its child chunks of this type. The same tree comes out of XML text and of binary chunk files.
class CElementChunk : public CChunk
{
public:
    static constexpr uint32_t TYPE = 93;
    // XML texts larger than this are refused before they are parsed.
    static constexpr size_t MAX_XML_SIZE = size_t{64} << 20;

    // One attribute value in its script-value encoding: the kind and, for strings, the text; for any other kind the
    // encoded payload as it was read, so that it is written back unchanged.
    struct SAttribute
    {
        uint8_t ucType;
        std::string strValue;

        bool IsString() const;
    };
    using AttributeMap = std::map<std::string, SAttribute, std::less<>>;

    CElementChunk();

    // Reads a whole file, binary or XML, from the stream's position and returns its root element, or null when the
    // input is malformed. Nothing is logged: the reason goes to *pError when given, for the caller's report.
    static std::unique_ptr<CElementChunk> Load(Stream* pStream, std::string* pError = nullptr);
    // Builds an element tree from XML text; null when it does not parse or holds no element.
    static std::unique_ptr<CElementChunk> LoadXml(std::string_view text, std::string* pError = nullptr);
    // Fills this element (which must be empty) from an XML element and its descendants.
    bool Associate(const tinyxml2::XMLElement* pElement);

    bool ReadData(Stream* pStream) override;
    bool WriteData(Stream* pStream) const override;

    // The value of the attribute with exactly this name when it is a string, else null.
    const char* Attribute(const char* szName, size_t* pLength = nullptr) const;
    void SetAttribute(std::string_view name, std::string_view value);
    bool RemoveAttribute(std::string_view name);
    const AttributeMap& GetAttributes() const { return m_Attributes; }

    const std::string& GetText() const { return m_strText; }
    void SetText(std::string_view text) { m_strText = text; }

private:
    static std::unique_ptr<CElementChunk> LoadXmlStream(Stream* pStream, std::string* pError);
    bool AssociateAt(const tinyxml2::XMLElement* pElement, unsigned uiDepth, uint32_t& uiBudget);
    bool ReadAttributes(CBinaryReader& reader);
    bool ReadAttribute(CBinaryReader& reader);
    bool WriteAttribute(CBinaryWriter& writer, const std::string& strName, const SAttribute& attribute) const;

    std::string m_strText;
    AttributeMap m_Attributes;
};

} // namespace Orvane3D
