#pragma once

#include <cstdint>

namespace Orvane3D
{
class CArgumentArray;
class CBaseObject;
class CNetworkHandlers;
class CResource;

// One handler of a network event that clients send. Removed handlers stay marked until the registry stops iterating.
class CNetworkHandler
{
public:
    virtual ~CNetworkHandler() = default;
    virtual void Execute(CBaseObject* pSource, const char* szName, const CArgumentArray& arguments) = 0;

    bool m_bDeleted = false;
    CNetworkHandlers* m_pHandlers = nullptr;
    CResource* m_pResource = nullptr;
    uint32_t m_uiHash = 0;
};
} // namespace Orvane3D
