#pragma once

#include <string>

namespace Orvane3D
{

class ScriptFunction;

// What a native function object calls: the reflected function, its registration pointer, and for methods the name of
// the class that 'this' must belong to. Kept by the VM for as long as the context lives; the function object holds
// a pointer to it in its first reserved slot.
struct SJSNativeTarget
{
    const ScriptFunction* m_pFunction = nullptr;
    void* m_pUser = nullptr;
    std::string m_strName;
    std::string m_strInterface;
};

} // namespace Orvane3D
