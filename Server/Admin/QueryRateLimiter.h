#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

// Answers per source address: each address has a small bucket of answers that refills at a steady rate, so that a
// stream of forged requests cannot turn the game port into an amplifier for traffic aimed at someone else.
class CQueryRateLimiter
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr double BURST = 8.0;
    static constexpr double PER_SECOND = 4.0;
    // Addresses remembered at once; past this, idle ones are forgotten, and while all are busy new ones wait.
    static constexpr size_t MAX_ADDRESSES = 4096;

    // True when the address may be answered now (and counts the answer); safe from any thread.
    bool Allow(const std::string& strAddress, Clock::time_point now = Clock::now());

private:
    struct SBucket
    {
        double m_dTokens;
        Clock::time_point m_LastRefill;
    };

    void ForgetIdle(Clock::time_point now);

    std::mutex m_Mutex;
    std::unordered_map<std::string, SBucket> m_Buckets;
};
