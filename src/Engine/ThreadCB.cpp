/*
 * A Thread whose Main forwards to a plain callback with the thread and a user pointer; a null
 * callback makes Main return 0.
 */
#include "Engine/ThreadCB.h"

namespace Orvane3D
{
CThreadCB::CThreadCB(const char* szName, Callback pCallback, void* pUser)
    : Thread(szName), m_pCallback(pCallback), m_pUser(pUser)
{
}

int CThreadCB::Main()
{
    return m_pCallback != nullptr ? m_pCallback(this, m_pUser) : 0;
}
} // namespace Orvane3D
