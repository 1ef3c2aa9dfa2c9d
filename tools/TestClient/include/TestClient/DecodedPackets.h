#pragma once

#include "ElementPayloads.h"
#include "TestClient/WireValue.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Orvane3D
{
// The server-to-client payloads as the test client decodes them.

// The server's file verification challenge: the nonce and the client-side paths of the files to hash.
struct SFileChallenge
{
    uint8_t m_ucVersion = 0;
    std::array<uint8_t, 16> m_Nonce{};
    std::vector<std::string> m_Paths;
};

struct SConnectAccepted
{
    uint32_t m_uiClientIndex = 0;
    uint16_t m_usHttpPort = 0;
    std::string m_strHttpUrl;
    uint16_t m_usSyncInterval = 0;
    uint8_t m_ucReserved = 0;
    uint8_t m_ucSyncMethod = 0;
};

struct SChatMessage
{
    uint32_t m_uiColour = 0;
    std::string m_strText;
};

// One entry of an element-data or client-data map; a value of kind 0 removes the key.
struct SDataEntry
{
    std::string m_strKey;
    CWireValue m_Value;
};

struct SClientRecord
{
    int32_t m_iIndex = -1;
    uint8_t m_ucFlags = 0;
    uint8_t m_ucGame = 0;
    int32_t m_iPlayerId = -1;
    std::string m_strName;
    std::vector<SDataEntry> m_Data;
};

struct SClientList
{
    uint16_t m_usMaxPlayers = 0;
    std::vector<SClientRecord> m_Clients;
};

struct SClientScript
{
    uint8_t m_ucType = 0;
    std::string m_strPath;
    std::string m_strContent;
};

struct SClientFile
{
    std::string m_strName;
    std::string m_strHash;
    uint32_t m_uiSize = 0;
    uint32_t m_uiCRC = 0;
};

struct SResourceInfo
{
    std::string m_strName;
    std::vector<SClientScript> m_Scripts;
    std::vector<SClientFile> m_Files;
};

struct SNetworkEvent
{
    std::string m_strName;
    std::vector<CWireValue> m_Arguments;
};

// A create or sync record: the element's type and id and its opaque state bytes.
struct SElementRecord
{
    int32_t m_iType = 0;
    int32_t m_iId = -1;
    std::vector<uint8_t> m_Payload;
};

// The part of a create record that every element has.
struct SElementCommon
{
    int32_t m_iSyncer = -1;
    int32_t m_iParent = -1;
    int32_t m_iDimension = 0;
    std::string m_strName;
    std::vector<SDataEntry> m_Data;
};

// A game element's create record, typed by its class: the common part, then its create and sync payloads.
struct SGameElementCreate
{
    SElementCommon m_Common;
    CreatePayload m_Create;
    SyncPayload m_Sync;
};

// Syncer (13), parent (15) and dimension (28) updates: an element id and one more 32-bit value.
struct SElementValue
{
    int32_t m_iId = -1;
    int32_t m_iValue = -1;
};

struct SElementName
{
    int32_t m_iId = -1;
    std::string m_strName;
};

struct SElementData
{
    int32_t m_iId = -1;
    std::vector<SDataEntry> m_Entries;
};

struct SClientData
{
    int32_t m_iIndex = -1;
    std::vector<SDataEntry> m_Entries;
};

// A game packet (ids from 101) as its run of fixed-size fields: integers of every width, floats and vectors.
using GameField = std::variant<int64_t, float, CVector3D>;
struct SGamePacket
{
    std::vector<GameField> m_Fields;

    int64_t Int(size_t uiIndex) const { return std::get<int64_t>(m_Fields.at(uiIndex)); }
    float Float(size_t uiIndex) const { return std::get<float>(m_Fields.at(uiIndex)); }
    const CVector3D& Vector(size_t uiIndex) const { return std::get<CVector3D>(m_Fields.at(uiIndex)); }
    bool operator==(const SGamePacket&) const = default;
};

// Client player (26) and client update (34) records: a client index and one value.
struct SClientValue
{
    int32_t m_iIndex = -1;
    int32_t m_iValue = -1;
};
} // namespace Orvane3D
