// A sample native module: a namespace "sample" with plain functions, a callback caller and a small class.
// It includes nothing from the server but the module interface header.

#include "Engine/ModuleInterface.h"

#include <cstdio>
#include <cstring>
#include <new>

using namespace Orvane3D;

namespace
{
// Set by RegisterModule with its own reference, used at call time to create factories and objects,
// and released by UnregisterModule.
IModuleInterface* g_pModule = nullptr;
// Created in RegisterAll; CheckThis and AssignClass use it to tie objects to the Counter class.
IReflectedClass* g_pCounterClass = nullptr;

// sample.add(a, b): the sum of two integers.
bool Add(INativeState* pState, int argc, void* pUser)
{
    int32_t a = 0;
    int32_t b = 0;
    if (!pState->CheckInt32(0, a) || !pState->CheckInt32(1, b))
        return false;
    pState->ReturnInt32(a + b);
    return true;
}

// sample.greet(name): "Hello, <name>!".
bool Greet(INativeState* pState, int argc, void* pUser)
{
    size_t uiLength = 0;
    const char* szName = pState->CheckString(0, &uiLength);
    if (szName == nullptr)
        return false;
    // The cap keeps the text within szText: 7 bytes of "Hello, ", 200 of name, "!" and the
    // terminator make 209 of 256.
    if (uiLength > 200)
        return pState->SetError("Name too long (%zu characters)", uiLength);
    char szText[256];
    // The precision prints at most uiLength bytes of the name, so "Bob" gives "Hello, Bob!" with
    // iLength 11.
    int iLength = snprintf(szText, sizeof(szText), "Hello, %.*s!", static_cast<int>(uiLength), szName);
    pState->ReturnString(szText, static_cast<size_t>(iLength));
    return true;
}

// sample.apply(f, value): calls the script function with the value and returns its first result.
bool Apply(INativeState* pState, int argc, void* pUser)
{
    IFunction* pFunction = nullptr;
    IArgument* pValue = nullptr;
    if (!pState->CheckFunction(0, &pFunction))
        return false;
    if (pState->GetArgument(1, &pValue) != MODULE_OK)
    {
        // The function reference taken by CheckFunction is dropped before failing.
        pFunction->Release();
        return pState->SetError("Expected a value for argument 2");
    }
    IArgumentFactory* pFactory = nullptr;
    // The factory creates two fresh arrays; each is then queried for its IArray interface to fill
    // or read it.
    g_pModule->CreateInstance(ID_ArgumentFactory, reinterpret_cast<void**>(&pFactory));
    IArgument* pArgumentsValue = nullptr;
    IArgument* pResultsValue = nullptr;
    pFactory->CreateArray(&pArgumentsValue);
    pFactory->CreateArray(&pResultsValue);
    IArray* pArguments = nullptr;
    IArray* pResults = nullptr;
    pArgumentsValue->GetInterface(ID_Array, reinterpret_cast<void**>(&pArguments));
    pResultsValue->GetInterface(ID_Array, reinterpret_cast<void**>(&pResults));
    // The value is the only argument of the call.
    pArguments->Insert(pValue);

    bool bOk = pFunction->Call(pArguments, pResults) == MODULE_OK;
    IArgument* pFirst = nullptr;
    // A call that succeeds but returns nothing gives null to the script.
    if (bOk && pResults->GetAt(0, &pFirst) == MODULE_OK)
    {
        pState->Return(pFirst);
        pFirst->Release();
    }
    else if (bOk)
        pState->ReturnNull();

    // The references taken above are released whether or not the call succeeded.
    pResults->Release();
    pArguments->Release();
    pResultsValue->Release();
    pArgumentsValue->Release();
    pFactory->Release();
    pValue->Release();
    pFunction->Release();
    // On failure the result of SetError becomes the return value.
    return bOk || pState->SetError("The function failed");
}

// A Counter keeps its count in the object's private slot and frees it when the object dies.
void FreeCount(IBaseObject* pObject, void* pUser)
{
    // Frees the count allocated in CounterConstruct, where this is registered as the object's
    // destructor.
    delete static_cast<int32_t*>(pObject->GetPrivate());
}

// Returns the count only when this is a Counter; the object then left in *ppThis must be released
// by the caller.
int32_t* GetCount(INativeState* pState, IBaseObject** ppThis)
{
    if (!pState->CheckThis(ppThis, g_pCounterClass))
        return nullptr;
    return static_cast<int32_t*>((*ppThis)->GetPrivate());
}

// sample.Counter(start)
bool CounterConstruct(INativeState* pState, int argc, void* pUser)
{
    int32_t iStart = 0;
    // The start is optional; without arguments the count begins at 0.
    if (argc > 0 && !pState->CheckInt32(0, iStart))
        return false;
    IBaseObject* pObject = nullptr;
    if (g_pModule->CreateInstance(ID_BaseObject, reinterpret_cast<void**>(&pObject)) != MODULE_OK)
        return pState->SetError("Cannot create a counter");
    pObject->SetPrivate(new (std::nothrow) int32_t(iStart));
    pObject->AddDestructor(&FreeCount, nullptr);
    pObject->AssignClass(g_pCounterClass);
    pState->ReturnObject(pObject);
    // Only the local reference from CreateInstance is dropped once the object has been returned.
    pObject->Release();
    return true;
}

// counter:increment(by): adds and returns the new count.
bool CounterIncrement(INativeState* pState, int argc, void* pUser)
{
    IBaseObject* pThis = nullptr;
    int32_t* piCount = GetCount(pState, &pThis);
    if (piCount == nullptr)
        return false;
    int32_t iBy = 1;
    // The step is optional: from count 5, increment() gives 6 and increment(3) then gives 9.
    bool bOk = argc == 0 || pState->CheckInt32(0, iBy);
    if (bOk)
    {
        *piCount += iBy;
        pState->ReturnInt32(*piCount);
    }
    // Released on both paths, also when the step argument was rejected.
    pThis->Release();
    return bOk;
}

// counter.value (read-only)
bool CounterValue(INativeState* pState, int argc, void* pUser)
{
    IBaseObject* pThis = nullptr;
    int32_t* piCount = GetCount(pState, &pThis);
    if (piCount == nullptr)
        return false;
    pState->ReturnInt32(*piCount);
    pThis->Release();
    return true;
}

// Stops at the first registration that fails; the class must exist before its constructor, method
// and value property are attached.
bool RegisterAll(IReflectedNamespace* pNamespace)
{
    if (pNamespace->RegisterFunction("add", "ii", &Add, nullptr) != MODULE_OK ||
        pNamespace->RegisterFunction("greet", "s", &Greet, nullptr) != MODULE_OK ||
        pNamespace->RegisterFunction("apply", "c.", &Apply, nullptr) != MODULE_OK)
        return false;
    if (pNamespace->NewClass(&g_pCounterClass, "Counter", nullptr) != MODULE_OK)
        return false;
    return g_pCounterClass->RegisterConstructor("|i", &CounterConstruct, nullptr) == MODULE_OK &&
           g_pCounterClass->RegisterFunction("increment", "t|i", &CounterIncrement, nullptr) == MODULE_OK &&
           g_pCounterClass->AddProperty(nullptr, "value", 4, &CounterValue, nullptr) == MODULE_OK;
}
} // namespace

// C linkage and default visibility keep these names unmangled and exported for the loader's symbol
// lookup.
extern "C"
{
    // The loader adds this namespace to "global"; SetInternalName binds the module to it.
    __attribute__((visibility("default"))) const char* MODULE_NAME = "sample";

    __attribute__((visibility("default"))) void* RegisterModule(void* pNamespaceHandle, IModuleInterface* pModule)
    {
        uint32_t uiMajor = 0;
        uint32_t uiMinor = 0;
        // Only major version 1 is accepted; any minor version passes.
        if (pModule->GetAPIVersion(uiMajor, uiMinor) != MODULE_OK || uiMajor != 1)
        {
            pModule->SetError("Unsupported module interface version");
            return nullptr;
        }
        IReflectedNamespace* pNamespace = nullptr;
        if (pModule->SetInternalName(MODULE_NAME) != MODULE_OK || pModule->GetNamespace(&pNamespace) != MODULE_OK)
        {
            pModule->SetError("Cannot bind the sample namespace");
            return nullptr;
        }
        bool bOk = RegisterAll(pNamespace);
        // The namespace reference is released right after registration, whether or not it worked.
        pNamespace->Release();
        if (!bOk)
        {
            pModule->SetError("Cannot register the sample functions");
            return nullptr;
        }
        IScripting* pScripting = nullptr;
        IDefineHandlers* pDefines = nullptr;
        // The SAMPLE_ANSWER constant is added only when scripting and its define handlers are
        // available; their absence does not fail registration.
        if (pModule->GetScripting(&pScripting) == MODULE_OK)
        {
            if (pScripting->GetDefineHandlers(&pDefines) == MODULE_OK)
            {
                pDefines->DefineSigned("SAMPLE_ANSWER", 42);
                pDefines->Release();
            }
            pScripting->Release();
        }
        // Kept for the factory and new objects at call time.
        pModule->AddRef();
        g_pModule = pModule;
        pModule->Log(3, "Sample module registered");
        // On success the module pointer itself is the returned handle; each failure above returns
        // nullptr after SetError.
        return g_pModule;
    }

    __attribute__((visibility("default"))) void UnregisterModule(void* pValue)
    {
        // Both references are dropped and the pointers cleared, so a second call releases nothing.
        if (g_pCounterClass != nullptr)
            g_pCounterClass->Release();
        g_pCounterClass = nullptr;
        if (g_pModule != nullptr)
            g_pModule->Release();
        g_pModule = nullptr;
    }
}
