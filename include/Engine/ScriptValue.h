#pragma once

#include "Engine/NativeState.h"
#include "Engine/ObjectValue.h"
#include "Engine/OrvaneReference.h"

#include <cstdint>
#include <cstdio>

namespace Orvane3D
{

class ReflectedClass;

// The value carried by the call's 'this' when it is a CObjectValue<T>; otherwise the call fails with
// "%s expected for 'this'" (or "'this' is null").
template <typename T> T* GetThisValue(CNativeState* pState, const char* szClass)
{
    CBaseObject* pThis = nullptr;
    if (!pState->GetThis(nullptr, &pThis))
        return nullptr;
    auto* pValue = dynamic_cast<CObjectValue<T>*>(pThis);
    if (pValue == nullptr)
    {
        pState->Error("%s expected for 'this'", szClass);
        return nullptr;
    }
    return &pValue->m_Value;
}

// A new script object of the class carrying the value, returned as the call's result.
template <typename T> bool ReturnNewValue(CNativeState* pState, ReflectedClass* pClass, T value)
{
    Strong<CObjectValue<T>> pObject(new CObjectValue<T>(std::move(value)));
    pObject->m_pClass = pClass;
    pState->ReturnObject(pObject);
    return true;
}

// Formats a to-string hook's text into 128 bytes; a longer text fails with "Unable to generate the string".
template <typename... TArgs> bool ReturnFormatted(CNativeState* pState, const char* szFormat, TArgs... args)
{
    char szBuffer[128];
    int iLength = snprintf(szBuffer, sizeof(szBuffer), szFormat, args...);
    if (iLength < 0 || static_cast<size_t>(iLength) >= sizeof(szBuffer))
        return pState->Error("Unable to generate the string");
    pState->ReturnString(szBuffer, static_cast<size_t>(iLength));
    return true;
}

// Index-style user pointers for accessors that share one native.
inline size_t UserIndex(void* pUser)
{
    return static_cast<size_t>(reinterpret_cast<uintptr_t>(pUser));
}

inline void* IndexUser(size_t uiIndex)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(uiIndex));
}

} // namespace Orvane3D
