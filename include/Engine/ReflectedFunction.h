#pragma once

#include "Engine/ScriptFunction.h"

#include <utility>

namespace Orvane3D
{

// A registered function with the user pointer handed to its native on every call.
class ReflectedFunction
{
public:
    ReflectedFunction(ScriptFunction function, void* pUser, bool bFlag)
        : m_bFlag(bFlag), m_Function(std::move(function)), m_pUser(pUser)
    {
    }

    const char* GetName() const { return m_Function.GetName(); }
    const ScriptFunction& GetFunction() const { return m_Function; }
    void* GetUser() const { return m_pUser; }
    bool GetFlag() const { return m_bFlag; }

private:
    bool m_bFlag;
    ScriptFunction m_Function;
    void* m_pUser;
};

} // namespace Orvane3D
