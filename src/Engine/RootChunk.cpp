/*
 * A root chunk is a chunk of type TYPE created with the given format version.
 */
#include "Engine/RootChunk.h"

namespace Orvane3D
{

CRootChunk::CRootChunk(uint32_t uiVersion) : CChunk(TYPE)
{
    SetVersion(uiVersion);
}

} // namespace Orvane3D
