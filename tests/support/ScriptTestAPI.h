/*
 * Registers a scripted API on a CScripting and keeps, in strong references, what scripts hand to
 * it: a kept argument, a stored function and the one Thing instance. The callbacks are
 * capture-less lambdas that reach this object through their user pointer, cast back by Self. The
 * harnesses call RegisterTestAPI before making a VM and ReleaseTestAPI before destroying it.
 */
#pragma once

#include "Engine/Function.h"
#include "Engine/NativeState.h"
#include "Engine/OrvaneArguments.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"

#include <cstdint>

namespace Orvane3D
{

// An engine object with a script class and one integer property.
class CThing : public CBaseObject
{
public:
    // Starts at 100; the script property health reads and writes it and heal adds to it.
    int m_iHealth = 100;
};

// The script API that the binding tests of every language drive: a "test" namespace (add, kind, echo, keep, thing,
// store, the properties counter and fixed), a global setTimeout that keeps its function, and the classes Element
// and Thing (property health, method heal).
class ScriptTestAPI
{
protected:
    // Valid only in callbacks registered with this as their user data; those given nullptr or
    // m_pThingClass must not use it.
    static ScriptTestAPI* Self(void* pUser) { return static_cast<ScriptTestAPI*>(pUser); }

    void RegisterTestAPI(CScripting& scripting)
    {
        ReflectedNamespace* pGlobal = scripting.GetGlobal();
        ReflectedNamespace* pTest = pGlobal->AddNamespace("test");
        pTest->RegisterFunction("add", "ii",
                                [](CNativeState* pState, int, void*)
                                {
                                    int32_t a = 0;
                                    int32_t b = 0;
                                    // The call fails when either argument is not a number, instead
                                    // of summing defaults; add(2, 3) returns 5.
                                    if (!pState->CheckNumber(0, a) || !pState->CheckNumber(1, b))
                                        return false;
                                    pState->ReturnNumber(a + b);
                                    return true;
                                });
        pTest->RegisterFunction("kind", ".",
                                [](CNativeState* pState, int, void*)
                                {
                                    CArgument* pArgument = pState->GetArgument(0);
                                    // Any argument is accepted; with none the result is "none".
                                    pState->ReturnString(pArgument != nullptr ? pArgument->GetTypeName() : "none");
                                    return true;
                                });
        pTest->RegisterFunction("echo", ".",
                                [](CNativeState* pState, int, void*)
                                {
                                    pState->Return(pState->GetArgument(0));
                                    return true;
                                });
        pTest->RegisterFunction(
            "keep", ".",
            [](CNativeState* pState, int, void* pUser)
            {
                // Replaces any earlier kept argument, and the shared reference holds it after the
                // call returns.
                Self(pUser)->m_pKept = Strong<CArgument>::Share(pState->GetArgument(0));
                return true;
            },
            this);
        pTest->RegisterFunction(
            "thing", "",
            [](CNativeState* pState, int, void* pUser)
            {
                pState->ReturnObject(Self(pUser)->m_pThing);
                return true;
            },
            this);
        pTest->RegisterFunction(
            "store", "c",
            [](CNativeState* pState, int, void* pUser)
            {
                // A non-function argument fails the call and leaves m_pStored as it was.
                CFunction* pFunction = pState->CheckFunction(0);
                if (pFunction == nullptr)
                    return false;
                Self(pUser)->m_pStored = Strong<CFunction>::Share(pFunction);
                return true;
            },
            this);
        // The setter writes straight into m_iCounter through CheckNumber, so scripts assigning
        // counter change the value the getter returns.
        pTest->AddProperty(
            this, "counter", ARGUMENT_INTEGER,
            [](CNativeState* pState, int, void* pUser)
            {
                pState->ReturnNumber(Self(pUser)->m_iCounter);
                return true;
            },
            [](CNativeState* pState, int, void* pUser) { return pState->CheckNumber(0, Self(pUser)->m_iCounter); });
        // fixed is given no setter and always reads 1.
        pTest->AddProperty(this, "fixed", ARGUMENT_INTEGER,
                           [](CNativeState* pState, int, void*)
                           {
                               pState->ReturnNumber(1);
                               return true;
                           });
        // Only stores the function and the delay and never calls the function; it shares m_pStored
        // with test.store, so each call replaces the function the other stored.
        pGlobal->RegisterFunction(
            "setTimeout", "ci*",
            [](CNativeState* pState, int, void* pUser)
            {
                CFunction* pFunction = pState->CheckFunction(0);
                if (pFunction == nullptr || !pState->CheckNumber(1, Self(pUser)->m_uiDelay))
                    return false;
                Self(pUser)->m_pStored = Strong<CFunction>::Share(pFunction);
                return true;
            },
            this);

        ReflectedClass* pElement = pGlobal->NewClass("Element");
        // Element is passed as Thing's base class.
        m_pThingClass = pGlobal->NewClass("Thing", pElement);
        m_pThingClass->AddProperty(
            nullptr, "health", ARGUMENT_INTEGER,
            [](CNativeState* pState, int, void*)
            {
                CThing* pThis = nullptr;
                // The property passes no class to GetThis, whereas heal checks against Thing's
                // class taken from its user pointer.
                if (!pState->GetThis(nullptr, &pThis))
                    return false;
                pState->ReturnNumber(pThis->m_iHealth);
                return true;
            },
            [](CNativeState* pState, int, void*)
            {
                CThing* pThis = nullptr;
                return pState->GetThis(nullptr, &pThis) && pState->CheckNumber(0, pThis->m_iHealth);
            });
        m_pThingClass->RegisterFunction(
            "heal", "ti",
            [](CNativeState* pState, int, void* pUser)
            {
                CThing* pThis = nullptr;
                int32_t iAmount = 0;
                if (!pState->GetThis(static_cast<ReflectedClass*>(pUser), &pThis) || !pState->CheckNumber(0, iAmount))
                    return false;
                // On a fresh thing, heal(5) raises health from 100 to 105 and returns 105.
                pThis->m_iHealth += iAmount;
                pState->ReturnNumber(pThis->m_iHealth);
                return true;
            },
            m_pThingClass);
        // The single instance test.thing returns; its class is set here so scripts see it as a
        // Thing.
        m_pThing = Strong<CThing>(new CThing());
        m_pThing->m_pClass = m_pThingClass;
    }

    // Drops what the API holds (call before the VM goes).
    void ReleaseTestAPI()
    {
        m_pStored = nullptr;
        m_pThing = nullptr;
        m_pKept = nullptr;
    }

    ReflectedClass* m_pThingClass = nullptr;
    Strong<CThing> m_pThing;
    Strong<CFunction> m_pStored;
    Strong<CArgument> m_pKept;
    // Backs the counter property.
    int32_t m_iCounter = 0;
    // The delay last given to setTimeout.
    uint32_t m_uiDelay = 0;
};

} // namespace Orvane3D
