/*
 * Keeps a fixed table of MAX_MACHINES slots, each holding a shared reference to a machine; the
 * slot index is how machines are named in records. Out-of-range indices read as null, and writes
 * to them are ignored. SetMachine also stamps the index into the machine, and peer lookup is a
 * linear scan.
 */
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

CNetMachine* CNetMachines::GetMachineFromPeer(void* pPeer) const
{
    // A null peer never matches, even though empty slots compare against it.
    if (pPeer == nullptr)
        return nullptr;
    for (const auto& machine : m_Machines)
    {
        if (machine && machine->m_pPeer == pPeer)
            return machine.Get();
    }
    return nullptr;
}

int CNetMachines::FindFreeSlot() const
{
    for (int i = 0; i < MAX_MACHINES; i++)
    {
        if (!m_Machines[static_cast<size_t>(i)])
            return i;
    }
    // -1 means every slot is occupied.
    return -1;
}

bool CNetMachines::SetMachine(int iIndex, CNetMachine* pMachine)
{
    if (!IsValidIndex(iIndex))
        return false;
    // Replacing a slot releases the previous machine's reference but leaves that machine's
    // m_iIndex unchanged.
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
