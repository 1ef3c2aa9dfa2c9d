/*
 * Adds game-client features to the scripting API. These are the client properties "cameraInterior"
 * and "trainers", and a fadeCamera function in both the "gta" and root namespaces. The property
 * natives first narrow the machine to ZAZURodero and fail with an error for any other machine.
 * Setters update the stored value and then send a game packet to that one client through
 * SendToClient.
 */
#include "ScriptAPI/GameClientScriptAPI.h"

#include "Engine/ArgumentType.h"
#include "Engine/BinaryWriter.h"
#include "Engine/ReflectedNamespace.h"
#include "Game/GTAServerManager.h"
#include "Game/GamePacketId.h"
#include "Game/ZAZURodero.h"
#include "Multiplayer/NetObjectScriptAPI.h"
#include "Network/Packet.h"

using namespace Orvane3D;

namespace
{
// The fade lasts this long when fadeCamera is given no duration.
constexpr float FADE_DEFAULT_SECONDS = 1.0f;

// Sends a game packet with the values in order to the one client.
template <typename... Values> void SendToClient(CNetMachine* pClient, uint32_t uiPacketId, Values... values)
{
    // Each value's type sets its width: a float is written as a single, a uint32_t as four bytes,
    // and any other type as one byte. Callers must therefore cast a value to its intended width
    // before passing it.
    Strong<Packet> pPacket = Strong<Packet>::Adopt(new Packet(uiPacketId));
    CBinaryWriter writer(pPacket);
    auto write = [&writer](auto value)
    {
        if constexpr (std::is_same_v<decltype(value), float>)
            writer.WriteSingle(value);
        else if constexpr (std::is_same_v<decltype(value), uint32_t>)
            writer.WriteUInt32(value);
        else
            writer.WriteUInt8(value);
    };
    (write(values), ...);
    pClient->SendPacket(pPacket);
}

// Wraps an action so that it receives 'this' as a CNetMachine.
template <CNetObjectScriptAPI::Action<CNetMachine> Act>
constexpr NativeFunction GameClientNative = CNetObjectScriptAPI::Native<CNetMachine, Act>;

// 'this' as a game client; the console and other machines have none of the game's client state.
ZAZURodero* AsGameClient(CNativeState* pState, CNetMachine* pMachine)
{
    // The error is reported here, so callers only need to return false on null.
    auto* pClient = dynamic_cast<ZAZURodero*>(pMachine);
    if (pClient == nullptr)
        pState->Error("Not a game client");
    return pClient;
}

bool GetCameraInterior(CNativeState* pState, CNetMachine* pMachine, CNetObjectMgr*)
{
    ZAZURodero* pClient = AsGameClient(pState, pMachine);
    if (pClient == nullptr)
        return false;
    pState->ReturnInteger(pClient->m_ucCameraInterior);
    return true;
}

bool SetCameraInterior(CNativeState* pState, CNetMachine* pMachine, CNetObjectMgr*)
{
    ZAZURodero* pClient = AsGameClient(pState, pMachine);
    uint8_t ucInterior = 0;
    if (pClient == nullptr || !pState->CheckNumber(0, ucInterior))
        return false;
    // The value is stored before the packet is sent, so a getter called later returns it even
    // before the client reacts. Every call sends, even when the value has not changed.
    pClient->m_ucCameraInterior = ucInterior;
    SendToClient(pClient, PACKET_CAMERA_INTERIOR, ucInterior);
    return true;
}

bool GetTrainers(CNativeState* pState, CNetMachine* pMachine, CNetObjectMgr*)
{
    ZAZURodero* pClient = AsGameClient(pState, pMachine);
    if (pClient == nullptr)
        return false;
    pState->ReturnBoolean(pClient->m_bTrainers);
    return true;
}

bool SetTrainers(CNativeState* pState, CNetMachine* pMachine, CNetObjectMgr*)
{
    ZAZURodero* pClient = AsGameClient(pState, pMachine);
    bool bTrainers = false;
    if (pClient == nullptr || !pState->CheckBoolean(0, bTrainers))
        return false;
    // Setting the same value again sends no packet.
    if (bTrainers == pClient->m_bTrainers)
        return true;
    pClient->m_bTrainers = bTrainers;
    SendToClient(pClient, PACKET_TRAINERS, static_cast<uint8_t>(bTrainers));
    return true;
}

bool FunctionFadeCamera(CNativeState* pState, int argc, void* pUser)
{
    CNetMachine* pClient = nullptr;
    bool bFadeIn = false;
    float fDuration = FADE_DEFAULT_SECONDS;
    uint32_t uiColour = 0;
    // The duration and colour are read only when passed; otherwise they are 1.0 and 0.
    if (!CNetObjectScriptAPI::CheckClient(pState, static_cast<CNetObjectMgr*>(pUser), 0, false, &pClient) ||
        !pState->CheckBoolean(1, bFadeIn) || (argc > 2 && !pState->CheckNumber(2, fDuration)) ||
        (argc > 3 && !pState->CheckNumber(3, uiColour)))
        return false;
    // The payload is one byte for fade-in, then the duration and the 32-bit colour.
    SendToClient(pClient, PACKET_FADE_CAMERA, static_cast<uint8_t>(bFadeIn), fDuration, uiColour);
    return true;
}
} // namespace

void CGameClientScriptAPI::Register(CGTAServerManager* pMgr, ReflectedNamespace* pGlobal, ReflectedNamespace* pGame)
{
    // The properties are added to the engine's shared client class, so every machine carries them.
    // AsGameClient rejects machines that are not game clients.
    ReflectedClass* pClient = pMgr->GetClientClass();
    pClient->AddProperty(pMgr, "cameraInterior", ARGUMENT_INTEGER, GameClientNative<GetCameraInterior>,
                         GameClientNative<SetCameraInterior>);
    pClient->AddProperty(pMgr, "trainers", ARGUMENT_BOOLEAN, GameClientNative<GetTrainers>,
                         GameClientNative<SetTrainers>);
    pGame->RegisterFunction("fadeCamera", "xb|fi", FunctionFadeCamera, pMgr);
    // The root name is kept for older scripts.
    pGlobal->RegisterFunction("fadeCamera", "xb|fi", FunctionFadeCamera, pMgr, true);
}
