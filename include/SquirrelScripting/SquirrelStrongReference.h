#pragma once

#include "SqValue.h"

#include <memory>

namespace Orvane3D
{

class tSquirrelStrongReference;

// The VM's shared state as the references see it. Every live reference is linked here, so that the VM can drop them
// all while its state still exists; references made or cleared after that touch nothing.
class CSqStateHandle
{
public:
    bool IsAlive() const { return m_bAlive; }
    // Clears every linked reference (their values are released) and marks the state gone.
    void Detach();

private:
    friend class tSquirrelStrongReference;
    bool m_bAlive = true;
    tSquirrelStrongReference* m_pFirst = nullptr;
};

// One Squirrel value held by the engine; holding it keeps the value alive (and reachable for the cycle collector).
class tSquirrelStrongReference
{
public:
    tSquirrelStrongReference() = default;
    tSquirrelStrongReference(const tSquirrelStrongReference&) = delete;
    tSquirrelStrongReference& operator=(const tSquirrelStrongReference&) = delete;
    ~tSquirrelStrongReference() { Clear(); }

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
    tSquirrelStrongReference* m_pPrevious = nullptr;
    tSquirrelStrongReference* m_pNext = nullptr;
};

} // namespace Orvane3D
