// The script natives of resources: the "Resource" class, exports and the file natives.
#include "Engine/ArgumentArray.h"
#include "Engine/ArgumentFunction.h"
#include "Engine/ArgumentType.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"
#include "Engine/TextReader.h"
#include "Engine/TextWriter.h"
#include "Scripting/ExportedFunction.h"
#include "Scripting/ResourceMgr.h"

namespace Orvane3D
{

namespace
{
CResourceMgr* Manager(void* pUser)
{
    // pUser is the manager that RegisterFunctions passes with each native.
    return static_cast<CResourceMgr*>(pUser);
}

CResource* ThisResource(CNativeState* pState, void* pUser)
{
    CResource* pResource = nullptr;
    // Null when the call's this is not an object of the registered Resource class.
    if (!pState->GetThis(Manager(pUser)->GetResourceClass(), &pResource))
        return nullptr;
    return pResource;
}

// The calling resource; a call from outside any resource fails with a script error.
CResource* CallingResource(CNativeState* pState)
{
    CResource* pResource = pState->GetResource();
    if (pResource == nullptr)
        pState->Error("This function can only be called from a resource");
    return pResource;
}

// The path argument (first) and the calling resource; null after reporting the error.
CResource* PathOfCallingResource(CNativeState* pState, const char*& szPath)
{
    szPath = pState->CheckString(0);
    return szPath != nullptr ? CallingResource(pState) : nullptr;
}

bool FunctionThisResource(CNativeState* pState, int argc, void* pUser)
{
    // Outside any resource this returns null rather than raising the error that CallingResource
    // would.
    if (pState->GetResource() != nullptr)
        pState->ReturnObject(pState->GetResource());
    else
        pState->ReturnNull();
    return true;
}

bool FunctionFindResourceByName(CNativeState* pState, int argc, void* pUser)
{
    const char* szName = pState->CheckString(0);
    if (szName == nullptr)
        return false;
    CResource* pResource = Manager(pUser)->FindResourceByName(szName);
    if (pResource != nullptr)
        pState->ReturnObject(pResource);
    else
        pState->ReturnNull();
    return true;
}

bool FunctionGetResources(CNativeState* pState, int argc, void* pUser)
{
    auto* pArray = new CArgumentArray();
    // Lists every resource the manager knows, started or not, in a new array built on each call.
    for (CResource* pResource : Manager(pUser)->GetResources())
        pArray->AddObject(pResource);
    pState->ReturnAndOwn(pArray);
    return true;
}

bool FunctionExportFunction(CNativeState* pState, int argc, void* pUser)
{
    const char* szName = pState->CheckString(0);
    CFunction* pFunction = pState->CheckFunction(1);
    if (szName == nullptr || pFunction == nullptr)
        return false;
    CResource* pResource = CallingResource(pState);
    if (pResource == nullptr)
        return false;
    // The function is wrapped and stored under the name in the caller's exports, where other
    // resources read it through getExport or the exports property.
    Strong<CFunction> pExported(new CExportedFunction(Manager(pUser)->GetScripting(), pFunction));
    pResource->GetExports().Set(szName, new CArgumentFunction(pExported));
    return true;
}

bool FunctionOpenFile(CNativeState* pState, int argc, void* pUser)
{
    const char* szPath = nullptr;
    bool bWritable = false;
    CResource* pResource = PathOfCallingResource(pState, szPath);
    // The optional second argument asks for write access and defaults to read-only; path rules are
    // those of CResource::OpenFile.
    if (pResource == nullptr || (argc > 1 && !pState->CheckBoolean(1, bWritable)))
        return false;
    pState->ReturnStream(pResource->OpenFile(szPath, bWritable));
    return true;
}

bool FunctionCreateFile(CNativeState* pState, int argc, void* pUser)
{
    const char* szPath = nullptr;
    CResource* pResource = PathOfCallingResource(pState, szPath);
    if (pResource == nullptr)
        return false;
    pState->ReturnStream(pResource->CreateFile(szPath));
    return true;
}

bool FunctionFileExists(CNativeState* pState, int argc, void* pUser)
{
    const char* szPath = nullptr;
    bool bFile = true;
    // Both flags default to true when the arguments are omitted and are passed on unchanged to
    // CResource::FileExists.
    bool bDirectory = true;
    CResource* pResource = PathOfCallingResource(pState, szPath);
    if (pResource == nullptr || (argc > 1 && !pState->CheckBoolean(1, bFile)) ||
        (argc > 2 && !pState->CheckBoolean(2, bDirectory)))
        return false;
    pState->ReturnBoolean(pResource->FileExists(szPath, bFile, bDirectory));
    return true;
}

bool FunctionLoadTextFile(CNativeState* pState, int argc, void* pUser)
{
    const char* szPath = nullptr;
    CResource* pResource = PathOfCallingResource(pState, szPath);
    if (pResource == nullptr)
        return false;
    Strong<Stream> pStream = pResource->OpenFile(szPath, false);
    // A missing or unopenable file yields null, not a script error.
    if (!pStream)
    {
        pState->ReturnNull();
        return true;
    }
    CTextReader reader(pStream);
    size_t uiLength = 0;
    const char* szText = reader.LoadText(&uiLength);
    if (szText != nullptr)
        pState->ReturnString(szText, uiLength);
    else
        pState->ReturnNull();
    return true;
}

bool FunctionSaveTextFile(CNativeState* pState, int argc, void* pUser)
{
    const char* szPath = nullptr;
    size_t uiLength = 0;
    CResource* pResource = PathOfCallingResource(pState, szPath);
    // The text is checked only once path and resource are valid, and its length is kept so text
    // with embedded zero bytes is written whole.
    const char* szText = pResource != nullptr ? pState->CheckString(1, &uiLength) : nullptr;
    if (szText == nullptr)
        return false;
    Strong<Stream> pStream = pResource->CreateFile(szPath);
    // CreateFile refuses archived resources, paths beginning with '/' and paths containing "..",
    // and the script then gets null.
    if (!pStream)
    {
        pState->ReturnNull();
        return true;
    }
    CTextWriter writer(pStream, ENCODING_UTF8, false);
    // The script gets whether the whole text was written as UTF-8.
    pState->ReturnBoolean(writer.Write(szText, uiLength));
    return true;
}

template <const std::string& (CResource::*Getter)() const>
bool FunctionResourceText(CNativeState* pState, int argc, void* pUser)
{
    CResource* pResource = ThisResource(pState, pUser);
    if (pResource == nullptr)
        return false;
    const std::string& strValue = (pResource->*Getter)();
    pState->ReturnString(strValue.data(), strValue.size());
    return true;
}

template <bool (CResource::*Getter)() const> bool FunctionResourceFlag(CNativeState* pState, int argc, void* pUser)
{
    CResource* pResource = ThisResource(pState, pUser);
    if (pResource == nullptr)
        return false;
    pState->ReturnBoolean((pResource->*Getter)());
    return true;
}

bool FunctionResourceExports(CNativeState* pState, int argc, void* pUser)
{
    CResource* pResource = ThisResource(pState, pUser);
    if (pResource == nullptr)
        return false;
    // The script receives the exports map itself, so it sees every function the resource has
    // exported so far.
    pState->Return(&pResource->GetExports());
    return true;
}

bool ActionStop(CResource* pResource)
{
    return pResource->Stop(false, false);
}

bool ActionStart(CResource* pResource)
{
    return pResource->Start();
}

bool ActionRestart(CResource* pResource)
{
    return pResource->Restart();
}

// "start", "stop" and "restart": the action's result as a bool.
template <bool (*Action)(CResource*)> bool FunctionResourceAction(CNativeState* pState, int argc, void* pUser)
{
    CResource* pResource = ThisResource(pState, pUser);
    if (pResource == nullptr)
        return false;
    pState->ReturnBoolean(Action(pResource));
    return true;
}

bool FunctionResourceGetExport(CNativeState* pState, int argc, void* pUser)
{
    CResource* pResource = ThisResource(pState, pUser);
    // The export name is read only when this is a Resource, and an unknown name returns null.
    const char* szName = pResource != nullptr ? pState->CheckString(0) : nullptr;
    if (szName == nullptr)
        return false;
    CArgument* pExport = pResource->GetExports().Get(szName);
    if (pExport != nullptr)
        pState->Return(pExport);
    else
        pState->ReturnNull();
    return true;
}
} // namespace

void CResourceMgr::RegisterFunctions()
{
    if (m_pScripting == nullptr)
        return;
    ReflectedNamespace* pGlobal = m_pScripting->GetGlobal();
    pGlobal->AddProperty(this, "thisResource", ARGUMENT_OBJECT, FunctionThisResource);
    pGlobal->RegisterFunction("findResourceByName", "s", FunctionFindResourceByName, this);
    pGlobal->RegisterFunction("getResources", "", FunctionGetResources, this);
    pGlobal->RegisterFunction("exportFunction", "sc", FunctionExportFunction, this);
    pGlobal->RegisterFunction("openFile", "s|b", FunctionOpenFile, this);
    pGlobal->RegisterFunction("createFile", "s", FunctionCreateFile, this);
    pGlobal->RegisterFunction("fileExists", "s|bb", FunctionFileExists, this);
    pGlobal->RegisterFunction("loadTextFile", "s", FunctionLoadTextFile, this);
    pGlobal->RegisterFunction("saveTextFile", "ss", FunctionSaveTextFile, this);

    ReflectedClass* pClass = pGlobal->NewClass("Resource");
    // Stored so that ThisResource and CResource::GetReflectedClass can find this class, which
    // makes it available only once this method has run.
    m_pResourceClass = pClass;
    pClass->AddProperty(this, "name", ARGUMENT_STRING, FunctionResourceText<&CResource::GetName>);
    pClass->AddProperty(this, "version", ARGUMENT_STRING, FunctionResourceText<&CResource::GetVersion>);
    pClass->AddProperty(this, "author", ARGUMENT_STRING, FunctionResourceText<&CResource::GetAuthor>);
    pClass->AddProperty(this, "description", ARGUMENT_STRING, FunctionResourceText<&CResource::GetDescription>);
    pClass->AddProperty(this, "isStarted", ARGUMENT_BOOLEAN, FunctionResourceFlag<&CResource::IsStarted>);
    pClass->AddProperty(this, "isStarting", ARGUMENT_BOOLEAN, FunctionResourceFlag<&CResource::IsStarting>);
    pClass->AddProperty(this, "exports", ARGUMENT_MAP, FunctionResourceExports);
    pClass->RegisterFunction("start", "t", FunctionResourceAction<ActionStart>, this);
    pClass->RegisterFunction("stop", "t", FunctionResourceAction<ActionStop>, this);
    pClass->RegisterFunction("restart", "t", FunctionResourceAction<ActionRestart>, this);
    pClass->RegisterFunction("getExport", "ts", FunctionResourceGetExport, this);
}

} // namespace Orvane3D
