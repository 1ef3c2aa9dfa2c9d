/*
 * Constructs image data chunks as data chunks tagged with the class's own TYPE constant.
 */
#include "Engine/ImageDataChunk.h"

namespace Orvane3D
{

CImageDataChunk::CImageDataChunk() : CDataChunk(TYPE) {}

} // namespace Orvane3D
