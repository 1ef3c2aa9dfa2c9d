/*
 * Constructs history chunks as data chunks tagged with the class's own TYPE constant.
 */
#include "Engine/HistoryChunk.h"

namespace Orvane3D
{

CHistoryChunk::CHistoryChunk() : CDataChunk(TYPE) {}

} // namespace Orvane3D
