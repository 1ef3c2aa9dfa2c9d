#pragma once

#include "Engine/NativeState.h"
#include "Engine/ReflectedClass.h"

namespace Orvane3D
{
// Helpers for the natives of script classes whose user pointer is the class itself.

// The 'this' object of a call, checked against the class; null after reporting the error.
template <typename T> T* ThisOfClass(CNativeState* pState, void* pClass)
{
    T* pObject = nullptr;
    if (!pState->GetThis(static_cast<ReflectedClass*>(pClass), &pObject))
        return nullptr;
    return pObject;
}

template <typename T> bool FunctionPreventDefault(CNativeState* pState, int argc, void* pUser)
{
    T* pObject = ThisOfClass<T>(pState, pUser);
    if (pObject == nullptr)
        return false;
    pObject->PreventDefault();
    return true;
}

template <typename T> bool FunctionIsDefaultPrevented(CNativeState* pState, int argc, void* pUser)
{
    T* pObject = ThisOfClass<T>(pState, pUser);
    if (pObject == nullptr)
        return false;
    pState->ReturnBoolean(pObject->IsDefaultPrevented());
    return true;
}

// "preventDefault" and "isDefaultPrevented" for a class whose objects are T.
template <typename T> void RegisterDefaultPrevention(ReflectedClass* pClass)
{
    pClass->RegisterFunction("preventDefault", "t", FunctionPreventDefault<T>, pClass);
    pClass->RegisterFunction("isDefaultPrevented", "t", FunctionIsDefaultPrevented<T>, pClass);
}
} // namespace Orvane3D
