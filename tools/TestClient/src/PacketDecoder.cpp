/*
 * Decodes the payloads of the client's network packets into typed structures. Each public decoder
 * pairs a field-by-field reader with Decode, which succeeds only if the reader succeeds and
 * consumes the whole payload. Shared readers build up the nested formats: u16- and u32-counted
 * lists, length-prefixed byte strings, element records with a size header, and client records with
 * data entries. CountElementRecords walks sync batches without building records, GameElementCreate
 * and GameElementSync decode a record's own payload for its element class, and GamePacket reads
 * game packets from a table of field layouts.
 */
#include "TestClient/PacketDecoder.h"

#include "ElementClassInfo.h"
#include "ElementPayloadCodec.h"
#include "Engine/BinaryReader.h"
#include "Engine/MemoryStream.h"
#include "Network/PacketId.h"

#include <cstring>
#include <map>

namespace Orvane3D
{
namespace
{
// Runs a reader over the payload; the result counts only when every byte was consumed.
template <typename T, typename F> std::optional<T> Decode(CPacketDecoder::Bytes payload, F read)
{
    Strong<CMemoryStream> pStream(new CMemoryStream(payload.data(), payload.size()));
    CBinaryReader reader(pStream);
    T value{};
    // Leftover bytes fail the decode just as a short read does, so a valid chat message followed
    // by one extra byte gives nothing.
    if (!read(reader, value) || reader.GetStream()->GetRemaining() != 0)
        return std::nullopt;
    return value;
}

// A u16 count, then that many records read by readOne.
template <typename T, typename F> bool ReadCounted(CBinaryReader& reader, std::vector<T>& values, F readOne)
{
    // At most 65535 entries can follow, and a failed read of the count leaves values untouched. A
    // failed entry leaves the entries read so far in values.
    uint16_t usCount = 0;
    if (!reader.ReadUInt16(&usCount))
        return false;
    values.clear();
    for (uint16_t i = 0; i < usCount; ++i)
    {
        T value{};
        if (!readOne(reader, value))
            return false;
        values.push_back(std::move(value));
    }
    return true;
}

// Element change packets carry a record count, which the server always writes as 1.
bool ReadSingleRecordCount(CBinaryReader& reader)
{
    uint16_t usCount = 0;
    // Any count other than 1 fails, so a packet carrying several changes is rejected rather than
    // partly read.
    return reader.ReadUInt16(&usCount) && usCount == 1;
}

bool ReadIdAndValue(CBinaryReader& reader, int32_t& iFirst, int32_t& iSecond)
{
    return reader.ReadInt32(&iFirst) && reader.ReadInt32(&iSecond);
}

bool ReadUInt32Bytes(CBinaryReader& reader, uint32_t uiLength, std::string& strValue)
{
    // The length is checked against the bytes left before resizing, so a length beyond the payload
    // fails without allocating that much.
    int64_t remaining = reader.GetStream()->GetRemaining();
    if (remaining < 0 || uiLength > static_cast<uint64_t>(remaining))
        return false;
    strValue.resize(uiLength);
    return reader.Read(strValue.data(), uiLength);
}

bool ReadScript(CBinaryReader& reader, SClientScript& script)
{
    uint32_t uiSize = 0;
    // A script is its type byte, its path string and a u32 length followed by that many content
    // bytes.
    return reader.ReadUInt8(&script.m_ucType) && reader.ReadString(script.m_strPath) && reader.ReadUInt32(&uiSize) &&
           ReadUInt32Bytes(reader, uiSize, script.m_strContent);
}

bool ReadFile(CBinaryReader& reader, SClientFile& file)
{
    return reader.ReadString(file.m_strName) && reader.ReadString(file.m_strHash) &&
           reader.ReadUInt32(&file.m_uiSize) && reader.ReadUInt32(&file.m_uiCRC);
}

// A u32 count, then records; the count is bounded by the bytes left (each record takes at least minSize).
template <typename T, typename F>
bool ReadCounted32(CBinaryReader& reader, std::vector<T>& values, size_t minSize, F readOne)
{
    uint32_t uiCount = 0;
    if (!reader.ReadUInt32(&uiCount))
        return false;
    int64_t remaining = reader.GetStream()->GetRemaining();
    // Multiplied in 64 bits so the product cannot wrap. For example, 1000 scripts at 6 bytes each
    // need 6000 bytes left, or the list fails before any record is read.
    if (remaining < 0 || static_cast<uint64_t>(uiCount) * minSize > static_cast<uint64_t>(remaining))
        return false;
    values.clear();
    for (uint32_t i = 0; i < uiCount; ++i)
    {
        T value{};
        if (!readOne(reader, value))
            return false;
        values.push_back(std::move(value));
    }
    return true;
}

bool ReadResource(CBinaryReader& reader, SResourceInfo& resource)
{
    constexpr size_t MIN_SCRIPT_SIZE = 6;
    constexpr size_t MIN_FILE_SIZE = 10;
    // A resource is its name, then its script list and its file list, each with a u32 count.
    return reader.ReadString(resource.m_strName) &&
           ReadCounted32(reader, resource.m_Scripts, MIN_SCRIPT_SIZE, ReadScript) &&
           ReadCounted32(reader, resource.m_Files, MIN_FILE_SIZE, ReadFile);
}

bool ReadRecord(CBinaryReader& reader, SElementRecord& record)
{
    constexpr uint16_t RECORD_HEADER_SIZE = 8;
    uint16_t usSize = 0;
    // The size counts the 8-byte type and id header as well as the payload, so size 20 leaves 12
    // payload bytes and sizes below 8 fail.
    if (!reader.ReadUInt16(&usSize) || usSize < RECORD_HEADER_SIZE)
        return false;
    if (!reader.ReadInt32(&record.m_iType) || !reader.ReadInt32(&record.m_iId))
        return false;
    record.m_Payload.resize(usSize - RECORD_HEADER_SIZE);
    return reader.Read(record.m_Payload.data(), record.m_Payload.size());
}

bool ReadInt32Value(CBinaryReader& reader, int32_t& iValue)
{
    return reader.ReadInt32(&iValue);
}

bool ReadCVar(CBinaryReader& reader, std::pair<std::string, std::string>& cvar)
{
    uint32_t uiLength = 0;
    std::string strRecord;
    // A 7-bit-encoded length, then a nested record of exactly that many bytes holding two strings.
    // Any bytes left inside the nested record fail the cvar.
    if (!reader.Read7BitEncodedInt(uiLength) || !ReadUInt32Bytes(reader, uiLength, strRecord))
        return false;
    CPacketDecoder::Bytes record(reinterpret_cast<const uint8_t*>(strRecord.data()), strRecord.size());
    auto parsed = Decode<std::pair<std::string, std::string>>(
        record, [](CBinaryReader& inner, auto& value)
        { return inner.ReadString(value.first) && inner.ReadString(value.second); });
    if (!parsed)
        return false;
    cvar = std::move(*parsed);
    return true;
}
} // namespace

bool CPacketDecoder::ReadDataEntries(CBinaryReader& reader, std::vector<SDataEntry>& entries)
{
    // Each entry is a key string, a kind byte, and a value whose payload the value reads according
    // to that kind.
    return ReadCounted(reader, entries,
                       [](CBinaryReader& inner, SDataEntry& entry)
                       {
                           uint8_t ucKind = 0;
                           return inner.ReadString(entry.m_strKey) && inner.ReadUInt8(&ucKind) &&
                                  entry.m_Value.ReadPayload(inner, ucKind);
                       });
}

bool CPacketDecoder::ReadClientRecord(CBinaryReader& reader, SClientRecord& record)
{
    // The fields are read in this order; the index that precedes them in client lists is read by
    // the callers.
    return reader.ReadUInt8(&record.m_ucFlags) && reader.ReadUInt8(&record.m_ucGame) &&
           reader.ReadInt32(&record.m_iPlayerId) && reader.ReadString(record.m_strName) &&
           ReadDataEntries(reader, record.m_Data);
}

std::optional<SConnectAccepted> CPacketDecoder::ConnectAccepted(Bytes payload)
{
    return Decode<SConnectAccepted>(
        payload,
        [](CBinaryReader& reader, SConnectAccepted& value)
        {
            // A nonzero m_usSyncInterval read here is what CLoadBot uses for its sync rate when no
            // interval option is given.
            return reader.ReadUInt32(&value.m_uiClientIndex) && reader.ReadUInt16(&value.m_usHttpPort) &&
                   reader.ReadString(value.m_strHttpUrl) && reader.ReadUInt16(&value.m_usSyncInterval) &&
                   reader.ReadUInt8(&value.m_ucReserved) && reader.ReadUInt8(&value.m_ucSyncMethod);
        });
}

std::optional<SFileChallenge> CPacketDecoder::FileChallenge(Bytes payload)
{
    return Decode<SFileChallenge>(payload,
                                  [](CBinaryReader& reader, SFileChallenge& value)
                                  {
                                      uint16_t usCount = 0;
                                      // The nonce fills the array's fixed size with no length on
                                      // the wire; the paths follow as a u16 count of strings.
                                      if (!reader.ReadUInt8(&value.m_ucVersion) ||
                                          !reader.Read(value.m_Nonce.data(), value.m_Nonce.size()) ||
                                          !reader.ReadUInt16(&usCount))
                                          return false;
                                      value.m_Paths.resize(usCount);
                                      for (std::string& strPath : value.m_Paths)
                                      {
                                          if (!reader.ReadString(strPath))
                                              return false;
                                      }
                                      return true;
                                  });
}

std::optional<int32_t> CPacketDecoder::LocalPlayer(Bytes payload)
{
    // One int32 and nothing else.
    return Decode<int32_t>(payload, ReadInt32Value);
}

std::optional<SChatMessage> CPacketDecoder::Chat(Bytes payload)
{
    return Decode<SChatMessage>(payload,
                                [](CBinaryReader& reader, SChatMessage& value)
                                {
                                    uint32_t uiLength = 0;
                                    // The text length comes first but the text itself comes last,
                                    // after the colour, and the length is checked against the
                                    // bytes left.
                                    return reader.ReadUInt32(&uiLength) && reader.ReadUInt32(&value.m_uiColour) &&
                                           ReadUInt32Bytes(reader, uiLength, value.m_strText);
                                });
}

std::optional<std::vector<SResourceInfo>> CPacketDecoder::ResourceList(Bytes payload)
{
    constexpr size_t MIN_RESOURCE_SIZE = 9;
    return Decode<std::vector<SResourceInfo>>(payload,
                                              [](CBinaryReader& reader, std::vector<SResourceInfo>& value) {
                                                  // Each resource must have at least MIN_RESOURCE_SIZE
                                                  // bytes left, which bounds the count before any
                                                  // resource is read.
                                                  return ReadCounted32(reader, value, MIN_RESOURCE_SIZE, ReadResource);
                                              });
}

// A single u32 and nothing else.
std::optional<uint32_t> CPacketDecoder::ResourceStopped(Bytes payload)
{
    return Decode<uint32_t>(payload, [](CBinaryReader& reader, uint32_t& value) { return reader.ReadUInt32(&value); });
}

std::optional<SNetworkEvent> CPacketDecoder::NetworkEvent(Bytes payload)
{
    // The event name, then an argument array read by CWireValue.
    return Decode<SNetworkEvent>(
        payload, [](CBinaryReader& reader, SNetworkEvent& value)
        { return reader.ReadString(value.m_strName) && CWireValue::ReadArray(reader, value.m_Arguments); });
}

std::optional<std::vector<SElementRecord>> CPacketDecoder::ElementRecords(Bytes payload)
{
    // Builds full records with copies of their payloads, unlike CountElementRecords, which only
    // tallies them.
    return Decode<std::vector<SElementRecord>>(payload, [](CBinaryReader& reader, std::vector<SElementRecord>& value)
                                               { return ReadCounted(reader, value, ReadRecord); });
}

std::optional<size_t> CPacketDecoder::CountElementRecords(Bytes payload, int32_t iSkipId)
{
    constexpr size_t RECORD_HEADER_SIZE = 8;
    // Copies a field in host byte order and fails instead of reading past the end. The size is
    // compared first, so payload.size() - sizeof(value) cannot underflow.
    auto read = [&payload](size_t offset, auto& value)
    {
        if (payload.size() < sizeof(value) || offset > payload.size() - sizeof(value))
            return false;
        std::memcpy(&value, payload.data() + offset, sizeof(value));
        return true;
    };
    uint16_t usCount = 0;
    if (!read(0, usCount))
        return std::nullopt;
    size_t offset = sizeof(usCount);
    size_t uiCounted = 0;
    for (uint16_t i = 0; i < usCount; ++i)
    {
        uint16_t usSize = 0;
        // The id is read from after the size and the 4-byte class, and the size must fit in the
        // bytes left after it.
        int32_t iId = 0;
        // The size counts the class and id that follow it, then the record's own bytes.
        if (!read(offset, usSize) || usSize < RECORD_HEADER_SIZE || payload.size() - offset - sizeof(usSize) < usSize ||
            !read(offset + sizeof(usSize) + sizeof(int32_t), iId))
            return std::nullopt;
        // Records whose id equals iSkipId are checked but not counted.
        uiCounted += iId != iSkipId ? 1 : 0;
        // With count 2 and sizes 8 and 12, the offset goes 2, 12, 26, so the payload must be
        // exactly 26 bytes.
        offset += sizeof(usSize) + usSize;
    }
    if (offset != payload.size())
        return std::nullopt;
    return uiCounted;
}

std::optional<SGameElementCreate> CPacketDecoder::GameElementCreate(const SElementRecord& record, bool bIV)
{
    // An unknown class fails before decoding, since no payload variants can be made for it.
    if (FindElementClass(record.m_iType) == nullptr)
        return std::nullopt;
    return Decode<SGameElementCreate>(record.m_Payload,
                                      [&record, bIV](CBinaryReader& reader, SGameElementCreate& value)
                                      {
                                          SElementCommon& common = value.m_Common;
                                          // Empty create and sync variants of the record's class
                                          // are made first, so the codec reads the right layout
                                          // into each. On the wire the common fields come before
                                          // both.
                                          value.m_Create = CElementPayloadCodec::NewCreatePayload(record.m_iType);
                                          value.m_Sync = CElementPayloadCodec::NewSyncPayload(record.m_iType);
                                          return reader.ReadInt32(&common.m_iSyncer) &&
                                                 reader.ReadInt32(&common.m_iParent) &&
                                                 reader.ReadInt32(&common.m_iDimension) &&
                                                 reader.ReadString(common.m_strName) &&
                                                 ReadDataEntries(reader, common.m_Data) &&
                                                 CElementPayloadCodec::Read(reader.GetStream(), bIV, value.m_Create) &&
                                                 CElementPayloadCodec::Read(reader.GetStream(), bIV, value.m_Sync);
                                      });
}

std::optional<SyncPayload> CPacketDecoder::GameElementSync(const SElementRecord& record, bool bIV)
{
    if (FindElementClass(record.m_iType) == nullptr)
        return std::nullopt;
    return Decode<SyncPayload>(record.m_Payload,
                               [&record, bIV](CBinaryReader& reader, SyncPayload& value)
                               {
                                   // A sync record holds only the class's sync payload, with no
                                   // common fields.
                                   value = CElementPayloadCodec::NewSyncPayload(record.m_iType);
                                   return CElementPayloadCodec::Read(reader.GetStream(), bIV, value);
                               });
}

std::optional<std::vector<int32_t>> CPacketDecoder::ElementDelete(Bytes payload)
{
    // A delete payload has the same shape as a client index list: a u16 count of int32 ids.
    return ClientIndices(payload);
}

std::optional<SElementValue> CPacketDecoder::ElementValue(Bytes payload)
{
    // A count that must be 1, then the id and the value as int32.
    return Decode<SElementValue>(
        payload, [](CBinaryReader& reader, SElementValue& value)
        { return ReadSingleRecordCount(reader) && ReadIdAndValue(reader, value.m_iId, value.m_iValue); });
}

std::optional<std::string> CPacketDecoder::Text(Bytes payload)
{
    return Decode<std::string>(payload,
                               [](CBinaryReader& reader, std::string& value) { return reader.ReadString(value); });
}

std::optional<SElementName> CPacketDecoder::ElementName(Bytes payload)
{
    return Decode<SElementName>(payload,
                                [](CBinaryReader& reader, SElementName& value) {
                                    // A count that must be 1, then the id and the new name.
                                    return ReadSingleRecordCount(reader) && reader.ReadInt32(&value.m_iId) &&
                                           reader.ReadString(value.m_strName);
                                });
}

std::optional<SClientList> CPacketDecoder::ClientList(Bytes payload)
{
    return Decode<SClientList>(payload,
                               [](CBinaryReader& reader, SClientList& value)
                               {
                                   uint16_t usCount = 0;
                                   // Here the player count comes before a u16 maximum, and each
                                   // record starts with its index.
                                   if (!reader.ReadUInt16(&usCount) || !reader.ReadUInt16(&value.m_usMaxPlayers))
                                       return false;
                                   for (uint16_t i = 0; i < usCount; ++i)
                                   {
                                       SClientRecord record;
                                       if (!reader.ReadInt32(&record.m_iIndex) || !ReadClientRecord(reader, record))
                                           return false;
                                       value.m_Clients.push_back(std::move(record));
                                   }
                                   return true;
                               });
}

std::optional<std::vector<SClientRecord>> CPacketDecoder::ClientJoined(Bytes payload)
{
    return Decode<std::vector<SClientRecord>>(payload,
                                              [](CBinaryReader& reader, std::vector<SClientRecord>& value)
                                              {
                                                  return ReadCounted(reader, value,
                                                                     [](CBinaryReader& inner, SClientRecord& record) {
                                                                         // Same record shape as ClientList entries, but
                                                                         // behind a single u16 count.
                                                                         return inner.ReadInt32(&record.m_iIndex) &&
                                                                                ReadClientRecord(inner, record);
                                                                     });
                                              });
}

std::optional<std::vector<int32_t>> CPacketDecoder::ClientIndices(Bytes payload)
{
    return Decode<std::vector<int32_t>>(payload, [](CBinaryReader& reader, std::vector<int32_t>& value)
                                        { return ReadCounted(reader, value, ReadInt32Value); });
}

std::optional<SElementData> CPacketDecoder::ElementData(Bytes payload)
{
    return Decode<SElementData>(payload,
                                [](CBinaryReader& reader, SElementData& value)
                                {
                                    // A count that must be 1, then the id and its data entries.
                                    return ReadSingleRecordCount(reader) && reader.ReadInt32(&value.m_iId) &&
                                           ReadDataEntries(reader, value.m_Entries);
                                });
}

std::optional<int32_t> CPacketDecoder::ElementDataClear(Bytes payload)
{
    // Only the count and the id; a clear carries no entries.
    return Decode<int32_t>(payload, [](CBinaryReader& reader, int32_t& iId)
                           { return ReadSingleRecordCount(reader) && reader.ReadInt32(&iId); });
}

std::optional<std::vector<SClientData>> CPacketDecoder::ClientData(Bytes payload)
{
    return Decode<std::vector<SClientData>>(payload,
                                            [](CBinaryReader& reader, std::vector<SClientData>& value)
                                            {
                                                return ReadCounted(reader, value,
                                                                   [](CBinaryReader& inner, SClientData& data) {
                                                                       return inner.ReadInt32(&data.m_iIndex) &&
                                                                              ReadDataEntries(inner, data.m_Entries);
                                                                   });
                                            });
}

std::optional<std::vector<SClientValue>> CPacketDecoder::ClientPlayer(Bytes payload)
{
    return Decode<std::vector<SClientValue>>(payload,
                                             [](CBinaryReader& reader, std::vector<SClientValue>& value)
                                             {
                                                 // Each entry is an index and an int32 value.
                                                 return ReadCounted(
                                                     reader, value,
                                                     [](CBinaryReader& inner, SClientValue& entry)
                                                     { return ReadIdAndValue(inner, entry.m_iIndex, entry.m_iValue); });
                                             });
}

std::optional<std::vector<SClientValue>> CPacketDecoder::ClientUpdate(Bytes payload)
{
    return Decode<std::vector<SClientValue>>(payload,
                                             [](CBinaryReader& reader, std::vector<SClientValue>& value)
                                             {
                                                 return ReadCounted(reader, value,
                                                                    [](CBinaryReader& inner, SClientValue& entry)
                                                                    {
                                                                        uint8_t ucFlags = 0;
                                                                        // The flag byte is stored in m_iValue even when a
                                                                        // read fails, but the whole decode then fails
                                                                        // anyway.
                                                                        bool bRead = inner.ReadInt32(&entry.m_iIndex) &&
                                                                                     inner.ReadUInt8(&ucFlags);
                                                                        entry.m_iValue = ucFlags;
                                                                        return bRead;
                                                                    });
                                             });
}

std::optional<std::vector<std::pair<std::string, std::string>>> CPacketDecoder::CVars(Bytes payload)
{
    return Decode<std::vector<std::pair<std::string, std::string>>>(
        payload, [](CBinaryReader& reader, std::vector<std::pair<std::string, std::string>>& value)
        { return ReadCounted(reader, value, ReadCVar); });
}

namespace
{
// Field kinds: b u8, w u16, i i32, u u32, l i64, q u64, f f32, v three f32.
bool ReadGameField(CBinaryReader& reader, char cKind, std::vector<GameField>& fields)
{
    // Reads one value through the given reader member and widens every integer kind to int64; a
    // 'q' value above INT64_MAX wraps to a negative number.
    auto read = [&]<typename T>(T value, bool (CBinaryReader::*pfnRead)(T*, size_t))
    {
        if (!(reader.*pfnRead)(&value, 1))
            return false;
        fields.emplace_back(static_cast<int64_t>(value));
        return true;
    };
    switch (cKind)
    {
    case 'b':
        return read(uint8_t{}, &CBinaryReader::ReadUInt8);
    case 'w':
        return read(uint16_t{}, &CBinaryReader::ReadUInt16);
    case 'i':
        return read(int32_t{}, &CBinaryReader::ReadInt32);
    case 'u':
        return read(uint32_t{}, &CBinaryReader::ReadUInt32);
    case 'l':
        return read(int64_t{}, &CBinaryReader::ReadInt64);
    case 'q':
        return read(uint64_t{}, &CBinaryReader::ReadUInt64);
    // Floats and vectors keep their own types in the field variant.
    case 'f':
    {
        float fValue = 0.0f;
        if (!reader.ReadSingle(&fValue))
            return false;
        fields.emplace_back(fValue);
        return true;
    }
    case 'v':
    {
        CVector3D vecValue;
        if (!reader.ReadVector3D(&vecValue))
            return false;
        fields.emplace_back(vecValue);
        return true;
    }
    default:
        // Any other kind character fails the read, and so fails the whole packet.
        return false;
    }
}

// A layout: the head's fields, then the tail that the value of the head's field at uiSwitch chooses (none: no tail).
struct SGameLayout
{
    const char* szHead;
    // Indexes the fields already read, so it must point into the head.
    size_t uiSwitch = 0;
    // Pairs of switch value and kind string; when empty, the head is the whole packet.
    std::vector<std::pair<int64_t, const char*>> tails = {};
};

const SGameLayout* FindGameLayout(uint32_t uiId)
{
    // Id 106 reads an int32 and a byte, and if that byte (field 1) is 2 or 3 it reads one more
    // int32. For 147 the leading byte picks one float or two vectors and a float. Each switch
    // field here is an integer kind, as std::get<int64_t> in GamePacket needs.
    static const std::map<uint32_t, SGameLayout> s_Layouts = {
        {101, {"iibb"}},                              // ped vehicle state
        {103, {"bbw"}},                               // clock
        {104, {"bb"}},                                // weather
        {105, {"ii"}},                                // entity model
        {106, {"ib", 1, {{2, "i"}, {3, "i"}}}},       // ped vehicle request
        {108, {"bfu"}},                               // fade camera
        {109, {"q"}},                                 // timer
        {110, {"l"}},                                 // bridge
        {117, {"ib", 1, {{0, "bbbb"}, {1, "uuuu"}}}}, // vehicle colours
        {118, {"i"}},                                 // vehicle fix
        {119, {"ib"}},                                // vehicle locked
        {120, {"ib"}},                                // vehicle engine
        {121, {"ib"}},                                // vehicle state flag
        {123, {"iiib"}},                              // ped fall
        {124, {"i"}},                                 // ped jump
        {125, {"i"}},                                 // ped crouch
        {126, {"i"}},                                 // ped uncrouch
        {128, {"ibii"}},                              // ped relay A
        {129, {"iiib"}},                              // give weapon
        {130, {"u"}},                                 // minute duration
        {144, {"ib"}},                                // ped relay B
        {145, {"ib"}},                                // ped relay C
        {146, {"ibbbb"}},                             // ped relay D
        {147, {"bi", 0, {{1, "f"}, {2, "vvf"}}}},     // ped relay E
        {148, {"i"}},                                 // ped relay F
        {150, {"ib"}},                                // entity interior
        {151, {"b"}},                                 // camera interior
        {153, {"b"}},                                 // trainers
        {180, {"iv"}},                                // player position
    };
    auto it = s_Layouts.find(uiId);
    // An id without a layout gives nullptr, and GamePacket then fails.
    return it != s_Layouts.end() ? &it->second : nullptr;
}

bool ReadGameFields(CBinaryReader& reader, const char* szKinds, std::vector<GameField>& fields)
{
    // Kinds are read left to right, each appending one field.
    for (const char* p = szKinds; *p != '\0'; ++p)
    {
        if (!ReadGameField(reader, *p, fields))
            return false;
    }
    return true;
}
} // namespace

// Fields come out in wire order, head first and then the chosen tail.
std::optional<SGamePacket> CPacketDecoder::GamePacket(uint32_t uiId, Bytes payload)
{
    const SGameLayout* pLayout = FindGameLayout(uiId);
    if (pLayout == nullptr)
        return std::nullopt;
    return Decode<SGamePacket>(payload,
                               [pLayout](CBinaryReader& reader, SGamePacket& packet)
                               {
                                   if (!ReadGameFields(reader, pLayout->szHead, packet.m_Fields))
                                       return false;
                                   if (pLayout->tails.empty())
                                       return true;
                                   for (const auto& [iValue, szTail] : pLayout->tails)
                                   {
                                       // A switch value with no matching tail reads no tail; any
                                       // bytes still left then make Decode fail.
                                       if (std::get<int64_t>(packet.m_Fields[pLayout->uiSwitch]) == iValue)
                                           return ReadGameFields(reader, szTail, packet.m_Fields);
                                   }
                                   return true;
                               });
}

const char* CPacketDecoder::GetName(uint32_t uiId)
{
    // Indexed directly by packet id, so each name's position must equal its id; positions 0 and 32
    // read "unknown".
    static const char* const s_Names[] = {
        "unknown",
        "CONNECT",
        "CONNECT_ACCEPTED",
        "JOINED",
        "SYNC",
        "LOCAL_PLAYER",
        "CHAT",
        "COMMAND",
        "RESOURCE_LIST",
        "RESOURCE_STOPPED",
        "NETWORK_EVENT",
        "ELEMENT_CREATE",
        "ELEMENT_DELETE",
        "ELEMENT_SYNCER",
        "JOIN_COMPLETE",
        "ELEMENT_PARENT",
        "QUIT",
        "GAME_MODE",
        "ELEMENT_NAME",
        "CLIENT_LIST",
        "CLIENT_JOINED",
        "CLIENT_LEFT",
        "ELEMENT_DATA",
        "ELEMENT_DATA_CLEAR",
        "CLIENT_DATA",
        "CLIENT_DATA_CLEAR",
        "CLIENT_PLAYER",
        "KEY_INPUT",
        "ELEMENT_DIMENSION",
        "SERVER_NAME",
        "CVARS",
        "REQUEST_SYNCER",
        "unknown",
        "STREAMING_STATE",
        "CLIENT_UPDATE",
    };
    // Every id from PACKET_GAME_FIRST up is named "GAME" before the table is consulted; other ids
    // past the end of the table are "unknown".
    if (uiId >= PACKET_GAME_FIRST)
        return "GAME";
    if (uiId >= sizeof(s_Names) / sizeof(s_Names[0]))
        return "unknown";
    return s_Names[uiId];
}
} // namespace Orvane3D
