#pragma once

#include <cstdint>

// The game's time of day: day, hour, minute and the elapsed part of the minute in thousandths. Real time advances it
// at a pace of m_dMinuteDuration real seconds per game minute. Setters take any value and carry over (floor
// semantics, so negative values count back into the previous hour or day).
class CGameClock
{
public:
    // Advances by real milliseconds.
    void Advance(uint64_t ullMilliseconds);

    void SetHour(int64_t iHour);
    void SetMinute(int64_t iMinute);
    // False (nothing changed) for a value that is not finite.
    bool SetSecond(double dSecond);
    void SetDay(int32_t iDay) { m_iDay = iDay; }
    // False (nothing changed) unless the duration is finite and positive.
    bool SetMinuteDuration(double dSeconds);

    // The seconds a script sees: the minute's elapsed thousandths, whole, as seconds.
    double GetSecond() const;
    // The fraction as sent to clients, 0..999.
    uint16_t GetFractionWhole() const;
    // The duration as sent to clients, in whole milliseconds.
    uint32_t GetMinuteDurationMs() const;

    int32_t m_iDay = 0;
    uint8_t m_ucHour = 0;
    uint8_t m_ucMinute = 0;
    double m_dMinuteFraction = 0.0;
    double m_dMinuteDuration = 1.0;

private:
    // Adds whole minutes (any sign) with carries into hour and day.
    void AddMinutes(int64_t iMinutes);
};
