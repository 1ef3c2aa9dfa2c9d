/*
 * Exposes a stream-backed text reader to scripts as the "TextReader" class. The constructor wraps
 * a stream argument, and close, loadText, readLine and readCharacter forward to the reader held in
 * the script object's AutoDelete slot. Close empties that slot. The other members go through
 * GetThisReader, which reports an error once the slot is empty. Running out of input is returned
 * to the script as null, not as a failure.
 */
#include "Engine/ScriptTextReader.h"

#include "Engine/NativeState.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/ScriptValue.h"

namespace Orvane3D
{

namespace
{
constexpr size_t LINE_BUFFER_SIZE = 1024;

// The reader of 'this'; a closed one fails with "TextReader is closed".
CTextReader* GetThisReader(CNativeState* pState)
{
    AutoDelete<CTextReader>* ppReader = GetThisValue<AutoDelete<CTextReader>>(pState, "TextReader");
    if (ppReader == nullptr)
        return nullptr;
    if (*ppReader == nullptr)
    {
        // Raising the error here lets every member simply return false when it gets null back.
        pState->Error("TextReader is closed");
        return nullptr;
    }
    return ppReader->get();
}

bool FunctionTextReaderConstruct(CNativeState* pState, int argc, void* pUser)
{
    Stream* pStream = pState->CheckStream(0);
    if (pStream == nullptr)
        return false;
    // The user pointer is the class registered in RegisterTextReaderClass, so the new value is
    // created as an instance of that class.
    return ReturnNewValue(pState, static_cast<ReflectedClass*>(pUser), std::make_unique<CTextReader>(pStream));
}

bool FunctionTextReaderClose(CNativeState* pState, int argc, void* pUser)
{
    AutoDelete<CTextReader>* ppReader = GetThisValue<AutoDelete<CTextReader>>(pState, "TextReader");
    if (ppReader == nullptr)
        return false;
    // Emptying the slot ends the reader's life here rather than at garbage collection. Every later
    // member call then fails through GetThisReader.
    ppReader->reset();
    return true;
}

bool FunctionTextReaderLoadText(CNativeState* pState, int argc, void* pUser)
{
    CTextReader* pReader = GetThisReader(pState);
    if (pReader == nullptr)
        return false;
    size_t uiLength = 0;
    // The length comes back separately, so text containing zero bytes is passed on whole.
    const char* szText = pReader->LoadText(&uiLength);
    if (szText == nullptr)
        pState->ReturnNull();
    else
        pState->ReturnString(szText, uiLength);
    return true;
}

bool FunctionTextReaderReadLine(CNativeState* pState, int argc, void* pUser)
{
    CTextReader* pReader = GetThisReader(pState);
    return pReader != nullptr && ReturnNextLine(pState, pReader);
}

bool FunctionTextReaderReadCharacter(CNativeState* pState, int argc, void* pUser)
{
    CTextReader* pReader = GetThisReader(pState);
    if (pReader == nullptr)
        return false;
    char32_t character = 0;
    if (!pReader->ReadCharacter(character))
        pState->ReturnNull();
    else
        pState->ReturnNumber(static_cast<int>(character));
    return true;
}
} // namespace

bool ReturnNextLine(CNativeState* pState, CTextReader* pReader)
{
    // The buffer size is passed to ReadLine so that it can bound what it writes. A false return,
    // meaning no line was read, becomes script null.
    char szLine[LINE_BUFFER_SIZE];
    size_t uiLength = 0;
    if (!pReader->ReadLine(szLine, sizeof(szLine), &uiLength))
        pState->ReturnNull();
    else
        pState->ReturnString(szLine, uiLength);
    return true;
}

ReflectedClass* RegisterTextReaderClass(ReflectedNamespace* pNamespace)
{
    ReflectedClass* pClass = pNamespace->NewClass("TextReader");
    // pClass is passed as user data so that FunctionTextReaderConstruct knows which class to
    // instantiate.
    pClass->RegisterConstructor("tx", FunctionTextReaderConstruct, pClass);
    pClass->RegisterFunction("close", "t", FunctionTextReaderClose);
    pClass->RegisterFunction("loadText", "t", FunctionTextReaderLoadText);
    pClass->RegisterFunction("readLine", "t", FunctionTextReaderReadLine);
    pClass->RegisterFunction("readCharacter", "t", FunctionTextReaderReadCharacter);
    return pClass;
}

} // namespace Orvane3D
