/*
 * Sets a per-thread client id for the lifetime of a scope object and restores the previous id when
 * the object is destroyed, so scopes nest; outside any scope the id is -1.
 */
#include "Engine/LogClientScope.h"

namespace Orvane3D
{
namespace
{
thread_local int t_iClient = -1;
} // namespace

CLogClientScope::CLogClientScope(int iClient) : m_iPrevious(t_iClient)
{
    t_iClient = iClient;
}

CLogClientScope::~CLogClientScope()
{
    t_iClient = m_iPrevious;
}

int CLogClientScope::GetCurrent()
{
    return t_iClient;
}
} // namespace Orvane3D
