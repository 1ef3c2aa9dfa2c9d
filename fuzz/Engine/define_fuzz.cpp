// Definition headers from arbitrary bytes: the lexer alone over exactly the input (no terminator after it, so a
// read past the end shows), then the whole path through byte-order detection and the enum parser. Whatever got
// defined must read back unchanged when written out as a header of its own.
#include "Engine/DefineHandlers.h"
#include "Engine/Lexer.h"
#include "Engine/MemoryStream.h"
#include "Engine/OrvaneReference.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

using namespace Orvane3D;

namespace
{

void CheckLexer(const uint8_t* pData, size_t size)
{
    auto pCopy = std::make_unique<char[]>(size);
    std::copy(pData, pData + size, pCopy.get());
    CLexer lexer(std::string_view(pCopy.get(), size));
    size_t uiTokens = 0;
    // Every token consumes at least one byte, so the stream must end within that many.
    while (lexer.Lex() != TK_EOF)
    {
        if (++uiTokens > size)
            abort();
    }
    auto iLines = std::count(pData, pData + size, '\n');
    if (lexer.GetLine() < 1 || lexer.GetLine() > iLines + 1)
        abort();
}

std::string WriteHeader(const CDefineHandlers& defines)
{
    std::string strText = "enum E : uint32_t {\n";
    for (const CDefineHandlers::SDefine& define : defines.GetDefines())
    {
        char szValue[16];
        snprintf(szValue, sizeof(szValue), "0x%08X", define.uiValue);
        strText += define.strName + " = " + szValue + ",\n";
    }
    return strText + "};\n";
}

void CheckRoundTrip(const CDefineHandlers& defines)
{
    if (defines.GetCount() == 0)
        return;
    std::string strText = WriteHeader(defines);
    Strong<CMemoryStream> pStream(new CMemoryStream(strText.data(), strText.size()));
    CDefineHandlers copy;
    if (!copy.Process(pStream, "copy.h") || copy.GetCount() != defines.GetCount())
        abort();
    for (size_t i = 0; i < copy.GetCount(); ++i)
    {
        const CDefineHandlers::SDefine& original = defines.GetDefines()[i];
        const CDefineHandlers::SDefine& read = copy.GetDefines()[i];
        if (original.strName != read.strName || original.uiValue != read.uiValue ||
            original.strName.size() > CLexer::MAX_IDENTIFIER_LENGTH)
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    CheckLexer(pData, size);
    CDefineHandlers defines;
    Strong<CMemoryStream> pStream(new CMemoryStream(static_cast<const void*>(pData), size));
    defines.Process(pStream, "fuzz.h");
    CheckRoundTrip(defines);
    return 0;
}
