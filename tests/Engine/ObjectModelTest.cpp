/*
 * Tests the reference-counted object model: CBaseObject's strong count, Strong and Weak
 * references, weak slots nulled when the object dies, the user-data records destroyed with it, and
 * CObjectValue holders. CTracked counts its destructions and can run code partway through
 * teardown. CRecordingUserData logs the order in which records die and can keep its object alive
 * like a script wrapper. Strong built from a new object takes over its initial count of one, Share
 * adds a reference, and each Weak registers itself with the object.
 */
#include "Engine/ObjectValue.h"
#include "Engine/OrvaneReference.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Orvane3D;

// Both reference types must stay the size of a raw pointer.
static_assert(sizeof(Strong<CBaseObject>) == sizeof(void*) && sizeof(Weak<CBaseObject>) == sizeof(void*),
              "references are one pointer wide");

namespace
{

// Counts its destructions and can run a hook while it is torn down.
class CTracked : public CBaseObject
{
public:
    explicit CTracked(int* piDestroyed, std::function<void(CTracked*)> onDestroy = {})
        : m_piDestroyed(piDestroyed), m_OnDestroy(std::move(onDestroy))
    {
    }
    ~CTracked() override
    {
        // The hook runs before the counter is raised, while the object is still being torn down.
        if (m_OnDestroy)
            m_OnDestroy(this);
        ++*m_piDestroyed;
    }

private:
    int* m_piDestroyed;
    std::function<void(CTracked*)> m_OnDestroy;
};

// Records the order in which user-data records die, and can ask to be kept alive like a script wrapper.
class CRecordingUserData : public IUserData
{
public:
    CRecordingUserData(std::string* pLog, char cName, bool bKeepAlive = false)
        : m_pLog(pLog), m_cName(cName), m_bKeepAlive(bKeepAlive)
    {
    }
    ~CRecordingUserData() override { *m_pLog += m_cName; }
    // Returning true asks that the object stay alive instead of being destroyed.
    bool Destruct() override { return m_bKeepAlive; }

private:
    std::string* m_pLog;
    char m_cName;
    bool m_bKeepAlive;
};

} // namespace

TEST(ObjectModel, ReleaseReturnsRemainingCountAndDestroysAtZero)
{
    int iDestroyed = 0;
    auto* pObject = new CTracked(&iDestroyed);
    EXPECT_EQ(pObject->GetRefCount(), 1);
    EXPECT_EQ(pObject->AddRef(), 2);
    // Release returns the count that is left and destroys the object only when it reaches 0.
    EXPECT_EQ(pObject->Release(), 1);
    EXPECT_EQ(iDestroyed, 0);
    EXPECT_EQ(pObject->Release(), 0);
    EXPECT_EQ(iDestroyed, 1);
}

TEST(ObjectModel, StrongAdoptsNewObjectsAndSharesExistingOnes)
{
    int iDestroyed = 0;
    {
        // Built from a raw new, the reference takes over the initial count instead of adding one.
        Strong<CTracked> pFirst(new CTracked(&iDestroyed));
        EXPECT_EQ(pFirst->GetRefCount(), 1);
        Strong<CTracked> pShared = Strong<CTracked>::Share(pFirst.Get());
        Strong<CBaseObject> pBase = pFirst;
        // Share and the conversion to a base reference each add one, so 1 + 2 = 3.
        EXPECT_EQ(pFirst->GetRefCount(), 3);
        pShared = pFirst; // same object: no change
        EXPECT_EQ(pFirst->GetRefCount(), 3);
        pBase.Reset();
        EXPECT_EQ(pFirst->GetRefCount(), 2);
        // A move transfers the reference, so the count stays at 2.
        Strong<CTracked> pMoved = std::move(pShared);
        EXPECT_EQ(pShared.Get(), nullptr);
        EXPECT_EQ(pFirst->GetRefCount(), 2);
    }
    // The two remaining references die with the scope, and the object is destroyed once.
    EXPECT_EQ(iDestroyed, 1);
}

TEST(ObjectModel, WeakReadsNullAfterDeathAndNeverKeepsAlive)
{
    int iDestroyed = 0;
    Weak<CTracked> pWatcher;
    {
        Strong<CTracked> pObject(new CTracked(&iDestroyed));
        pWatcher = pObject.Get();
        Weak<CTracked> pCopy = pWatcher;
        // Each Weak registers itself, and neither one raises the strong count of 1.
        EXPECT_EQ(pObject->GetWeakReferenceCount(), 2u);
        EXPECT_EQ(pWatcher.Get(), pObject.Get());
        EXPECT_EQ(pObject->GetRefCount(), 1);
    }
    EXPECT_EQ(iDestroyed, 1);
    EXPECT_EQ(pWatcher.Get(), nullptr);
}

TEST(ObjectModel, WeakReferencesSurviveContainerMoves)
{
    int iDestroyed = 0;
    Strong<CTracked> pObject(new CTracked(&iDestroyed));
    // The vector reallocates as it grows and moves the Weak values, yet all 50 are still nulled
    // when the object dies.
    std::vector<Weak<CTracked>> rgWatchers;
    for (int i = 0; i < 50; ++i)
        rgWatchers.emplace_back(pObject.Get());
    EXPECT_EQ(pObject->GetWeakReferenceCount(), 50u);
    pObject.Reset();
    for (const Weak<CTracked>& pWatcher : rgWatchers)
        EXPECT_EQ(pWatcher.Get(), nullptr);
}

TEST(ObjectModel, SlotRegisteredTwiceIsRemovedOnce)
{
    int iDestroyed = 0;
    Strong<CTracked> pObject(new CTracked(&iDestroyed));
    CBaseObject* pSlot = pObject.Get();
    pObject->CreateReference(&pSlot);
    // Registering the same slot twice counts it once.
    pObject->CreateReference(&pSlot);
    EXPECT_EQ(pObject->GetWeakReferenceCount(), 1u);
    pObject->RemoveReference(&pSlot);
    EXPECT_EQ(pObject->GetWeakReferenceCount(), 0u);
    pObject->RemoveReference(&pSlot); // unknown address: ignored
    pObject.Reset();
    // A slot that is no longer registered keeps the old address.
    EXPECT_NE(pSlot, nullptr); // no longer registered, so not nulled
}

TEST(ObjectModel, ReferencesTakenDuringTeardownDoNotDestroyAgain)
{
    int iDestroyed = 0;
    auto* pObject = new CTracked(&iDestroyed,
                                 [](CTracked* pSelf)
                                 {
                                     // The hook runs during destruction, so the object reports
                                     // that it is being destroyed.
                                     EXPECT_TRUE(pSelf->IsDestroying());
                                     Strong<CTracked> pTemporary = Strong<CTracked>::Share(pSelf);
                                     pTemporary.Reset();
                                     pSelf->AddRef();
                                     // References taken and dropped during teardown bring the
                                     // count back to 0 without destroying the object a second
                                     // time.
                                     EXPECT_EQ(pSelf->Release(), 0);
                                 });
    pObject->Release();
    EXPECT_EQ(iDestroyed, 1);
}

TEST(ObjectModel, UserDataDiesInOrderWithTheObject)
{
    int iDestroyed = 0;
    std::string strLog;
    auto* pObject = new CTracked(&iDestroyed);
    pObject->m_pSqUserData = new CRecordingUserData(&strLog, 's');
    pObject->m_pJSUserData = new CRecordingUserData(&strLog, 'j');
    pObject->m_pLuaUserData = new CRecordingUserData(&strLog, 'l');
    pObject->m_pDestructionUserData = new CRecordingUserData(&strLog, 'd');
    pObject->Release();
    // The m_pDestructionUserData record dies first, then the m_pLuaUserData, m_pJSUserData and
    // m_pSqUserData records.
    EXPECT_EQ(strLog, "dljs");
}

TEST(ObjectModel, ScriptWrapperKeepsObjectAliveUntilObliterated)
{
    int iDestroyed = 0;
    std::string strLog;
    auto* pObject = new CTracked(&iDestroyed);
    pObject->m_pJSUserData = new CRecordingUserData(&strLog, 'j', true);
    Weak<CTracked> pWatcher(pObject);
    // The count reaches 0, but the kept-alive record stops destruction, and weak references still
    // see the object.
    EXPECT_EQ(pObject->Release(), 0);
    EXPECT_EQ(iDestroyed, 0);
    EXPECT_EQ(pWatcher.Get(), pObject);
    // Obliterate destroys the object anyway, deletes the record and nulls weak references.
    pObject->Obliterate();
    EXPECT_EQ(iDestroyed, 1);
    EXPECT_EQ(pWatcher.Get(), nullptr);
    EXPECT_EQ(strLog, "j");
}

TEST(ObjectModel, ReferenceCountIsAtomicAcrossThreads)
{
    int iDestroyed = 0;
    Strong<CTracked> pObject(new CTracked(&iDestroyed));
    std::vector<std::thread> rgThreads;
    // Four threads each add and drop a reference 20000 times, and the count must come back to
    // exactly 1 with no destruction.
    for (int t = 0; t < 4; ++t)
    {
        rgThreads.emplace_back(
            [&pObject]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    pObject->AddRef();
                    pObject->Release();
                }
            });
    }
    for (std::thread& thread : rgThreads)
        thread.join();
    EXPECT_EQ(pObject->GetRefCount(), 1);
    EXPECT_EQ(iDestroyed, 0);
}

TEST(ObjectModel, ObjectValueReleasesWhatItHolds)
{
    int iDestroyed = 0;
    Strong<CTracked> pInner(new CTracked(&iDestroyed));
    {
        Strong<CObjectValue<Strong<CTracked>>> pHolder(new CObjectValue<Strong<CTracked>>(pInner));
        // The strong holder adds one reference, while the weak holder below adds only a weak one.
        EXPECT_EQ(pInner->GetRefCount(), 2);
        Strong<CObjectValue<Weak<CTracked>>> pWeakHolder(new CObjectValue<Weak<CTracked>>(pInner.Get()));
        EXPECT_EQ(pInner->GetWeakReferenceCount(), 1u);
    }
    // Destroying the holders gives both references back.
    EXPECT_EQ(pInner->GetRefCount(), 1);
    EXPECT_EQ(pInner->GetWeakReferenceCount(), 0u);
}
