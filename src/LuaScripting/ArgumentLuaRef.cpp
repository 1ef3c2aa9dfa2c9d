/*
 * Clones a Lua reference argument by copying its reference into a new argument.
 */
#include "LuaScripting/ArgumentLuaRef.h"

namespace Orvane3D
{

CArgument* CArgumentLuaRef::Clone() const
{
    auto* pClone = new CArgumentLuaRef();
    m_Reference.CopyTo(pClone->m_Reference);
    return pClone;
}

} // namespace Orvane3D
