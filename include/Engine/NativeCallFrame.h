#pragma once

#include "Engine/NativeState.h"
#include "Engine/OrvaneArguments.h"

namespace Orvane3D
{

class CScripting;

// The argument array and native state of one native call depth. A binding keeps one per depth and reuses it, so a
// call allocates no containers of its own.
class CNativeCallFrame
{
public:
    explicit CNativeCallFrame(CScripting* pScripting) : m_State(pScripting, nullptr, &m_Arguments) {}
    CNativeCallFrame(const CNativeCallFrame&) = delete;
    CNativeCallFrame& operator=(const CNativeCallFrame&) = delete;

    CArgumentArray& GetArguments() { return m_Arguments; }
    CNativeState& GetState() { return m_State; }
    // Set when the finished call left nothing but unshared integers, which the next call may overwrite in place.
    bool HasReusableArguments() const { return m_bReusableArguments; }
    void SetReusableArguments(bool bReusable) { m_bReusableArguments = bReusable; }

private:
    CArgumentArray m_Arguments;
    CNativeState m_State;
    bool m_bReusableArguments = false;
};

} // namespace Orvane3D
