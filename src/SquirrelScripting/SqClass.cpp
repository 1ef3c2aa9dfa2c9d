/*
 * Destroy is the deleter paired with a class's language data.
 */
#include "SquirrelScripting/SqClass.h"

namespace Orvane3D
{

void CSqClass::Destroy(void* pData)
{
    delete static_cast<CSqClass*>(pData);
}

} // namespace Orvane3D
