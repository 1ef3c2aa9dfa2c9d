#pragma once

#include "Engine/BaseObject.h"
#include "Engine/Error.h"

#include <memory>
#include <utility>

namespace Orvane3D
{

// Owning reference to a reference-counted object. Constructing from a raw pointer adopts the reference the caller
// holds (the one a newly created object is born with); Share takes an additional one.
template <typename T> class Strong
{
public:
    Strong() = default;
    Strong(std::nullptr_t) {}
    explicit Strong(T* pAdopted) : m_pRef(pAdopted) {}
    Strong(const Strong& other) : m_pRef(other.m_pRef) { AddRefIfSet(); }
    Strong(Strong&& other) noexcept : m_pRef(std::exchange(other.m_pRef, nullptr)) {}
    template <typename U> Strong(const Strong<U>& other) : m_pRef(other.Get()) { AddRefIfSet(); }
    template <typename U> Strong(Strong<U>&& other) noexcept : m_pRef(other.Detach()) {}
    ~Strong() { ReleaseIfSet(); }

    static Strong Adopt(T* pAdopted) { return Strong(pAdopted); }
    static Strong Share(T* pObject)
    {
        Strong result(pObject);
        result.AddRefIfSet();
        return result;
    }

    Strong& operator=(const Strong& other)
    {
        if (m_pRef == other.m_pRef)
            return *this;
        ReleaseIfSet();
        m_pRef = other.m_pRef;
        AddRefIfSet();
        return *this;
    }
    Strong& operator=(Strong&& other) noexcept
    {
        if (this == &other)
            return *this;
        ReleaseIfSet();
        m_pRef = std::exchange(other.m_pRef, nullptr);
        return *this;
    }
    Strong& operator=(std::nullptr_t)
    {
        Reset();
        return *this;
    }

    // Drops the held reference.
    void Reset()
    {
        ReleaseIfSet();
        m_pRef = nullptr;
    }
    // Gives up the held reference without releasing it; the caller owns it afterwards.
    T* Detach() { return std::exchange(m_pRef, nullptr); }

    T* Get() const { return m_pRef; }
    operator T*() const { return m_pRef; }
    T* operator->() const
    {
        SoftAssert(m_pRef != nullptr, "m_pRef", __FILE__, __func__, __LINE__);
        return m_pRef;
    }
    T& operator*() const { return *m_pRef; }

private:
    void AddRefIfSet()
    {
        if (m_pRef != nullptr)
            m_pRef->AddRef();
    }
    void ReleaseIfSet()
    {
        if (m_pRef != nullptr)
            m_pRef->Release();
    }

    T* m_pRef = nullptr;
};

// Non-owning reference that reads null once its object has died. T derives from CBaseObject.
template <typename T> class Weak
{
public:
    Weak() = default;
    Weak(std::nullptr_t) {}
    Weak(T* pObject) { Set(pObject); }
    Weak(const Weak& other) { Set(other.Get()); }
    ~Weak() { Set(nullptr); }

    Weak& operator=(const Weak& other)
    {
        Set(other.Get());
        return *this;
    }
    Weak& operator=(T* pObject)
    {
        Set(pObject);
        return *this;
    }

    T* Get() const { return static_cast<T*>(m_pRef); }
    operator T*() const { return Get(); }
    T* operator->() const
    {
        SoftAssert(m_pRef != nullptr, "m_pRef", __FILE__, __func__, __LINE__);
        return Get();
    }
    T& operator*() const { return *Get(); }

private:
    void Set(T* pObject)
    {
        CBaseObject* pNew = pObject;
        if (pNew == m_pRef)
            return;
        if (m_pRef != nullptr)
            m_pRef->RemoveReference(&m_pRef);
        m_pRef = pNew;
        if (m_pRef != nullptr)
            m_pRef->CreateReference(&m_pRef);
    }

    // Kept as the base pointer: the dying object writes null through this slot.
    CBaseObject* m_pRef = nullptr;
};

// Sole owner of a plain heap object.
template <typename T> using AutoDelete = std::unique_ptr<T>;

} // namespace Orvane3D
