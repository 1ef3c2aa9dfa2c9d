/*
 * Keeps a Squirrel value alive for native code and ties each holder to a state handle: live
 * references form a doubly linked list headed by the handle's m_pFirst. Set joins at the head,
 * Unlink splices out, and Detach clears every holder before marking the handle dead, after which
 * Set stores nothing.
 */
#include "SquirrelScripting/SquirrelStrongReference.h"

namespace Orvane3D
{

void CSqStateHandle::Detach()
{
    while (m_pFirst != nullptr)
        m_pFirst->Clear();
    m_bAlive = false;
}

void tSquirrelStrongReference::Set(const Sq::Value& value, std::shared_ptr<CSqStateHandle> pOwner)
{
    Clear();
    if (pOwner == nullptr || !pOwner->IsAlive())
        return;
    m_pOwner = std::move(pOwner);
    m_Value = value;
    m_pNext = m_pOwner->m_pFirst;
    if (m_pNext != nullptr)
        m_pNext->m_pPrevious = this;
    m_pOwner->m_pFirst = this;
}

void tSquirrelStrongReference::Unlink()
{
    if (m_pPrevious != nullptr)
        m_pPrevious->m_pNext = m_pNext;
    else
        m_pOwner->m_pFirst = m_pNext;
    if (m_pNext != nullptr)
        m_pNext->m_pPrevious = m_pPrevious;
    m_pPrevious = m_pNext = nullptr;
}

void tSquirrelStrongReference::Clear()
{
    if (m_pOwner == nullptr)
        return;
    Unlink();
    // Released last: freeing the value may run release hooks that clear other references.
    Sq::Value value = std::move(m_Value);
    m_pOwner.reset();
}

} // namespace Orvane3D
