#include "Multiplayer/NetMachines.h"

namespace Orvane3D
{
namespace
{
bool IsValidIndex(int iIndex)
{
    return iIndex >= 0 && iIndex < MAX_MACHINES;
}
} // namespace

CNetMachine* CNetMachines::GetMachine(int iIndex) const
{
    return IsValidIndex(iIndex) ? m_Machines[static_cast<size_t>(iIndex)].Get() : nullptr;
}

bool CNetMachines::SetMachine(int iIndex, CNetMachine* pMachine)
{
    if (!IsValidIndex(iIndex))
        return false;
    m_Machines[static_cast<size_t>(iIndex)] = Strong<CNetMachine>::Share(pMachine);
    if (pMachine != nullptr)
        pMachine->m_iIndex = iIndex;
    return true;
}

void CNetMachines::RemoveMachine(int iIndex)
{
    if (IsValidIndex(iIndex))
        m_Machines[static_cast<size_t>(iIndex)] = nullptr;
}

void CNetMachines::Clear()
{
    for (auto& machine : m_Machines)
        machine = nullptr;
}
} // namespace Orvane3D
