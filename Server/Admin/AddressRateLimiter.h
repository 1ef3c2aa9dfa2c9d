#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

// Events per source address: each address has a small bucket that refills at a steady rate, and all addresses
// together may have a bucket of their own, since one host can forge any number of source addresses. The query
// answers use it so that forged requests cannot turn the game port into an amplifier for traffic aimed at someone
// else; the handshake uses it to log refusals once per address in a while.
class CAddressRateLimiter
{
public:
    using Clock = std::chrono::steady_clock;

    struct SRates
    {
        double m_dBurst;
        double m_dPerSecond;
        // 0: no bound on all addresses together.
        double m_dTotalBurst = 0.0;
        double m_dTotalPerSecond = 0.0;
    };
    // Addresses remembered at once; a new one takes the place of the one heard from least recently, so that a
    // crowd of sources cannot keep a newcomer out.
    static constexpr size_t MAX_ADDRESSES = 4096;

    explicit CAddressRateLimiter(const SRates& rates) : m_Rates(rates), m_Total{rates.m_dTotalBurst, {}} {}

    // True when the address may have one more event now (and counts it); safe from any thread.
    bool Allow(const std::string& strAddress, Clock::time_point now = Clock::now());
    size_t GetAddressCount();

private:
    struct SBucket
    {
        double m_dTokens;
        Clock::time_point m_LastRefill;
    };
    // Most recently heard first.
    using Recency = std::list<std::string>;
    struct SEntry
    {
        SBucket m_Bucket;
        Recency::iterator m_Position;
    };

    // Refills the bucket for the time since its last refill and takes one event from it if it has one.
    static bool Take(SBucket& bucket, double dBurst, double dPerSecond, Clock::time_point now);
    SBucket& BucketOf(const std::string& strAddress, Clock::time_point now);

    const SRates m_Rates;
    std::mutex m_Mutex;
    std::unordered_map<std::string, SEntry> m_Entries;
    Recency m_Recency;
    SBucket m_Total;
};
