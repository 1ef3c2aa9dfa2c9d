/*
 * Tests the reflection layer. This covers ScriptFunction argument masks and failed calls, the
 * namespace tree of functions, properties, aliases and classes, class inheritance with
 * per-language data slots, the VM registry in CScripting, and the natives that
 * CScripting::RegisterFunctions installs in the reflection namespace. Natives run through
 * CallNative, which builds a CNativeState over an argument array, calls the function and moves the
 * return values out. Each test can then read the results and g_szError directly without any script
 * VM.
 */
#include "Engine/Reflection.h"
#include "Engine/Error.h"
#include "Engine/Function.h"
#include "Engine/NativeState.h"
#include "Engine/ObjectValue.h"
#include "Engine/OrvaneArguments.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/ScriptEnvironment.h"
#include "Engine/Scripting.h"
#include "Engine/ScriptingVM.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane3D;

namespace
{

bool FunctionReturnUser(CNativeState* pState, int argc, void* pUser)
{
    // pUser carries an integer, for example 7 when registered with reinterpret_cast<void*>(7), and
    // it is returned as a number.
    pState->ReturnNumber(static_cast<int>(reinterpret_cast<intptr_t>(pUser)));
    return true;
}

bool FunctionFail(CNativeState* pState, int argc, void* pUser)
{
    // argc goes into the message, so "failed with 0" shows that the native was called with no
    // arguments.
    return pState->Error("failed with %d", argc);
}

// Calls a native the way a binding does; the first result (or null) comes back in pResult.
bool CallNative(CScripting& scripting, const ScriptFunction& function, void* pUser, CBaseObject* pThis,
                CArgumentArray& arguments, CReturnValue& result)
{
    // The second constructor argument is null here, and the array's count is passed as argc.
    CNativeState state(&scripting, nullptr, &arguments);
    state.SetThis(pThis);
    bool bResult = function.Call(&state, static_cast<int>(arguments.GetArrayCount()), pUser);
    // The state's return values are moved into the caller's CReturnValue before the state goes out
    // of scope.
    state.m_RVal.Move(&result);
    return bResult;
}

TEST(ScriptFunctionTest, MaskValidationAndArgumentCount)
{
    struct SCase
    {
        const char* m_szMask;
        bool m_bValid;
        int m_iCount;
    };
    // The expected count takes the characters ahead of '|' or '*' and skips 't': "iii|i" gives 3,
    // "tif" gives 2 and "t" gives 0. The count is computed for invalid masks too, so "iq" gives 2.
    const SCase rgCases[] = {
        {"", true, 0},     {"iii|i", true, 3}, {"tx*", true, 1}, {"z*", true, 1},     {"tif", true, 2},
        {"ci*", true, 2},  {"ss", true, 2},    {".", true, 1},   {"t", true, 0},      {"ti|t", false, 1},
        {"i*i", false, 1}, {"i||i", false, 1}, {"iq", false, 2}, {"i|f|s", false, 1},
    };
    for (const SCase& testCase : rgCases)
    {
        SCOPED_TRACE(testCase.m_szMask);
        EXPECT_EQ(ScriptFunction::IsValidMask(testCase.m_szMask), testCase.m_bValid);
        EXPECT_EQ(ScriptFunction("f", testCase.m_szMask, FunctionFail).CalcArgumentCount(), testCase.m_iCount);
    }
}

TEST(ScriptFunctionTest, RegistrationRefusesMalformedMasksAndCallWithoutNativeFails)
{
    ReflectedNamespace ns("global");
    // A malformed mask makes RegisterFunction return null, set g_szError naming the mask and the
    // function, and add nothing.
    EXPECT_EQ(ns.RegisterFunction("bad", "iq", FunctionFail), nullptr);
    EXPECT_STREQ(g_szError, "Invalid argument mask 'iq' for bad");
    EXPECT_TRUE(ns.GetFunctions().empty());

    ScriptFunction empty;
    EXPECT_FALSE(empty.CanCall());
    CScripting scripting;
    CArgumentArray arguments;
    CReturnValue result;
    // A named function whose native is null is built without complaint but fails when called, with
    // an error naming it.
    ScriptFunction named("thing", "", static_cast<NativeFunction>(nullptr));
    EXPECT_FALSE(CallNative(scripting, named, nullptr, nullptr, arguments, result));
    EXPECT_STREQ(g_szError, "Cannot call thing");
}

TEST(ReflectedNamespaceTest, TreeLookupAliasesAndWellKnownClasses)
{
    ReflectedNamespace global("global");
    ReflectedNamespace* pChild = global.AddNamespace("gta");
    // Adding a namespace that already exists returns the child already there rather than a second
    // one.
    EXPECT_EQ(global.AddNamespace("gta"), pChild);
    EXPECT_EQ(global.GetNamespace("gta"), pChild);
    EXPECT_EQ(global.GetNamespace("nope"), nullptr);
    EXPECT_STREQ(g_szError, "Namespace nope not found.");

    ReflectedFunction* pFunction = pChild->RegisterFunction("one", "i", FunctionReturnUser, reinterpret_cast<void*>(7));
    pChild->RegisterAlias("uno", pFunction);
    EXPECT_EQ(pChild->GetFunction("uno"), pFunction);
    EXPECT_EQ(pChild->GetFunction("two"), nullptr);

    // With only a getter the property is read-only, and its getter mask is empty.
    ReflectedProperty* pProperty = pChild->AddProperty(nullptr, "count", ARGUMENT_INTEGER, FunctionReturnUser);
    ASSERT_NE(pProperty, nullptr);
    EXPECT_TRUE(pProperty->IsReadOnly());
    EXPECT_STREQ(pProperty->GetGetter().GetMask(), "");
    pChild->RegisterAlias("total", pProperty);
    EXPECT_EQ(pChild->GetProperty("total"), pProperty);
    EXPECT_EQ(pChild->GetProperty("missing"), nullptr);
    EXPECT_STREQ(g_szError, "Property missing not found.");

    ReflectedClass* pVec3 = pChild->NewClass("Vec3");
    // Creating a class named "Vec3" makes it that namespace's Vec3 class only; the parent global
    // still has none.
    EXPECT_EQ(pChild->GetVec3Class(), pVec3);
    EXPECT_EQ(global.GetVec3Class(), nullptr);
    EXPECT_EQ(pChild->GetClass("Vec3"), pVec3);
}

TEST(ReflectedClassTest, PropertiesAreFoundThroughBasesAndLanguageRecordsAreDestroyed)
{
    ReflectedNamespace global("global");
    ReflectedClass* pBase = global.NewClass("Element");
    ReflectedClass* pDerived = global.NewClass("Vehicle", pBase);
    ReflectedProperty* pName =
        pBase->AddProperty(nullptr, "name", ARGUMENT_STRING, FunctionReturnUser, FunctionReturnUser);
    // Adding a setter makes the property writable, and its setter mask is "t".
    EXPECT_STREQ(pName->GetSetter().GetMask(), "t");
    EXPECT_FALSE(pName->IsReadOnly());
    // Lookup on the derived class finds the property declared on its base.
    EXPECT_EQ(pDerived->GetProperty("name"), pName);
    EXPECT_EQ(pBase->GetProperty("colour"), nullptr);
    EXPECT_STREQ(g_szError, "Property colour not found.");
    // IsA holds for a class itself and for its bases, but not for its derived classes.
    EXPECT_TRUE(pDerived->IsA(pBase));
    EXPECT_TRUE(pDerived->IsA(pDerived));
    EXPECT_FALSE(pBase->IsA(pDerived));

    int iDestroyed = 0;
    // Each destroy call bumps iDestroyed, so the count shows how many language records have been
    // destroyed.
    auto destroy = [](void* pData) { ++*static_cast<int*>(pData); };
    EXPECT_TRUE(pDerived->SetLanguageData(1, &iDestroyed, destroy));
    EXPECT_TRUE(pDerived->SetLanguageData(2, &iDestroyed, destroy));
    EXPECT_EQ(pDerived->GetLanguageData(1), &iDestroyed);
    // Replacing the data in slot 1 destroys the old data, bringing the count to 1.
    EXPECT_TRUE(pDerived->SetLanguageData(1, &iDestroyed, destroy));
    EXPECT_EQ(iDestroyed, 1);
    // Removing slot 2 through the namespace reaches its classes: the count goes to 2 and the slot
    // reads null afterwards.
    global.RemoveLanguageData(2);
    EXPECT_EQ(iDestroyed, 2);
    EXPECT_EQ(pDerived->GetLanguageData(2), nullptr);
    // Clear destroys the data still held in slot 1, bringing the count to 3.
    global.Clear();
    EXPECT_EQ(iDestroyed, 3);
}

// A VM that counts its DefineClasses and CollectGarbage calls and creates no environments.
class CFakeVM : public CScriptingVM
{
public:
    CFakeVM(CScripting* pScripting, const char* szName) : CScriptingVM(pScripting, szName) {}
    // Increments first, so the result is true once the counter is positive.
    bool DefineClasses() override { return ++m_iDefined > 0; }
    void CollectGarbage() override { ++m_iCollected; }
    CScriptEnvironment* CreateEnvironment(const char*) override { return nullptr; }

    int m_iDefined = 0;
    int m_iCollected = 0;
};

TEST(ScriptingTest, VMRegistryIsCaseSensitiveAndVMsLeaveOnDestruction)
{
    CScripting scripting;
    {
        CFakeVM lua(&scripting, "Lua");
        // Constructing the VM registers it under its exact name and under its id.
        EXPECT_EQ(scripting.GetVM("Lua"), &lua);
        EXPECT_EQ(scripting.GetVM("lua"), nullptr);
        EXPECT_EQ(scripting.GetVM(lua.GetId()), &lua);
        EXPECT_TRUE(scripting.DefineAllClasses());
        scripting.CollectGarbage();
        EXPECT_EQ(lua.m_iDefined, 1);
        EXPECT_EQ(lua.m_iCollected, 1);
    }
    // Leaving the scope destroys the VM, which removes it from the registry.
    EXPECT_EQ(scripting.GetVM("Lua"), nullptr);
}

// A CFunction that returns the sum of its integer arguments.
class CSumFunction : public CFunction
{
public:
    // Giving the object a class lets reflection treat it as a function object.
    explicit CSumFunction(ReflectedClass* pClass) { m_pClass = pClass; }
    bool Call(const CArgumentArray& arguments, CReturnValue* pResult) override
    {
        int iSum = 0;
        // A failed ToNumber is not checked; iValue starts at 0, so an argument that does not
        // convert adds nothing.
        for (CArgument* pArgument : arguments.GetArguments())
        {
            int iValue = 0;
            pArgument->ToNumber(iValue);
            iSum += iValue;
        }
        pResult->AddNumber(iSum);
        return true;
    }
};

class ReflectionFunctionsTest : public ::testing::Test
{
protected:
    // RegisterFunctions fills the reflection namespace with the natives the tests call.
    void SetUp() override { m_Scripting.RegisterFunctions(); }

    bool Call(const char* szName, CArgumentArray& arguments, CReturnValue& result)
    {
        // Every name passed to Call must be registered, because the lookup result is used
        // directly.
        ReflectedFunction* pFunction = m_Scripting.GetReflectionNamespace()->GetFunction(szName);
        return CallNative(m_Scripting, pFunction->GetFunction(), pFunction->GetUser(), nullptr, arguments, result);
    }

    CScripting m_Scripting;
};

TEST_F(ReflectionFunctionsTest, ToStringAndCloneUseTheClassHooks)
{
    CArgumentArray arguments;
    arguments.AddVector3D({1.0f, 2.0f, 3.0f});
    CReturnValue result;
    ASSERT_TRUE(Call("tostring", arguments, result));
    // tostring formats each component with three decimals.
    EXPECT_STREQ(result.GetAt(0)->ToString(), "X: 1.000 Y: 2.000 Z: 3.000");

    CReturnValue cloned;
    ASSERT_TRUE(Call("clone", arguments, cloned));
    // ToArgument turns the cloned object back into a vector argument; the caller owns that
    // argument and releases it.
    CArgument* pClone = Reflection::ToArgument(cloned.GetAt(0)->ToObject(), &m_Scripting);
    CVector3D vector;
    EXPECT_TRUE(pClone->ToVector3D(vector));
    EXPECT_EQ(vector, (CVector3D{1.0f, 2.0f, 3.0f}));
    pClone->Release();

    Strong<CBaseObject> pPlain(new CBaseObject());
    // The function class gives the object a reflected class with no ToString or clone hooks, so
    // both natives fail with their own errors.
    pPlain->m_pClass = m_Scripting.GetFunctionClass();
    CArgumentArray plain;
    plain.AddObject(pPlain);
    EXPECT_FALSE(Call("tostring", plain, result));
    EXPECT_STREQ(g_szError, "Class doesn't implement ToString");
    EXPECT_FALSE(Call("clone", plain, result));
    EXPECT_STREQ(g_szError, "Class is not cloneable");

    // An object with no class at all gives a different error.
    Strong<CBaseObject> pNoClass(new CBaseObject());
    CArgumentArray noClass;
    noClass.AddObject(pNoClass);
    EXPECT_FALSE(Call("tostring", noClass, result));
    EXPECT_STREQ(g_szError, "Class not part of reflection");

    CArgumentArray none;
    // No arguments means argument 1 is missing. Calling move with one object means argument 2 is
    // missing, and the same object twice is refused.
    EXPECT_FALSE(Call("tostring", none, result));
    EXPECT_STREQ(g_szError, "Expected Object for argument 1");
    EXPECT_FALSE(Call("move", plain, result));
    EXPECT_STREQ(g_szError, "Expected Object for argument 2");
    plain.AddObject(pPlain);
    EXPECT_FALSE(Call("move", plain, result));
    EXPECT_STREQ(g_szError, "Cannot move to same place");
}

TEST_F(ReflectionFunctionsTest, CreateFunctionAndCallRunTheFunction)
{
    // pFunction keeps the sum function alive, and createFunction must return that same object.
    Strong<CSumFunction> pFunction(new CSumFunction(m_Scripting.GetFunctionClass()));
    CArgumentArray arguments;
    arguments.AddFunction(pFunction);
    CReturnValue created;
    ASSERT_TRUE(Call("createFunction", arguments, created));
    EXPECT_EQ(created.GetAt(0)->ToObject(), pFunction.Get());

    CArgumentArray call;
    call.AddObject(pFunction);
    call.AddNumber(2);
    call.AddNumber(40);
    CReturnValue result;
    // The numbers 2 and 40 sum to 42.
    ASSERT_TRUE(Call("call", call, result));
    int iSum = 0;
    EXPECT_TRUE(result.GetAt(0)->ToNumber(iSum));
    EXPECT_EQ(iSum, 42);

    CArgumentArray notFunction;
    notFunction.AddNumber(1);
    // A number where a function is expected fails, naming argument 1.
    EXPECT_FALSE(Call("call", notFunction, result));
    EXPECT_STREQ(g_szError, "Expected Function for argument 1");
}

TEST_F(ReflectionFunctionsTest, ConstructReportsEachFailure)
{
    ReflectedNamespace* pGlobal = m_Scripting.GetGlobal();
    // Construct returns an object whose only reference is the one pMatrix holds, giving a count of
    // 1.
    Strong<CBaseObject> pMatrix(Reflection::Construct(&m_Scripting, pGlobal->GetMatrix4x4Class()));
    ASSERT_NE(pMatrix, nullptr);
    EXPECT_EQ(pMatrix->GetRefCount(), 1);

    ReflectedClass* pPlain = pGlobal->NewClass("Plain");
    // A class without a constructor cannot be constructed.
    EXPECT_EQ(Reflection::Construct(&m_Scripting, pPlain), nullptr);
    EXPECT_STREQ(g_szError, "Class is not constructable");

    struct SCase
    {
        NativeFunction m_pfnConstructor;
        const char* m_szError;
    };
    // Each constructor fails differently: it returns nothing, a number, a null object, or an
    // error. Each is registered in turn on pPlain, and the expected error follows the one
    // registered last.
    const SCase rgCases[] = {
        {[](CNativeState*, int, void*) { return true; }, "Constructor didn't return anything"},
        {[](CNativeState* pState, int, void*)
         {
             pState->ReturnNumber(1);
             return true;
         },
         "Constructor didn't return object"},
        {[](CNativeState* pState, int, void*)
         {
             pState->ReturnAndOwn(new CArgumentObject(nullptr));
             return true;
         },
         "Constructor returned null"},
        {FunctionFail, "failed with 0"},
    };
    for (const SCase& testCase : rgCases)
    {
        pPlain->RegisterConstructor("", testCase.m_pfnConstructor);
        EXPECT_EQ(Reflection::Construct(&m_Scripting, pPlain), nullptr);
        EXPECT_STREQ(g_szError, testCase.m_szError);
    }
}

TEST_F(ReflectionFunctionsTest, ToArgumentTurnsValueObjectsIntoValues)
{
    ReflectedNamespace* pGlobal = m_Scripting.GetGlobal();
    Strong<CBaseObject> pVec2(Reflection::Construct(&m_Scripting, pGlobal->GetVec2Class()));
    Strong<CBaseObject> pMatrix(Reflection::Construct(&m_Scripting, pGlobal->GetMatrix4x4Class()));
    Strong<CBaseObject> pPlain(new CBaseObject());
    struct SCase
    {
        CBaseObject* m_pObject;
        eArgumentType m_Type;
    };
    // Value classes become arguments of their value type, other objects stay objects, and null
    // becomes nil.
    const SCase rgCases[] = {
        {pVec2, ARGUMENT_VECTOR2D}, {pMatrix, ARGUMENT_MATRIX4X4}, {pPlain, ARGUMENT_OBJECT}, {nullptr, ARGUMENT_NIL}};
    for (const SCase& testCase : rgCases)
    {
        CArgument* pValue = Reflection::ToArgument(testCase.m_pObject, &m_Scripting);
        EXPECT_EQ(pValue->GetType(), testCase.m_Type);
        // The caller releases each argument that ToArgument returns.
        pValue->Release();
    }
}

} // namespace
