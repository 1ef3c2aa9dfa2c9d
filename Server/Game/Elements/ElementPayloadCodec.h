#pragma once

#include "ElementPayloads.h"

#include <cstdint>

namespace Orvane3D
{
class Stream;
} // namespace Orvane3D

// Reads and writes the game's element payloads, one function pair per layout; the layouts that build on another
// (ped on entity, vehicle on physical, player on ped) call it. bIV chooses the fourth game's layouts.
// A reader returns false when the stream ends before the layout does.
class CElementPayloadCodec
{
public:
    static bool Write(Orvane3D::Stream* pStream, bool bIV, const CreatePayload& payload);
    static bool Read(Orvane3D::Stream* pStream, bool bIV, CreatePayload& payload);
    static bool Write(Orvane3D::Stream* pStream, bool bIV, const SyncPayload& payload);
    static bool Read(Orvane3D::Stream* pStream, bool bIV, SyncPayload& payload);

    // The class's default payloads, monostate for a class without one or an unknown type.
    static CreatePayload NewCreatePayload(int32_t iType);
    static SyncPayload NewSyncPayload(int32_t iType);
};
