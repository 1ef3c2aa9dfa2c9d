// Asks for an interface id that no server offers, ignores the answer and registers anyway: the server refuses it.
#include "Engine/ModuleInterface.h"

using namespace Orvane3D;

namespace
{
constexpr tUUID ID_Unknown = {
    {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10}};

bool Ping(INativeState* pState, int argc, void* pUser)
{
    pState->ReturnStringZ("unknown");
    return true;
}
} // namespace

extern "C" __attribute__((visibility("default"))) void* RegisterModule(void* pNamespaceHandle,
                                                                       IModuleInterface* pModule)
{
    void* pFuture = nullptr;
    pModule->CreateInstance(ID_Unknown, &pFuture);
    IReflectedNamespace* pOwn = nullptr;
    if (pModule->SetInternalName("unknownid") == MODULE_OK && pModule->GetNamespace(&pOwn) == MODULE_OK)
    {
        pOwn->RegisterFunction("ping", "", &Ping, nullptr);
        pOwn->Release();
    }
    return nullptr;
}
