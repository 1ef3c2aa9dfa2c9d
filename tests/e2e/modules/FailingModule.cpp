// Registers a namespace of its own and a function in the server's global namespace, then reports a failure. Its own
// namespace must be taken back; the global function cannot be, so the library must stay mapped while it is there.
#include "Engine/ModuleInterface.h"

using namespace Orvane3D;

namespace
{
bool Ping(INativeState* pState, int argc, void* pUser)
{
    pState->ReturnStringZ("failing module still mapped");
    return true;
}
} // namespace

extern "C"
{
    __attribute__((visibility("default"))) const char* MODULE_NAME = "failing";

    __attribute__((visibility("default"))) void* RegisterModule(void* pNamespaceHandle, IModuleInterface* pModule)
    {
        IReflectedNamespace* pOwn = nullptr;
        pModule->SetInternalName("failing");
        if (pModule->GetNamespace(&pOwn) == MODULE_OK)
        {
            pOwn->RegisterFunction("ping", "", &Ping, nullptr);
            IReflectedNamespace* pInner = nullptr;
            if (pOwn->AddNamespace("inner", &pInner) == MODULE_OK)
            {
                pInner->RegisterFunction("ping", "", &Ping, nullptr);
                pInner->Release();
            }
            pOwn->Release();
        }
        IScripting* pScripting = nullptr;
        IReflectedNamespace* pGlobal = nullptr;
        if (pModule->GetScripting(&pScripting) == MODULE_OK)
        {
            if (pScripting->GetGlobal(&pGlobal) == MODULE_OK)
            {
                pGlobal->RegisterFunction("failingPing", "", &Ping, nullptr);
                pGlobal->Release();
            }
            pScripting->Release();
        }
        pModule->SetError("database unavailable");
        return nullptr;
    }
}
