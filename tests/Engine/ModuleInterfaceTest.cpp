/*
 * Tests CModuleInterfaceImpl, the object a loaded module talks to. It binds the module to one
 * namespace under a name and hands out counted interfaces such as argument factories and base
 * objects. Module callbacks registered in that namespace run through the scripting registry with a
 * CNativeState. Every interface arrives through an out parameter and is owned by Held, which
 * releases it at scope end. CModuleRegistration tracks what a registration creates so that a
 * failed one can be undone, and records whether the module touched a namespace it did not create
 * or asked for an unknown interface.
 */
#include "Engine/ArgumentArray.h"
#include "Engine/BaseObject.h"
#include "Engine/Error.h"
#include "Engine/ModuleInterfaceImpl.h"
#include "Engine/ModuleRegistration.h"
#include "Engine/NativeState.h"
#include "Engine/NativeStateImpl.h"
#include "Engine/ReflectedClass.h"
#include "Engine/ReflectedNamespace.h"
#include "Engine/Scripting.h"

#include <gtest/gtest.h>

#include <string>

using namespace Orvane3D;

namespace
{

// Owns one counted interface pointer.
template <typename T> struct Held
{
    Held() = default;
    // Moving leaves the source null, so only one Held releases the pointer; copying is deleted for
    // the same reason.
    Held(Held&& other) noexcept : p(other.p) { other.p = nullptr; }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* p = nullptr;
    ~Held()
    {
        if (p != nullptr)
            p->Release();
    }
    // Out fills typed out parameters, and Void fills the void** that CreateInstance and
    // GetInterface take.
    T** Out() { return &p; }
    void** Void() { return reinterpret_cast<void**>(&p); }
    T* operator->() const { return p; }
};

class ModuleInterfaceTest : public ::testing::Test
{
protected:
    // The fixture owns the module it created with new below and drops that one reference here.
    ~ModuleInterfaceTest() override { m_pModule->Release(); }

    // Builds an array argument holding the 32-bit integers 0 to iCount-1, filled through the
    // array's IArray interface.
    Held<IArgument> MakeArray(int iCount)
    {
        Held<IArgumentFactory> factory;
        EXPECT_EQ(m_pModule->CreateInstance(ID_ArgumentFactory, factory.Void()), MODULE_OK);
        Held<IArgument> array;
        EXPECT_EQ(factory->CreateArray(array.Out()), MODULE_OK);
        Held<IArray> items;
        EXPECT_EQ(array->GetInterface(ID_Array, items.Void()), MODULE_OK);
        for (int i = 0; i < iCount; i++)
        {
            Held<IArgument> value;
            factory->CreateInt32(value.Out(), i);
            items->Insert(value.p);
        }
        return array;
    }

    CScripting m_Scripting;
    // m_Scripting is declared first, so it is already constructed when this initializer takes its
    // address.
    CModuleInterfaceImpl* m_pModule = new CModuleInterfaceImpl(&m_Scripting);
};

TEST_F(ModuleInterfaceTest, NamespaceIsBoundOnce)
{
    Held<IReflectedNamespace> space;
    // Before SetInternalName there is no namespace, and the failure leaves its reason in
    // g_szError.
    EXPECT_EQ(m_pModule->GetNamespace(space.Out()), MODULE_FAILED);
    EXPECT_STREQ(g_szError, "Module not registered");
    EXPECT_EQ(m_pModule->SetInternalName("mine"), MODULE_OK);
    // A second name is refused, and as checked below, it creates no namespace of that name.
    EXPECT_EQ(m_pModule->SetInternalName("again"), MODULE_FAILED);
    EXPECT_STREQ(g_szError, "Module already registered");
    ASSERT_EQ(m_pModule->GetNamespace(space.Out()), MODULE_OK);
    EXPECT_STREQ(space->GetName(), "mine");
    EXPECT_EQ(m_Scripting.GetGlobal()->GetNamespace("again"), nullptr);
    // Neither refusal is a module error: only the module's own SetError fails a registration.
    EXPECT_FALSE(m_pModule->HasError());
}

TEST_F(ModuleInterfaceTest, InstancesVersionAndLogLevels)
{
    uint32_t uiMajor = 0, uiMinor = 0;
    EXPECT_EQ(m_pModule->GetAPIVersion(uiMajor, uiMinor), MODULE_OK);
    // The reported API version is 1.1.
    EXPECT_EQ(uiMajor, 1u);
    EXPECT_EQ(uiMinor, 1u);
    // Preset to a non-null value to prove that a failed lookup clears the output.
    void* pOut = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_pModule->CreateInstance(ID_Scripting, &pOut), MODULE_NOT_FOUND);
    EXPECT_EQ(pOut, nullptr);
    // A null output slot is refused even for an id that exists.
    EXPECT_EQ(m_pModule->CreateInstance(ID_BaseObject, nullptr), MODULE_NULL_POINTER);
    Held<IBaseObject> object;
    ASSERT_EQ(m_pModule->CreateInstance(ID_BaseObject, object.Void()), MODULE_OK);
    // The same engine object hands out the same wrapper.
    Held<IBaseObject> again;
    // Asking the same object again hands back the same wrapper pointer.
    ASSERT_EQ(object->GetInterface(ID_BaseObject, again.Void()), MODULE_OK);
    EXPECT_EQ(again.p, object.p);
    // Level 7 is outside the accepted range, and 4 is inside it.
    EXPECT_EQ(m_pModule->Log(7, "never printed"), MODULE_OUT_OF_RANGE);
    EXPECT_EQ(m_pModule->Log(4, "a module warning"), MODULE_OK);
}

TEST_F(ModuleInterfaceTest, ValuesAnswerTheirKindsOnly)
{
    Held<IArgumentFactory> factory;
    ASSERT_EQ(m_pModule->CreateInstance(ID_ArgumentFactory, factory.Void()), MODULE_OK);
    Held<IArgument> number;
    factory->CreateInt32(number.Out(), 7);
    Held<IArray> notArray;
    // A plain number does not offer the array interface.
    EXPECT_EQ(number->GetInterface(ID_Array, notArray.Void()), MODULE_NOT_FOUND);
    const char* szText = nullptr;
    // An integer value does not convert to a string.
    EXPECT_EQ(number->ToString(&szText, nullptr), MODULE_FAILED);
    int64_t llValue = 0;
    EXPECT_EQ(number->ToInt64(llValue), MODULE_OK);
    EXPECT_EQ(llValue, 7);
    Held<IArgument> v4;
    // The factory has an entry for four-component vectors but refuses to make one.
    EXPECT_EQ(factory->CreateVector4D(v4.Out(), 1, 2, 3, 4), MODULE_NOT_SUPPORTED);

    Held<IArgument> array = MakeArray(3);
    Held<IArray> items;
    ASSERT_EQ(array->GetInterface(ID_Array, items.Void()), MODULE_OK);
    EXPECT_EQ(items->GetCount(), 3u);
    Held<IArgument> past;
    // Index 3 is one past the last of the three items.
    EXPECT_EQ(items->GetAt(3, past.Out()), MODULE_OUT_OF_RANGE);
    EXPECT_EQ(items->Resize(10), MODULE_OK);
    EXPECT_EQ(items->GetCount(), 0u);
}

bool ReturnTwice(INativeState* pState, int argc, void* pUser)
{
    // pUser carries the address given at registration, here the test's iSecond.
    auto* piSecond = static_cast<int32_t*>(pUser);
    // The first return succeeds; a second return in the same call is refused, and its code is
    // stored through pUser for the test to check.
    EXPECT_EQ(pState->ReturnInt32(1), MODULE_OK);
    *piSecond = pState->ReturnStringZ("second");
    return true;
}

bool FailSilently(INativeState* pState, int argc, void* pUser)
{
    // Fails without setting any error message.
    return false;
}

bool AddArguments(INativeState* pState, int argc, void* pUser)
{
    int32_t a = 0, b = 0;
    // Indices here are zero-based, while the failure message names the argument one-based.
    if (!pState->CheckInt32(0, a) || !pState->CheckInt32(1, b))
        return false;
    pState->ReturnInt32(a + b);
    return true;
}

TEST_F(ModuleInterfaceTest, ModuleFunctionsRunThroughTheRegistry)
{
    ASSERT_EQ(m_pModule->SetInternalName("calc"), MODULE_OK);
    Held<IReflectedNamespace> space;
    ASSERT_EQ(m_pModule->GetNamespace(space.Out()), MODULE_OK);
    int32_t iSecond = 0;
    EXPECT_EQ(space->RegisterFunction("add", "ii", &AddArguments, nullptr), MODULE_OK);
    EXPECT_EQ(space->RegisterFunction("twice", "", &ReturnTwice, &iSecond), MODULE_OK);
    EXPECT_EQ(space->RegisterFunction("silent", "", &FailSilently, nullptr), MODULE_OK);
    // A function whose signature is "q" is refused at registration.
    EXPECT_EQ(space->RegisterFunction("bad", "q", &FailSilently, nullptr), MODULE_REFUSED);

    ReflectedNamespace* pCalc = m_Scripting.GetGlobal()->GetNamespace("calc");
    ASSERT_NE(pCalc, nullptr);
    // Calls the registered function the way the registry would, passing the state, the argument
    // count and the user pointer given at registration.
    auto call = [&](const char* szName, CArgumentArray& arguments, CNativeState& state)
    {
        ReflectedFunction* pFunction = pCalc->GetFunction(szName);
        return pFunction->GetFunction().Call(&state, static_cast<int>(arguments.GetArrayCount()), pFunction->GetUser());
    };
    CArgumentArray numbers;
    numbers.AddNumber(2);
    numbers.AddNumber(40);
    CNativeState sum(&m_Scripting, nullptr, &numbers);
    // 2 + 40 comes back as the single return value 42.
    ASSERT_TRUE(call("add", numbers, sum));
    int32_t iSum = 0;
    ASSERT_TRUE(sum.m_RVal.GetAt(0)->ToNumber(iSum));
    EXPECT_EQ(iSum, 42);

    CArgumentArray words;
    words.AddString("two");
    CNativeState wrong(&m_Scripting, nullptr, &words);
    // The string in slot 0 fails CheckInt32, so the message names argument 1.
    EXPECT_FALSE(call("add", words, wrong));
    EXPECT_STREQ(g_szError, "Expected integer for argument 1");

    CArgumentArray none;
    CNativeState twice(&m_Scripting, nullptr, &none);
    ASSERT_TRUE(call("twice", none, twice));
    EXPECT_EQ(iSecond, MODULE_UNAVAILABLE);
    // Only the first return value was kept.
    ASSERT_EQ(twice.m_RVal.GetArrayCount(), 1u);
    EXPECT_TRUE(twice.m_RVal.GetAt(0)->IsNumber());

    CNativeState silent(&m_Scripting, nullptr, &none);
    EXPECT_FALSE(call("silent", none, silent));
    // A false result marks the state as failed even when no message was set.
    EXPECT_TRUE(silent.m_bHasError);
}

// Adds the integer held in the object's private slot to the total passed as user data.
void CountDestruction(IBaseObject* pObject, void* pUser)
{
    *static_cast<int*>(pUser) += *static_cast<int*>(pObject->GetPrivate());
}

TEST_F(ModuleInterfaceTest, DestructorRunsOnceWithThePrivateSlot)
{
    int iTotal = 0;
    int iPrivate = 5;
    {
        Held<IBaseObject> object;
        ASSERT_EQ(m_pModule->CreateInstance(ID_BaseObject, object.Void()), MODULE_OK);
        object->SetPrivate(&iPrivate);
        EXPECT_EQ(object->AddDestructor(&CountDestruction, &iTotal), MODULE_OK);
        // Only one destructor may be attached to an object.
        EXPECT_EQ(object->AddDestructor(&CountDestruction, &iTotal), MODULE_NOT_SUPPORTED);
        // The destructor has not run while the object is still held.
        EXPECT_EQ(iTotal, 0);
    }
    // It ran exactly once when the object went away, adding the private value 5.
    EXPECT_EQ(iTotal, 5);
}

TEST_F(ModuleInterfaceTest, FailedRegistrationTakesBackItsOwnNamespaces)
{
    ReflectedNamespace* pGlobal = m_Scripting.GetGlobal();
    size_t uiBefore = pGlobal->GetNamespaces().size();
    {
        // Tracks what is registered under "own" while this object lives.
        CModuleRegistration registration("own");
        ASSERT_EQ(m_pModule->SetInternalName("own"), MODULE_OK);
        Held<IReflectedNamespace> space;
        ASSERT_EQ(m_pModule->GetNamespace(space.Out()), MODULE_OK);
        space->RegisterFunction("f", "", &FailSilently, nullptr);
        Held<IReflectedNamespace> inner;
        ASSERT_EQ(space->AddNamespace("inner", inner.Out()), MODULE_OK);
        Held<IReflectedClass> cls;
        ASSERT_EQ(inner->NewClass(cls.Out(), "Thing", nullptr), MODULE_OK);
        cls->RegisterFunction("m", "t", &FailSilently, nullptr);
        // So far everything lives in namespaces the module created itself, so the registration is
        // neither pinned nor failed.
        EXPECT_FALSE(registration.IsPinned());
        EXPECT_FALSE(registration.HasFailed());
        // Undo removes the namespaces this registration created, bringing the global count back to
        // its earlier value.
        registration.Undo();
    }
    EXPECT_EQ(pGlobal->GetNamespaces().size(), uiBefore);
    // Leaving the scope clears the current registration.
    EXPECT_EQ(CModuleRegistration::GetCurrent(), nullptr);

    // A member of a namespace the module did not create, or an unknown interface id, changes the outcome.
    CModuleRegistration shared("shared");
    Held<IScripting> scripting;
    ASSERT_EQ(m_pModule->GetScripting(scripting.Out()), MODULE_OK);
    Held<IReflectedNamespace> global;
    ASSERT_EQ(scripting->GetGlobal(global.Out()), MODULE_OK);
    global->RegisterFunction("sharedFunction", "", &FailSilently, nullptr);
    // Adding a function to the global namespace, which the module did not create, pins the
    // registration.
    EXPECT_TRUE(shared.IsPinned());
    const tUUID unknown = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    void* pOut = nullptr;
    EXPECT_EQ(global->GetInterface(unknown, &pOut), MODULE_NOT_FOUND);
    // Asking for an unknown interface id marks the registration as failed.
    EXPECT_TRUE(shared.HasFailed());
}

} // namespace
