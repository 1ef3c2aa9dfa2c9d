#pragma once

#include "ElementPayloads.h"
#include "Engine/BinaryWriter.h"
#include "Engine/OrvaneReference.h"
#include "Multiplayer/NetObject.h"
#include "Network/Packet.h"

#include <array>

class CGameElementManager;

namespace Orvane3D
{
class Packet;
} // namespace Orvane3D

// What the game's element classes share: the defaults of their class row (type, flags, stream distances), their
// script class, and create and sync records built from their payloads. A class says in one place how its fields
// and its payloads correspond (Exchange...); a received record is applied only when it was read whole.
class CServerElement : public Orvane3D::CNetObject
{
public:
    CServerElement(CGameElementManager* pManager, int32_t iType);

    Orvane3D::ReflectedClass* GetReflectedClass() override;
    bool ReadCreatePacket(Orvane3D::Stream* pStream) override;
    bool ReadSyncPacket(Orvane3D::Stream* pStream) override;
    bool WriteCreatePacket(Orvane3D::Stream* pStream) override;
    bool WriteSyncPacket(Orvane3D::Stream* pStream) override;

    CGameElementManager* GetGameManager() const;
    bool IsIV() const;

protected:
    // Copies the class's fields into the payload (bToPayload) or out of it.
    virtual void ExchangeCreate(CreatePayload& payload, bool bToPayload) {}
    virtual void ExchangeSync(SyncPayload& payload, bool bToPayload) {}

    template <typename T> static void Exchange(T& payloadField, T& field, bool bToPayload)
    {
        if (bToPayload)
            payloadField = field;
        else
            field = payloadField;
    }
    // For a part of a payload that the element keeps as one of its bases.
    template <typename Part, typename Self> static void ExchangePart(Self& self, Part& part, bool bToPayload)
    {
        Exchange(part, static_cast<Part&>(self), bToPayload);
    }

    // Sends a game packet about this element to the clients that have it: its id, then the fields in order. Nothing
    // is sent while the element has no id.
    template <typename... Fields> void SendGamePacket(uint32_t uiPacketId, const Fields&... fields)
    {
        if (IsLocal())
            return;
        Orvane3D::Strong<Orvane3D::Packet> pPacket =
            Orvane3D::Strong<Orvane3D::Packet>::Adopt(new Orvane3D::Packet(uiPacketId));
        Orvane3D::CBinaryWriter writer(pPacket);
        writer.WriteInt32(GetId());
        (WriteField(writer, fields), ...);
        SendChange(pPacket);
    }

private:
    template <typename Payload>
    bool WriteRecord(Orvane3D::Stream* pStream, Payload payload, void (CServerElement::*pfnExchange)(Payload&, bool));
    template <typename Payload>
    bool ReadRecord(Orvane3D::Stream* pStream, Payload payload, void (CServerElement::*pfnExchange)(Payload&, bool));

    static void WriteField(Orvane3D::CBinaryWriter& writer, int32_t iValue) { writer.WriteInt32(iValue); }
    static void WriteField(Orvane3D::CBinaryWriter& writer, uint8_t ucValue) { writer.WriteUInt8(ucValue); }
    static void WriteField(Orvane3D::CBinaryWriter& writer, const Orvane3D::CVector3D& vecValue)
    {
        writer.WriteVector3D(vecValue);
    }
    template <typename T, size_t N>
    static void WriteField(Orvane3D::CBinaryWriter& writer, const std::array<T, N>& values)
    {
        for (const T& value : values)
            WriteField(writer, value);
    }
    static void WriteField(Orvane3D::CBinaryWriter& writer, uint32_t uiValue) { writer.WriteUInt32(uiValue); }
};
