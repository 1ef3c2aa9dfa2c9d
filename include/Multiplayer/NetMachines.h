#pragma once

#include "Engine/OrvaneReference.h"
#include "Multiplayer/NetMachine.h"

#include <array>

namespace Orvane3D
{
// The fixed table of machine slots; a machine's index is its slot.
class CNetMachines
{
public:
    CNetMachine* GetMachine(int iIndex) const;
    CNetMachine* GetMachineFromPeer(void* pPeer) const;
    // The lowest free slot, or -1.
    int FindFreeSlot() const;
    // Stores the machine in its slot (its m_iIndex), replacing what was there; false for an index out of range.
    bool SetMachine(int iIndex, CNetMachine* pMachine);
    void RemoveMachine(int iIndex);
    void Clear();

    int32_t m_iLocalIndex = -1;

private:
    std::array<Strong<CNetMachine>, MAX_MACHINES> m_Machines;
};
} // namespace Orvane3D
