/*
 * Clone makes a new reference to the same script value under the same owner.
 */
#include "SquirrelScripting/ArgumentSqRef.h"

namespace Orvane3D
{

CArgument* CArgumentSqRef::Clone() const
{
    auto* pClone = new CArgumentSqRef();
    pClone->m_Reference.Set(m_Reference.Get(), m_Reference.GetOwner());
    return pClone;
}

} // namespace Orvane3D
