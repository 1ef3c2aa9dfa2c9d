/*
 * Turns the game's element payload variants into bytes and back. Two local classes, CWriter and
 * CReader, each wrap a binary writer or reader over one stream and carry the bIV choice; each has
 * an overload per layout. std::visit in WriteVariant and ReadVariant picks the overload for the
 * variant's active alternative. No type tag travels, so reading relies on the payload already
 * holding the right alternative, which NewCreatePayload and NewSyncPayload take from the class
 * table. Steps are chained with && or early returns, so the first failed read or write ends the
 * layout with false.
 */
#include "ElementPayloadCodec.h"

#include "ElementClassInfo.h"
#include "Engine/BinaryReader.h"
#include "Engine/BinaryWriter.h"
#include "Engine/Stream.h"

using namespace Orvane3D;

namespace
{
// Bits of the vehicle create record's flags word; the reader ignores every other bit.
constexpr uint32_t VEHICLE_STRONG_GRIP = 1 << 0;
constexpr uint32_t VEHICLE_RGB_COLOURS = 1 << 1;
constexpr uint32_t VEHICLE_ENGINE = 1 << 2;
// Damage model values, held in the low two bits of the first damage byte.
constexpr uint8_t DAMAGE_AUTOMOBILE = 1;
constexpr uint8_t DAMAGE_BIKE = 2;

// Each layout has a Put (write) and a Get (read) overload; the composite layouts call those of their parts.
class CWriter
{
public:
    CWriter(Stream* pStream, bool bIV) : m_Writer(pStream), m_bIV(bIV) {}

    // Classes without a layout write nothing and succeed.
    bool Put(const std::monostate&) { return true; }

    bool Put(const SEntityCreate& value)
    {
        return m_Writer.WriteInt32(value.m_iModelIndex) && m_Writer.WriteUInt8(value.m_ucInterior) &&
               m_Writer.WriteUInt8(value.m_ucRelayByte);
    }

    // A ped's create record is the entity's fields followed by the ped type.
    bool Put(const SPedCreate& value) { return Put(value.m_Entity) && m_Writer.WriteInt32(value.m_iPedType); }

    bool Put(const SVehicleCreate& value)
    {
        const SVehicleLook& look = value.m_Look;
        // For example, strong grip and engine on with RGB off give 1 | 4 = 5.
        uint32_t uiFlags = (look.m_bStrongGrip ? VEHICLE_STRONG_GRIP : 0) |
                           (look.m_bRGBColours ? VEHICLE_RGB_COLOURS : 0) | (look.m_bEngine ? VEHICLE_ENGINE : 0);
        // The locked status is cut to its low byte, so a value outside 0..255 does not come back
        // as it was written.
        if (!Put(value.m_Entity) || !m_Writer.WriteUInt32(uiFlags) ||
            !m_Writer.WriteUInt8(static_cast<uint8_t>(look.m_iLockedStatus)))
            return false;
        // Only the colour set chosen by the RGB flag is written: four 32-bit values or four
        // palette bytes.
        if (look.m_bRGBColours)
            return m_Writer.WriteUInt32(look.m_uiRGBColours.data(), look.m_uiRGBColours.size());
        return m_Writer.WriteUInt8(look.m_ucColours.data(), look.m_ucColours.size());
    }

    bool Put(const STrainFlags& value)
    {
        // Bit 0 is the train flag, bit 1 derailed, bit 2 headlights and bit 3 taillights; the
        // defaults, with both lights on, give 12.
        return m_Writer.WriteUInt8(static_cast<uint8_t>(value.m_bTrainFlag | value.m_bDerailed << 1 |
                                                        value.m_bHeadlights << 2 | value.m_bTaillights << 3));
    }

    bool Put(const STrainCreate& value)
    {
        // A train's create record is a full vehicle create record followed by the flags byte and
        // the track byte.
        return Put(value.m_Vehicle) && Put(value.m_Flags) && m_Writer.WriteUInt8(value.m_ucTrack);
    }

    bool Put(const SBlipCreate& value)
    {
        // Position, flags byte, size byte, then the icon or colour in one 32-bit value.
        return m_Writer.WriteVector3D(value.m_vecPosition) && m_Writer.WriteUInt8(value.m_ucBlipFlags) &&
               m_Writer.WriteUInt8(value.m_ucSize) && m_Writer.WriteUInt32(value.m_uiIconOrColour);
    }

    bool Put(const SPickupCreate& value)
    {
        return m_Writer.WriteVector3D(value.m_vecPosition) && m_Writer.WriteInt32(value.m_iPickupModel) &&
               m_Writer.WriteUInt8(value.m_ucPickupType) && m_Writer.WriteInt32(value.m_iValue);
    }

    bool Put(const SMarkerCreate& value)
    {
        return m_Writer.WriteVector3D(value.m_vecPosition) && m_Writer.WriteSingle(value.m_fRadius);
    }

    // All sixteen floats of the matrix in storage order, starting from its first element.
    bool Put(const CMatrix4x4& matrix) { return m_Writer.WriteSingle(&matrix.m[0][0], 16); }

    bool Put(const SEntitySync& value) { return Put(value.m_Matrix); }

    bool Put(const SPhysicalSync& value)
    {
        return Put(value.m_Matrix) && m_Writer.WriteVector3D(value.m_vecVelocity) &&
               m_Writer.WriteVector3D(value.m_vecTurnVelocity);
    }

    bool Put(const SPedSync& value)
    {
        const SPedState& state = value.m_State;
        // Fields common to every game, in this order; the reader consumes them in the same order.
        if (!m_Writer.WriteInt32(state.m_iSyncState) || !m_Writer.WriteVector3D(value.m_vecPosition) ||
            !m_Writer.WriteVector3D(state.m_vecSecond) || !m_Writer.WriteVector3D(value.m_vecVelocity) ||
            !m_Writer.WriteSingle(state.m_fCurrentHeading) || !m_Writer.WriteSingle(state.m_fHeading) ||
            !m_Writer.WriteSingle(state.m_fHealth) ||
            !m_Writer.WriteUInt8(static_cast<uint8_t>(state.m_iVehicleEnteringState)) ||
            !m_Writer.WriteInt32(state.m_iVehicleId) || !m_Writer.WriteUInt8(state.m_ucSeat) ||
            !m_Writer.WriteUInt16(state.m_usWeapon))
            return false;
        // The fourth game stops after block A and never writes the ammo, armour or block B fields.
        if (m_bIV)
            return PutBlock(state.m_BlockA);
        // A flag byte tells the reader whether block B follows, so an empty or oversized block
        // becomes flag 0 and no bytes.
        bool bBlockB = Fits(state.m_BlockB);
        return m_Writer.WriteUInt16(state.m_usAmmo) && m_Writer.WriteUInt16(state.m_usClipAmmo) &&
               m_Writer.WriteUInt8(state.m_ucWeaponState) && m_Writer.WriteSingle(state.m_fArmour) &&
               m_Writer.WriteUInt8(state.m_ucOpaque) && m_Writer.WriteUInt8(bBlockB ? 1 : 0) &&
               (!bBlockB || PutBlock(state.m_BlockB));
    }

    bool Put(const SPlayerSync& value)
    {
        const SPlayerState& state = value.m_State;
        if (!Put(value.m_Ped))
            return false;
        // In the fourth game, a player's sync is only the ped layout.
        if (m_bIV)
            return true;
        // The 48-byte block is written whole, between the 16-bit field and the 32-bit one.
        return m_Writer.WriteUInt16(state.m_usOpaque) &&
               m_Writer.WriteUInt8(state.m_OpaqueBlock.data(), state.m_OpaqueBlock.size()) &&
               m_Writer.WriteUInt32(state.m_uiOpaque) && m_Writer.WriteBoolean(state.m_bOpaque) &&
               m_Writer.WriteUInt16(state.m_usOpaque2);
    }

    bool Put(const SVehicleDamage& value)
    {
        // Only the low two bits pick the layout; model 0 or 3 writes that single byte and nothing
        // more.
        const uint8_t ucModel = value.m_ucDamageModel & 3;
        if (ucModel == DAMAGE_AUTOMOBILE)
        {
            // Automobile word: model in bits 0-1, six doors at bits 2..13 with two bits each, four
            // wheels at 14..17, seven panels at 18..31. Door 0 at 2 and wheel 1 at 1 give 1 | 2<<2
            // | 1<<15 = 0x8009.
            uint32_t uiBits = DAMAGE_AUTOMOBILE;
            for (size_t i = 0; i < value.m_Doors.size(); i++)
                uiBits |= static_cast<uint32_t>(value.m_Doors[i] & 3) << (2 + 2 * i);
            for (size_t i = 0; i < value.m_Wheels.size(); i++)
                uiBits |= static_cast<uint32_t>(value.m_Wheels[i] & 1) << (14 + i);
            for (size_t i = 0; i < value.m_Panels.size(); i++)
                uiBits |= static_cast<uint32_t>(value.m_Panels[i] & 3) << (18 + 2 * i);
            // A second byte holds the four lights, two bits each.
            return m_Writer.WriteUInt32(uiBits) && m_Writer.WriteUInt8(LightBits(value, 0));
        }
        if (ucModel == DAMAGE_BIKE)
            return m_Writer.WriteUInt8(static_cast<uint8_t>(DAMAGE_BIKE | LightBits(value, 2, 2)));
        return m_Writer.WriteUInt8(ucModel);
    }

    bool Put(const SVehicleSync& value)
    {
        const SVehicleState& state = value.m_State;
        // The one-byte field is widened to a 32-bit write; the reader keeps only its low byte.
        if (!Put(value.m_Physical) || !m_Writer.WriteUInt32(state.m_ucOpaque) ||
            !m_Writer.WriteSingle(state.m_fHealth) || !m_Writer.WriteSingle(state.m_fOpaque.data(), 3))
            return false;
        // The fourth game stops after health and the three floats.
        if (m_bIV)
            return true;
        // The pair follows only when bit 0 of the flags byte is set.
        return m_Writer.WriteUInt8(state.m_ucOpaque2) && m_Writer.WriteUInt32(state.m_uiOpaque) &&
               Put(state.m_Damage) && m_Writer.WriteUInt8(state.m_ucOpaqueFlags) &&
               ((state.m_ucOpaqueFlags & 1) == 0 || m_Writer.WriteSingle(state.m_fFlaggedPair.data(), 2));
    }

    bool Put(const STrainSync& value)
    {
        // The flags come first because the reader needs the derailed bit to know which of the two
        // forms follows.
        if (!Put(value.m_Flags))
            return false;
        if (value.m_Flags.m_bDerailed)
            return Put(value.m_Physical);
        return m_Writer.WriteSingle(value.m_Motion.m_fTrackPosition) && m_Writer.WriteSingle(value.m_Motion.m_fSpeed);
    }

    // Used for a bare SPlacement. SBlipCreate, SPickupCreate and SMarkerCreate each have an
    // exact-match overload, which wins over this base-class one.
    bool Put(const SPlacement& value) { return m_Writer.WriteVector3D(value.m_vecPosition); }

private:
    // Non-empty and at most MAX_OPAQUE_BLOCK bytes.
    static bool Fits(const std::vector<uint8_t>& block) { return !block.empty() && block.size() <= MAX_OPAQUE_BLOCK; }

    // A u16 length and the bytes; a block that is empty or too long is written as length 0.
    bool PutBlock(const std::vector<uint8_t>& block)
    {
        if (!Fits(block))
            return m_Writer.WriteUInt16(0);
        // The cast keeps every bit because Fits has already capped the size at 1024.
        return m_Writer.WriteUInt16(static_cast<uint16_t>(block.size())) &&
               m_Writer.WriteUInt8(block.data(), block.size());
    }

    // Light j at bit shift + 2j, for the first count lights.
    static uint8_t LightBits(const SVehicleDamage& value, int iShift, size_t count = 4)
    {
        // LightBits(value, 0) with lights {1,0,2,3} gives 1 | 2<<4 | 3<<6 = 225.
        uint8_t ucBits = 0;
        for (size_t j = 0; j < count; j++)
            ucBits |= static_cast<uint8_t>((value.m_Lights[j] & 3) << (iShift + 2 * j));
        return ucBits;
    }

    CBinaryWriter m_Writer;
    bool m_bIV;
};

class CReader
{
public:
    CReader(Stream* pStream, bool bIV) : m_Reader(pStream), m_bIV(bIV) {}

    bool Get(std::monostate&) { return true; }

    bool Get(SEntityCreate& value)
    {
        return m_Reader.ReadInt32(&value.m_iModelIndex) && m_Reader.ReadUInt8(&value.m_ucInterior) &&
               m_Reader.ReadUInt8(&value.m_ucRelayByte);
    }

    bool Get(SPedCreate& value) { return Get(value.m_Entity) && m_Reader.ReadInt32(&value.m_iPedType); }

    bool Get(SVehicleCreate& value)
    {
        SVehicleLook& look = value.m_Look;
        uint32_t uiFlags = 0;
        uint8_t ucLocked = 0;
        if (!Get(value.m_Entity) || !m_Reader.ReadUInt32(&uiFlags) || !m_Reader.ReadUInt8(&ucLocked))
            return false;
        // The locked status comes back as an unsigned byte, so a written -1 reads as 255.
        look.m_iLockedStatus = ucLocked;
        look.m_bStrongGrip = (uiFlags & VEHICLE_STRONG_GRIP) != 0;
        look.m_bRGBColours = (uiFlags & VEHICLE_RGB_COLOURS) != 0;
        look.m_bEngine = (uiFlags & VEHICLE_ENGINE) != 0;
        // Only the set chosen by the flag is filled; the other set keeps whatever the payload held
        // before.
        if (look.m_bRGBColours)
            return m_Reader.ReadUInt32(look.m_uiRGBColours.data(), look.m_uiRGBColours.size());
        return m_Reader.ReadUInt8(look.m_ucColours.data(), look.m_ucColours.size());
    }

    bool Get(STrainFlags& value)
    {
        uint8_t ucFlags = 0;
        if (!m_Reader.ReadUInt8(&ucFlags))
            return false;
        // Bits above 3 are ignored.
        value.m_bTrainFlag = (ucFlags & 1) != 0;
        value.m_bDerailed = (ucFlags & 2) != 0;
        value.m_bHeadlights = (ucFlags & 4) != 0;
        value.m_bTaillights = (ucFlags & 8) != 0;
        return true;
    }

    bool Get(STrainCreate& value)
    {
        return Get(value.m_Vehicle) && Get(value.m_Flags) && m_Reader.ReadUInt8(&value.m_ucTrack);
    }

    bool Get(SBlipCreate& value)
    {
        return m_Reader.ReadVector3D(&value.m_vecPosition) && m_Reader.ReadUInt8(&value.m_ucBlipFlags) &&
               m_Reader.ReadUInt8(&value.m_ucSize) && m_Reader.ReadUInt32(&value.m_uiIconOrColour);
    }

    bool Get(SPickupCreate& value)
    {
        return m_Reader.ReadVector3D(&value.m_vecPosition) && m_Reader.ReadInt32(&value.m_iPickupModel) &&
               m_Reader.ReadUInt8(&value.m_ucPickupType) && m_Reader.ReadInt32(&value.m_iValue);
    }

    bool Get(SMarkerCreate& value)
    {
        return m_Reader.ReadVector3D(&value.m_vecPosition) && m_Reader.ReadSingle(&value.m_fRadius);
    }

    bool Get(CMatrix4x4& matrix) { return m_Reader.ReadSingle(&matrix.m[0][0], 16); }

    bool Get(SEntitySync& value) { return Get(value.m_Matrix); }

    bool Get(SPhysicalSync& value)
    {
        return Get(value.m_Matrix) && m_Reader.ReadVector3D(&value.m_vecVelocity) &&
               m_Reader.ReadVector3D(&value.m_vecTurnVelocity);
    }

    bool Get(SPedSync& value)
    {
        SPedState& state = value.m_State;
        // The entering state travels as one byte and is widened after the read, so it always lands
        // in 0..255.
        uint8_t ucEntering = 0;
        if (!m_Reader.ReadInt32(&state.m_iSyncState) || !m_Reader.ReadVector3D(&value.m_vecPosition) ||
            !m_Reader.ReadVector3D(&state.m_vecSecond) || !m_Reader.ReadVector3D(&value.m_vecVelocity) ||
            !m_Reader.ReadSingle(&state.m_fCurrentHeading) || !m_Reader.ReadSingle(&state.m_fHeading) ||
            !m_Reader.ReadSingle(&state.m_fHealth) || !m_Reader.ReadUInt8(&ucEntering) ||
            !m_Reader.ReadInt32(&state.m_iVehicleId) || !m_Reader.ReadUInt8(&state.m_ucSeat) ||
            !m_Reader.ReadUInt16(&state.m_usWeapon))
            return false;
        state.m_iVehicleEnteringState = ucEntering;
        // In the fourth game, block A ends the record; the later fields and block B keep their
        // previous values.
        if (m_bIV)
            return GetBlock(state.m_BlockA);
        uint8_t ucFlag = 0;
        if (!m_Reader.ReadUInt16(&state.m_usAmmo) || !m_Reader.ReadUInt16(&state.m_usClipAmmo) ||
            !m_Reader.ReadUInt8(&state.m_ucWeaponState) || !m_Reader.ReadSingle(&state.m_fArmour) ||
            !m_Reader.ReadUInt8(&state.m_ucOpaque) || !m_Reader.ReadUInt8(&ucFlag))
            return false;
        // Block B is cleared first, so a record with flag bit 0 clear leaves it empty rather than
        // holding an older block. Only bit 0 of the flag is tested.
        state.m_BlockB.clear();
        return (ucFlag & 1) == 0 || GetBlock(state.m_BlockB);
    }

    bool Get(SPlayerSync& value)
    {
        SPlayerState& state = value.m_State;
        if (!Get(value.m_Ped))
            return false;
        if (m_bIV)
            return true;
        // The 48-byte block is read in full into the fixed array.
        return m_Reader.ReadUInt16(&state.m_usOpaque) &&
               m_Reader.ReadUInt8(state.m_OpaqueBlock.data(), state.m_OpaqueBlock.size()) &&
               m_Reader.ReadUInt32(&state.m_uiOpaque) && m_Reader.ReadBoolean(&state.m_bOpaque) &&
               m_Reader.ReadUInt16(&state.m_usOpaque2);
    }

    bool Get(SVehicleDamage& value)
    {
        uint8_t ucFirst = 0;
        if (!m_Reader.ReadUInt8(&ucFirst))
            return false;
        // The whole record is reset before decoding, so parts the layout does not carry read as
        // zero. That is everything for model 0 or 3, and the doors, wheels and panels for a bike.
        value = SVehicleDamage{};
        value.m_ucDamageModel = ucFirst & 3;
        // A bike's lights come from the same first byte; nothing more is read.
        if (value.m_ucDamageModel == DAMAGE_BIKE)
        {
            SetLights(value, ucFirst, 2, 2);
            return true;
        }
        if (value.m_ucDamageModel != DAMAGE_AUTOMOBILE)
            return true;
        // An automobile carries three more bytes of its word, then the light byte.
        uint8_t rest[3] = {};
        uint8_t ucLights = 0;
        if (!m_Reader.ReadUInt8(rest, 3) || !m_Reader.ReadUInt8(&ucLights))
            return false;
        // The byte already read becomes the low byte, where the model bits sit. Bytes 09 80 00 00
        // rebuild 0x8009, giving door 0 = 2 and wheel 1 = 1.
        uint32_t uiBits = ucFirst | rest[0] << 8 | rest[1] << 16 | static_cast<uint32_t>(rest[2]) << 24;
        for (size_t i = 0; i < value.m_Doors.size(); i++)
            value.m_Doors[i] = (uiBits >> (2 + 2 * i)) & 3;
        for (size_t i = 0; i < value.m_Wheels.size(); i++)
            value.m_Wheels[i] = (uiBits >> (14 + i)) & 1;
        for (size_t i = 0; i < value.m_Panels.size(); i++)
            value.m_Panels[i] = (uiBits >> (18 + 2 * i)) & 3;
        SetLights(value, ucLights, 0, 4);
        return true;
    }

    bool Get(SVehicleSync& value)
    {
        SVehicleState& state = value.m_State;
        uint32_t uiOpaque = 0;
        if (!Get(value.m_Physical) || !m_Reader.ReadUInt32(&uiOpaque) || !m_Reader.ReadSingle(&state.m_fHealth) ||
            !m_Reader.ReadSingle(state.m_fOpaque.data(), 3))
            return false;
        // Only the low byte of the 32-bit value is kept.
        state.m_ucOpaque = static_cast<uint8_t>(uiOpaque);
        // The fourth game's record ends here; the later fields keep their previous values.
        if (m_bIV)
            return true;
        return m_Reader.ReadUInt8(&state.m_ucOpaque2) && m_Reader.ReadUInt32(&state.m_uiOpaque) &&
               Get(state.m_Damage) && m_Reader.ReadUInt8(&state.m_ucOpaqueFlags) &&
               ((state.m_ucOpaqueFlags & 1) == 0 || m_Reader.ReadSingle(state.m_fFlaggedPair.data(), 2));
    }

    bool Get(STrainSync& value)
    {
        if (!Get(value.m_Flags))
            return false;
        // Only the form chosen by the derailed bit is read; the other part keeps its previous
        // values.
        if (value.m_Flags.m_bDerailed)
            return Get(value.m_Physical);
        return m_Reader.ReadSingle(&value.m_Motion.m_fTrackPosition) && m_Reader.ReadSingle(&value.m_Motion.m_fSpeed);
    }

    bool Get(SPlacement& value) { return m_Reader.ReadVector3D(&value.m_vecPosition); }

private:
    // A u16 length and, when it is 1..1024, the bytes; longer blocks are left unread.
    bool GetBlock(std::vector<uint8_t>& block)
    {
        uint16_t usLength = 0;
        // Cleared before the length read, so a failed read or a length of 0 or over 1024 leaves
        // the block empty.
        block.clear();
        if (!m_Reader.ReadUInt16(&usLength))
            return false;
        if (usLength == 0 || usLength > MAX_OPAQUE_BLOCK)
            return true;
        block.resize(usLength);
        return m_Reader.ReadUInt8(block.data(), block.size());
    }

    static void SetLights(SVehicleDamage& value, uint8_t ucBits, int iShift, size_t count)
    {
        // Reverses LightBits: light j comes from bits shift+2j and shift+2j+1.
        for (size_t j = 0; j < count; j++)
            value.m_Lights[j] = (ucBits >> (iShift + 2 * j)) & 3;
    }

    CBinaryReader m_Reader;
    bool m_bIV;
};

// A null stream fails before any writer is built.
template <typename Payload> bool WriteVariant(Stream* pStream, bool bIV, const Payload& payload)
{
    if (pStream == nullptr)
        return false;
    CWriter writer(pStream, bIV);
    // std::visit calls the Put overload of the active alternative. No alternative index is
    // written, so the reading side must be given a payload holding the same alternative.
    return std::visit([&writer](const auto& value) { return writer.Put(value); }, payload);
}

template <typename Payload> bool ReadVariant(Stream* pStream, bool bIV, Payload& payload)
{
    if (pStream == nullptr)
        return false;
    CReader reader(pStream, bIV);
    // Reads into whatever alternative the payload already holds.
    return std::visit([&reader](auto& value) { return reader.Get(value); }, payload);
}
} // namespace

bool CElementPayloadCodec::Write(Stream* pStream, bool bIV, const CreatePayload& payload)
{
    return WriteVariant(pStream, bIV, payload);
}

bool CElementPayloadCodec::Read(Stream* pStream, bool bIV, CreatePayload& payload)
{
    return ReadVariant(pStream, bIV, payload);
}

bool CElementPayloadCodec::Write(Stream* pStream, bool bIV, const SyncPayload& payload)
{
    return WriteVariant(pStream, bIV, payload);
}

bool CElementPayloadCodec::Read(Stream* pStream, bool bIV, SyncPayload& payload)
{
    return ReadVariant(pStream, bIV, payload);
}

CreatePayload CElementPayloadCodec::NewCreatePayload(int32_t iType)
{
    // Copies the row's default payload, which fixes the alternative a later Read fills; a type
    // without a row yields a default-constructed variant.
    const SElementClassInfo* pInfo = FindElementClass(iType);
    return pInfo != nullptr ? pInfo->m_Create : CreatePayload{};
}

SyncPayload CElementPayloadCodec::NewSyncPayload(int32_t iType)
{
    const SElementClassInfo* pInfo = FindElementClass(iType);
    return pInfo != nullptr ? pInfo->m_Sync : SyncPayload{};
}
