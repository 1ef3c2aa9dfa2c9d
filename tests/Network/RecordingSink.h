/*
 * Helpers for the network tests. CRecordingSink implements INetServerEvents and appends each
 * callback's peer and data to public vectors, which tests read after pumping. Datagrams go to a
 * private list behind a mutex and are read back through GetDatagramCount and GetDatagram.
 * WaitUntil drives one or more CENetSystem instances until a test's condition holds, and
 * PacketBytes copies a packet's contents so they can be compared.
 */
#pragma once

#include "Network/ENetSystem.h"
#include "Network/NetServerEvents.h"
#include "Network/NetSocket.h"
#include "Network/Packet.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

namespace NetTest
{
using namespace Orvane3D;

// Records every transport event; datagrams may arrive on the network thread, so they are kept under a lock.
class CRecordingSink : public INetServerEvents
{
public:
    struct SDisconnect
    {
        void* m_pPeer;
        unsigned int m_uiReason;
    };
    struct SReceived
    {
        void* m_pPeer;
        std::vector<uint8_t> m_Bytes;
    };

    void PacketEvent(void* pPeer, const void* pData, size_t length) override
    {
        const auto* pBytes = static_cast<const uint8_t*>(pData);
        // Copies the payload into the record, so the record does not depend on pData after the
        // call returns.
        m_Packets.push_back({pPeer, std::vector<uint8_t>(pBytes, pBytes + length)});
    }
    void OnConnect(void* pPeer) override { m_Connects.push_back(pPeer); }
    void OnDisconnect(void* pPeer, unsigned int uiReason) override { m_Disconnects.push_back({pPeer, uiReason}); }
    void OnSendBudgetExceeded(void* pPeer, size_t queuedBytes, size_t budget) override
    {
        m_OverBudget.push_back({pPeer, queuedBytes});
    }
    bool ReceiveDatagram(INetSocket* pSocket) override
    {
        size_t length = 0;
        const auto* pBytes = static_cast<const uint8_t*>(pSocket->GetData(length));
        std::lock_guard<std::mutex> lock(m_DatagramLock);
        m_Datagrams.emplace_back(pBytes, pBytes + length);
        // Without a reply packet, the flag chosen by the test is returned. With one, the reply is
        // sent back on the same socket and true is returned, whatever the flag says.
        if (m_pReply == nullptr)
            return m_bConsumeDatagrams;
        pSocket->Send(m_pReply);
        return true;
    }
    size_t GetDatagramCount()
    {
        std::lock_guard<std::mutex> lock(m_DatagramLock);
        return m_Datagrams.size();
    }
    std::vector<uint8_t> GetDatagram(size_t index)
    {
        std::lock_guard<std::mutex> lock(m_DatagramLock);
        // Returns a copy taken under the lock; at() throws for an index past the recorded count.
        return m_Datagrams.at(index);
    }

    std::vector<void*> m_Connects;
    std::vector<SDisconnect> m_Disconnects;
    struct SOverBudget
    {
        void* m_pPeer;
        size_t m_QueuedBytes;
    };
    std::vector<SOverBudget> m_OverBudget;
    std::vector<SReceived> m_Packets;
    Packet* m_pReply = nullptr;
    bool m_bConsumeDatagrams = true;

private:
    std::mutex m_DatagramLock;
    std::vector<std::vector<uint8_t>> m_Datagrams;
};

// Pumps the given systems until the condition holds or the deadline passes.
inline bool WaitUntil(const std::function<bool()>& condition, std::initializer_list<CENetSystem*> systems,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Each pass updates every system, then checks the condition, then sleeps 1 ms. A zero timeout
    // returns false without updating or checking anything.
    while (std::chrono::steady_clock::now() < deadline)
    {
        for (CENetSystem* pSystem : systems)
            pSystem->Update();
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

inline std::vector<uint8_t> PacketBytes(Packet& packet)
{
    return std::vector<uint8_t>(packet.GetBytes(), packet.GetBytes() + packet.GetSize());
}
} // namespace NetTest
