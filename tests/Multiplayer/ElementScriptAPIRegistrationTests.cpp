/*
 * Registers the element scripting API on a fresh scripting state and object manager, then inspects
 * the reflected classes, functions, masks, flags and constants it creates. Server or client mode,
 * chosen before registration, decides which properties are read-only and which functions exist.
 * Machines and elements report their reflected classes, and a class derived from the element class
 * can take over on one object. Address and ping getters fail with an error outside server mode.
 */
#include "Engine/ArgumentArray.h"
#include "Engine/Error.h"
#include "Engine/NativeState.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"
#include "Multiplayer/NetMachine.h"
#include "Multiplayer/NetObject.h"
#include "Multiplayer/NetObjectMgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Orvane3D;

namespace
{
// Owns a scripting state and a manager registered into it; m_Scripting is declared first, so it is
// built before the manager and destroyed after it.
struct SRegistered
{
    CScripting m_Scripting;
    CNetObjectMgr m_Mgr;

    explicit SRegistered(bool bServerMode)
    {
        // The mode has to be set before RegisterFunctions, because registration builds different
        // classes for server and client.
        m_Mgr.SetServerMode(bServerMode);
        m_Mgr.RegisterFunctions(&m_Scripting);
    }
};

TEST(ElementScriptAPIRegistration, ServerModeDecidesWhatScriptsMayChange)
{
    for (bool bServerMode : {true, false})
    {
        SCOPED_TRACE(bServerMode);
        SRegistered api(bServerMode);
        ReflectedClass* pClient = api.m_Mgr.GetClientClass();
        // Scripts may assign the player only in server mode; administrator stays writable in both
        // modes.
        EXPECT_EQ(pClient->FindOwnProperty("player")->IsReadOnly(), !bServerMode);
        EXPECT_EQ(pClient->GetFunction("disconnect") != nullptr, bServerMode);
        EXPECT_FALSE(pClient->FindOwnProperty("administrator")->IsReadOnly());
    }
}

TEST(ElementScriptAPIRegistration, MasksAndObsoleteNames)
{
    SRegistered api(true);
    struct SCase
    {
        ReflectedMembers* m_pMembers;
        const char* m_szName;
        const char* m_szMask;
        bool m_bObsolete;
    };
    ReflectedNamespace* pGlobal = api.m_Scripting.GetGlobal();
    ReflectedClass* pElement = api.m_Mgr.GetElementClass();
    ReflectedClass* pClient = api.m_Mgr.GetClientClass();
    const SCase rgCases[] = {
        {pGlobal, "getClient", "i", false},         {pGlobal, "getElementFromName", "s", false},
        {pGlobal, "registerNetObject", "x", false}, {pGlobal, "addToWorld", "x", true},
        {pClient, "disconnect", "t|i", false},      {pClient, "setData", "ts.|b", false},
        {pElement, "setSyncer", "tx|b", false},     {pElement, "setExistsFor", "txb", false},
        {pElement, "getRotation", "t", true},       {pElement, "setRotation", "tv", true},
    };
    for (const SCase& testCase : rgCases)
    {
        SCOPED_TRACE(testCase.m_szName);
        ReflectedFunction* pFunction = testCase.m_pMembers->GetFunction(testCase.m_szName);
        ASSERT_NE(pFunction, nullptr);
        EXPECT_STREQ(pFunction->GetFunction().GetMask(), testCase.m_szMask);
        // GetFlag is compared with the obsolete marker, so addToWorld, getRotation and setRotation
        // must be the only flagged names among these cases.
        EXPECT_EQ(pFunction->GetFlag(), testCase.m_bObsolete);
    }
    // The flags class is expected to expose exactly 12 properties.
    EXPECT_EQ(api.m_Mgr.GetNetObjectFlagsClass()->GetProperties().size(), 12u);
    for (const char* szConstant : {"INVALID_NETWORK_ID", "INVALID_CLIENT_ID"})
    {
        const CDefineHandlers::SDefine* pDefine = api.m_Scripting.GetDefineHandlers().Find(szConstant);
        ASSERT_NE(pDefine, nullptr);
        // Both constants are registered with the signed value -1.
        EXPECT_EQ(pDefine->GetSigned(), -1);
    }
}

TEST(ElementScriptAPIRegistration, MachinesAndElementsReportTheirClasses)
{
    SRegistered api(true);
    Strong<CNetMachine> pMachine = Strong<CNetMachine>::Adopt(new CNetMachine(&api.m_Mgr));
    Strong<CNetObject> pElement = Strong<CNetObject>::Adopt(new CNetObject(&api.m_Mgr));
    EXPECT_STREQ(pMachine->GetReflectedClass()->GetName(), "Client");
    EXPECT_STREQ(pElement->GetReflectedClass()->GetName(), "Element");

    // A game class derived from "Element" takes over while the object still passes as an element.
    ReflectedClass* pPed = api.m_Scripting.GetGlobal()->NewClass("Ped", api.m_Mgr.GetElementClass());
    // Setting m_pClass makes GetReflectedClass return the derived class instead of "Element".
    pElement->m_pClass = pPed;
    EXPECT_EQ(pElement->GetReflectedClass(), pPed);
    EXPECT_TRUE(pPed->IsA(api.m_Mgr.GetElementClass()));
}

TEST(ElementScriptAPIRegistration, AddressAndPingNeedServerMode)
{
    SRegistered api(false);
    Strong<CNetMachine> pMachine = Strong<CNetMachine>::Adopt(new CNetMachine(&api.m_Mgr));
    for (const char* szProperty : {"ip", "ping"})
    {
        SCOPED_TRACE(szProperty);
        ReflectedProperty* pProperty = api.m_Mgr.GetClientClass()->FindOwnProperty(szProperty);
        CArgumentArray arguments;
        // A native call state with no arguments and the machine as its this object, enough to call
        // the getter directly.
        CNativeState state(&api.m_Scripting, nullptr, &arguments);
        state.SetThis(pMachine);
        // Client mode is chosen above, so both getters must fail and set g_szError.
        EXPECT_FALSE(pProperty->GetGetter().Call(&state, 0, pProperty->GetUser()));
        EXPECT_STREQ(g_szError, "Must be used serverside");
    }
}
} // namespace
