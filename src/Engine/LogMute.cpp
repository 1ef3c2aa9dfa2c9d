/*
 * Each mute object pushes itself onto a per-thread chain and pops itself when destroyed, so mutes
 * nest and must end in reverse order. While any mute is alive on a thread, Swallow counts a
 * dropped message on the innermost one and returns true.
 */
#include "Engine/LogMute.h"

namespace Orvane3D
{
namespace
{
thread_local CLogMute* g_pActiveMute = nullptr;
} // namespace

CLogMute::CLogMute() : m_pOuter(g_pActiveMute)
{
    g_pActiveMute = this;
}

CLogMute::~CLogMute()
{
    g_pActiveMute = m_pOuter;
}

bool CLogMute::Swallow()
{
    if (g_pActiveMute == nullptr)
        return false;
    g_pActiveMute->m_uiDropped++;
    return true;
}

} // namespace Orvane3D
