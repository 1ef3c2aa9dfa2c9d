#pragma once

#include "Engine/UserData.h"

#include <atomic>
#include <cstddef>

#include "SqValue.h"

namespace Orvane3D
{

class CBaseObject;

// The Squirrel binding's record on an engine object shown to Squirrel: the one instance that stands for it while
// that instance lives. The instance holds a reference to the object and points back here; whichever side goes
// first unhooks the other.
class CSqScriptReference : public IUserData
{
public:
    explicit CSqScriptReference(CBaseObject* pObject);
    ~CSqScriptReference() override;

    CBaseObject* GetObject() const { return m_pObject; }
    // The live instance, or null.
    Sq::CInstance* GetInstance() const { return m_pInstance; }
    // Makes the instance stand for the object: it gets this record and the release hook, and one reference to the
    // object on its behalf.
    void Bind(const Sq::Value& instance);

    // The release hook of a bound instance.
    static Sq::Int ReleaseInstance(void* pUser, Sq::Int iSize);
    // The record of an instance bound by the binding, or null.
    static CSqScriptReference* FromInstance(const Sq::Value& value);

    static size_t GetLiveCount() { return s_uiLiveCount.load(); }

private:
    CBaseObject* m_pObject;
    Sq::CInstance* m_pInstance = nullptr;

    static std::atomic<size_t> s_uiLiveCount;
};

} // namespace Orvane3D
