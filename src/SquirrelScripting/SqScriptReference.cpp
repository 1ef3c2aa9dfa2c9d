#include "SquirrelScripting/SqScriptReference.h"

#include "Engine/BaseObject.h"
#include "SqApi.h"

namespace Orvane3D
{

std::atomic<size_t> CSqScriptReference::s_uiLiveCount{0};

CSqScriptReference::CSqScriptReference(CBaseObject* pObject) : m_pObject(pObject)
{
    ++s_uiLiveCount;
}

CSqScriptReference::~CSqScriptReference()
{
    // The object dies while Squirrel still holds its instance: the instance becomes one without object.
    if (m_pInstance != nullptr)
        Sq::SetInstanceUserPointer(Sq::Value(m_pInstance), nullptr, nullptr);
    --s_uiLiveCount;
}

void CSqScriptReference::Bind(const Sq::Value& instance)
{
    Sq::SetInstanceUserPointer(instance, this, ReleaseInstance);
    m_pInstance = instance.Inst();
    m_pObject->AddRef();
}

Sq::Int CSqScriptReference::ReleaseInstance(void* pUser, Sq::Int)
{
    auto* pReference = static_cast<CSqScriptReference*>(pUser);
    if (pReference == nullptr)
        return 0;
    // Forgotten first: releasing the object may delete this record.
    pReference->m_pInstance = nullptr;
    pReference->m_pObject->Release();
    return 1;
}

CSqScriptReference* CSqScriptReference::FromInstance(const Sq::Value& value)
{
    if (value.m_eType != Sq::EType::Instance || value.Inst()->m_pHook != ReleaseInstance)
        return nullptr;
    return static_cast<CSqScriptReference*>(value.Inst()->m_pUserPointer);
}

} // namespace Orvane3D
