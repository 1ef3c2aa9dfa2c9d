#pragma once

#include "Engine/UserData.h"

#include <jsapi.h>

#include <atomic>
#include <cstddef>

namespace Orvane3D
{

class CBaseObject;
class CJSScripting;
class CJSScriptingClass;

// The JavaScript binding's record on an engine object shown to JavaScript. The wrapper holds no reference count:
// while the object has native owners the record roots the wrapper, so the same wrapper comes back every time; when
// the last native reference goes the root is dropped and the object waits for the wrapper's finaliser; when the
// wrapper is finalised, an object without owners is destroyed and one with owners just forgets the record.
class CJSReferenceable : public IUserData
{
public:
    CJSReferenceable(CJSScripting* pScripting, CBaseObject* pObject, CJSScriptingClass* pClass);
    ~CJSReferenceable() override;

    bool Destruct() override;

    CBaseObject* GetObject() const { return m_pObject; }
    CJSScriptingClass* GetClass() const { return m_pClass; }
    // The live wrapper, or null when none exists now.
    JSObject* GetWrapper() const { return m_pWrapper; }
    void Attach(JSObject* pWrapper);
    // Roots the wrapper while the object has native owners.
    void Root(JSContext* pContext);
    // From the wrapper's finaliser; true when the record is now waiting to be deleted.
    bool OnFinalised(JSObject* pWrapper);
    // After a collection that may have moved or killed the wrapper.
    void UpdateWeakPointer(JSTracer* pTracer);
    // The VM is closing: forget the context.
    void Detach();

    static size_t GetLiveCount() { return s_uiLiveCount.load(); }
    // The record behind a wrapper (null for other objects and prototypes).
    static CJSReferenceable* FromWrapper(JSObject* pWrapper);

private:
    CJSScripting* m_pScripting;
    CBaseObject* m_pObject;
    CJSScriptingClass* m_pClass;
    JS::PersistentRootedObject m_Root;
    // Weak: kept current by the VM's weak-pointer callback.
    JSObject* m_pWrapper = nullptr;

    static std::atomic<size_t> s_uiLiveCount;
};

} // namespace Orvane3D
