#pragma once

#include "TestClient/DecodedPackets.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Orvane3D
{
class CBinaryReader;

// Decoders for every payload the server sends (the bytes after the packet id). Each returns nothing unless the payload
// is exactly one well-formed message: short or overlong payloads are rejected.
class CPacketDecoder
{
public:
    using Bytes = std::span<const uint8_t>;

    static std::optional<SConnectAccepted> ConnectAccepted(Bytes payload);
    static std::optional<SFileChallenge> FileChallenge(Bytes payload);
    static std::optional<int32_t> LocalPlayer(Bytes payload);
    static std::optional<SChatMessage> Chat(Bytes payload);
    static std::optional<std::vector<SResourceInfo>> ResourceList(Bytes payload);
    static std::optional<uint32_t> ResourceStopped(Bytes payload);
    static std::optional<SNetworkEvent> NetworkEvent(Bytes payload);
    // Element create (11) and sync (4) batches.
    static std::optional<std::vector<SElementRecord>> ElementRecords(Bytes payload);
    // One record of a create or sync batch decoded by its element's class (bIV: the fourth game's layouts). Nothing for
    // a type that no game class has or a payload that is not exactly its layout.
    // How many records of a create or sync batch are not of the element skipped, reading only their headers (cheap
    // enough for every sync batch of a load run); nothing unless the batch is well formed.
    static std::optional<size_t> CountElementRecords(Bytes payload, int32_t iSkipId);
    static std::optional<SGameElementCreate> GameElementCreate(const SElementRecord& record, bool bIV);
    static std::optional<SyncPayload> GameElementSync(const SElementRecord& record, bool bIV);
    static std::optional<std::vector<int32_t>> ElementDelete(Bytes payload);
    static std::optional<SElementValue> ElementValue(Bytes payload);
    static bool JoinComplete(Bytes payload) { return payload.empty(); }
    // Game mode (17) and server name (29).
    static std::optional<std::string> Text(Bytes payload);
    static std::optional<SElementName> ElementName(Bytes payload);
    static std::optional<SClientList> ClientList(Bytes payload);
    // Client joined (20): a count, then index and record per client.
    static std::optional<std::vector<SClientRecord>> ClientJoined(Bytes payload);
    // Client left (21) and client data clear (25): a count of client indices.
    static std::optional<std::vector<int32_t>> ClientIndices(Bytes payload);
    static std::optional<SElementData> ElementData(Bytes payload);
    static std::optional<int32_t> ElementDataClear(Bytes payload);
    static std::optional<std::vector<SClientData>> ClientData(Bytes payload);
    static std::optional<std::vector<SClientValue>> ClientPlayer(Bytes payload);
    static std::optional<std::vector<SClientValue>> ClientUpdate(Bytes payload);
    static std::optional<std::vector<std::pair<std::string, std::string>>> CVars(Bytes payload);
    // Any game packet the server sends, by the layout of its id (some layouts depend on an earlier field); nothing
    // for an id without a known layout.
    static std::optional<SGamePacket> GamePacket(uint32_t uiId, Bytes payload);

    // The name of a packet id for logs, "unknown" when it has none.
    static const char* GetName(uint32_t uiId);

private:
    static bool ReadDataEntries(CBinaryReader& reader, std::vector<SDataEntry>& entries);
    static bool ReadClientRecord(CBinaryReader& reader, SClientRecord& record);
};
} // namespace Orvane3D
