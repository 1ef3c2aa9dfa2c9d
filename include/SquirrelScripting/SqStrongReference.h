#pragma once

#include "SqValue.h"

#include <memory>

namespace Orvane3D
{

class CSqStrongReference;

// The VM's shared state as the references see it. Every live reference is linked here, so that the VM can drop them
// all while its state still exists; references made or cleared after that touch nothing.
class CSqStateHandle
{
public:
    bool IsAlive() const { return m_bAlive; }
    // Clears every linked reference (their values are released) and marks the state gone.
    void Detach();

private:
    friend class CSqStrongReference;
    bool m_bAlive = true;
    CSqStrongReference* m_pFirst = nullptr;
};

// One Squirrel value held by the engine; holding it keeps the value alive (and reachable for the cycle collector).
class CSqStrongReference
{
public:
    CSqStrongReference() = default;
    CSqStrongReference(const CSqStrongReference&) = delete;
    CSqStrongReference& operator=(const CSqStrongReference&) = delete;
    ~CSqStrongReference() { Clear(); }

    void Set(const Sq::Value& value, std::shared_ptr<CSqStateHandle> pOwner);
    void Clear();
    // Null when empty or when the state is gone.
    const Sq::Value& Get() const { return m_Value; }
    bool IsSet() const { return m_pOwner != nullptr && !m_Value.IsNull(); }
    const std::shared_ptr<CSqStateHandle>& GetOwner() const { return m_pOwner; }

private:
    void Unlink();

    std::shared_ptr<CSqStateHandle> m_pOwner;
    Sq::Value m_Value;
    CSqStrongReference* m_pPrevious = nullptr;
    CSqStrongReference* m_pNext = nullptr;
};

} // namespace Orvane3D
