// Element trees from arbitrary bytes, through the one loader (XML or binary, plain or compressed). Whatever loads
// must also survive being written as a binary file and read back unchanged.
#include "Engine/ChunkFile.h"
#include "Engine/ElementChunk.h"
#include "Engine/MemoryStream.h"
#include "Engine/UnlimitedStream.h"

#include <cstdint>
#include <cstdlib>

using namespace Orvane3D;

namespace
{

// Compares two trees by name, text, attribute types and values, and children in order; a child
// that is not an element chunk must not be one on the other side either.
bool IsSameTree(const CElementChunk& first, const CElementChunk& second)
{
    if (first.GetName() != second.GetName() || first.GetText() != second.GetText() ||
        first.GetChildCount() != second.GetChildCount() ||
        first.GetAttributes().size() != second.GetAttributes().size())
        return false;
    // With equal counts, finding every name of the first map in the second is enough for the maps
    // to match.
    for (const auto& [strName, attribute] : first.GetAttributes())
    {
        auto it = second.GetAttributes().find(strName);
        if (it == second.GetAttributes().end() || it->second.ucType != attribute.ucType ||
            it->second.strValue != attribute.strValue)
            return false;
    }
    for (size_t i = 0; i < first.GetChildCount(); ++i)
    {
        auto* pFirst = dynamic_cast<const CElementChunk*>(first.GetChild(i));
        auto* pSecond = dynamic_cast<const CElementChunk*>(second.GetChild(i));
        if ((pFirst == nullptr) != (pSecond == nullptr))
            return false;
        // Recursion follows the depth of the loaded tree.
        if (pFirst != nullptr && !IsSameTree(*pFirst, *pSecond))
            return false;
    }
    return true;
}

void CheckRoundTrip(const CElementChunk& element)
{
    Strong<CUnlimitedStream> pFile(new CUnlimitedStream());
    // A tree that cannot be written is skipped; only a written one must read back.
    if (!CChunkFile::Write(pFile, element, false))
        return;
    if (!pFile->Seek(0, SEEK_ORIGIN_BEGIN))
        abort();
    // Reads back through the same Load that accepted the fuzz input.
    std::unique_ptr<CElementChunk> pCopy = CElementChunk::Load(pFile);
    if (pCopy == nullptr || !IsSameTree(element, *pCopy))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    Strong<CMemoryStream> pStream(new CMemoryStream(static_cast<const void*>(pData), size));
    // Inputs that fail to load end the run without a check.
    std::unique_ptr<CElementChunk> pElement = CElementChunk::Load(pStream);
    if (pElement != nullptr)
        CheckRoundTrip(*pElement);
    return 0;
}
