#pragma once

#include "Engine/Thread.h"

namespace Orvane3D
{
// A thread whose body is a callback.
class CThreadCB : public Thread
{
public:
    using Callback = int (*)(Thread* pThread, void* pUser);

    CThreadCB(const char* szName, Callback pCallback, void* pUser);

protected:
    int Main() override;

private:
    Callback m_pCallback;
    void* m_pUser;
};
} // namespace Orvane3D
