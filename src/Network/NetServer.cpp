/*
 * Waits for network events by sleeping for the whole timeout, then always reports none.
 */
#include "Network/NetServer.h"

#include <chrono>
#include <thread>

namespace Orvane3D
{
bool CNetServer::WaitForEvents(uint32_t uiMilliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(uiMilliseconds));
    return false;
}
} // namespace Orvane3D
