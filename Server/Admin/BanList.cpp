#include "Admin/BanList.h"

#include "Engine/OS.h"

CBanList::CBanList(Clock pfnClock) : m_pfnClock(pfnClock != nullptr ? pfnClock : &Orvane3D::OS::GetTicks) {}

uint64_t CBanList::Now() const
{
    return m_pfnClock();
}

void CBanList::Ban(const char* szAddress, uint32_t uiDuration)
{
    if (szAddress == nullptr)
        return;
    std::string strAddress = szAddress;
    uint64_t ullExpiry = uiDuration != 0 ? Now() + uiDuration : 0;
    m_Entries.insert_or_assign(strAddress, tEntry{strAddress, ullExpiry});
}

bool CBanList::IsBanned(const char* szAddress)
{
    if (szAddress == nullptr)
        return false;
    auto it = m_Entries.find(szAddress);
    if (it == m_Entries.end())
        return false;
    if (it->second.m_ullExpiry == 0 || Now() < it->second.m_ullExpiry)
        return true;
    m_Entries.erase(it);
    return false;
}

bool CBanList::Remove(const char* szAddress)
{
    return szAddress != nullptr && m_Entries.erase(szAddress) != 0;
}
