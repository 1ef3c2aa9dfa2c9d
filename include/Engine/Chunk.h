#pragma once

#include "Engine/Base.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Orvane3D
{
class Stream;
class CBinaryReader;
class CElementChunk;

// One node of a chunk file: a typed, named block of data with ordered child chunks. Children are owned; destroying
// a chunk detaches it from its parent and destroys its subtree.
class CChunk : public CBase
{
public:
    // Deepest nesting below a top chunk that reading accepts, in binary files and XML alike (the XML parser itself
    // stops a little deeper), so a tree loads from either encoding or from neither.
    static constexpr unsigned MAX_DEPTH = 64;
    // Most nodes (chunks and element attributes) one read may create, so that a small input cannot expand into an
    // unbounded number of heap objects.
    static constexpr uint32_t MAX_NODES = 1u << 21;
    // Version 6 has the sized header and body layout; 7 and 8 share the compact one.
    static constexpr uint32_t VERSION_SIZED = 6;
    static constexpr uint32_t VERSION_COMPACT = 7;
    static constexpr uint32_t VERSION_NEWEST = 8;

    static bool IsKnownVersion(uint32_t uiVersion) { return uiVersion >= VERSION_SIZED && uiVersion <= VERSION_NEWEST; }

    explicit CChunk(uint32_t uiType);
    ~CChunk() override;
    CChunk(const CChunk&) = delete;
    CChunk& operator=(const CChunk&) = delete;

    // Reads this chunk's data section from a stream that spans exactly that section.
    virtual bool ReadData(Stream* pStream);
    virtual bool WriteData(Stream* pStream) const;
    // Called once the chunk has been read as a child.
    virtual void Process();

    // Reads one chunk body (header, data and subtree) in this chunk's version. The chunk must have no children yet.
    bool Read(Stream* pStream);
    // Writes this chunk's body and subtree in the version 7 layout (the one versions 7 and 8 share).
    bool Write(Stream* pStream) const;

    // The first child at or after uiStart that is an element chunk named szName, compared without regard to case.
    CElementChunk* FindChunk(size_t uiStart, const char* szName) const;
    // Takes ownership of pChild, appending it with this chunk's version.
    void AddChild(CChunk* pChild);
    // Removes this chunk from its parent's children; the caller owns it afterwards.
    void Orphan();
    // Detaches every child at once; the caller owns the returned chunks.
    std::vector<CChunk*> DetachChildren();

    size_t GetIndex() const { return m_uiIndex; }
    uint32_t GetVersion() const { return m_uiVersion; }
    void SetVersion(uint32_t uiVersion) { m_uiVersion = uiVersion; }
    uint32_t GetType() const { return m_uiType; }
    CChunk* GetParent() const { return m_pParent; }
    const std::string& GetName() const { return m_strName; }
    void SetName(std::string_view name) { m_strName = name; }
    size_t GetChildCount() const { return m_Children.size(); }
    CChunk* GetChild(size_t uiIndex) const { return uiIndex < m_Children.size() ? m_Children[uiIndex] : nullptr; }
    std::span<CChunk* const> GetChildren() const { return m_Children; }

protected:
    // Number of ancestors.
    unsigned GetDepth() const;
    // Takes uiCount nodes from a read's budget; false, taking nothing, when not that many are left.
    static bool TakeNodes(uint32_t& uiBudget, uint64_t uiCount);
    // Inside ReadData during a Read: takes nodes from that read's budget (outside a Read there is none to spend).
    bool TakeNodes(uint64_t uiCount);

private:
    // uiBudget counts the nodes this read may still create.
    bool ReadBody(CBinaryReader& reader, unsigned uiDepth, uint32_t& uiBudget);
    bool ReadHeader(CBinaryReader& reader, uint32_t& uiDataSize, uint32_t& uiExtraBody);
    bool ReadDataSection(Stream* pStream, uint32_t uiDataSize, uint32_t& uiBudget);
    bool ReadChildren(CBinaryReader& reader, unsigned uiDepth, uint32_t& uiBudget);
    bool ReadChild(CBinaryReader& reader, unsigned uiDepth, uint32_t& uiBudget);
    bool WriteDataSection(Stream* pStream) const;
    void ReindexChildren(size_t uiFrom);

    size_t m_uiIndex = 0;
    uint32_t m_uiVersion = VERSION_COMPACT;
    uint32_t m_uiType;
    CChunk* m_pParent = nullptr;
    std::string m_strName;
    std::vector<CChunk*> m_Children;
    // The budget of the read in progress, while ReadData runs.
    uint32_t* m_pReadBudget = nullptr;
};

} // namespace Orvane3D
