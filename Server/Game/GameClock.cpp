/*
 * Keeps the game's time of day and moves it either by real milliseconds or by script setters.
 * Every change of minute goes through AddMinutes, which uses floor division so minutes carry into
 * hours and hours into days in both directions. Advance and SetSecond keep the part of a minute as
 * thousandths in m_dMinuteFraction and pass only whole minutes on. The getters turn that fraction
 * and the minute duration into the values scripts and clients read.
 */
#include "Game/GameClock.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int64_t FRACTION_PER_MINUTE = 1000;

int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    // C++ division truncates toward zero, so the quotient is lowered by one when there is a
    // remainder and the signs differ: FloorDiv(-1, 60) gives 0 - 1 = -1 rather than 0.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t FloorMod(int64_t a, int64_t b)
{
    // The result takes the sign of b, so FloorMod(-1, 60) is -1 - (-1 * 60) = 59.
    return a - FloorDiv(a, b) * b;
}

// Days stay a 32-bit count: a carry that would leave that range stops at its end.
int32_t AddDays(int32_t iDay, int64_t iDays)
{
    int64_t iSum = static_cast<int64_t>(iDay) + iDays;
    if (iSum > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (iSum < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(iSum);
}

// The largest magnitude of a whole number of thousandths or minutes taken from a script value.
constexpr double MAX_WHOLE = 1e15;
} // namespace

void CGameClock::Advance(uint64_t ullMilliseconds)
{
    // Thousandths of a minute: elapsed seconds / seconds per minute * 1000, i.e. milliseconds / seconds per minute.
    double dAdvanced = m_dMinuteFraction + static_cast<double>(ullMilliseconds) / m_dMinuteDuration;
    // With a fraction of 900 and 200 ms at 1 s per minute, dAdvanced is 1100, so one whole minute
    // carries and 100 thousandths remain.
    double dWhole = std::floor(dAdvanced / FRACTION_PER_MINUTE);
    m_dMinuteFraction = dAdvanced - dWhole * FRACTION_PER_MINUTE;
    // Floating-point rounding can leave the remainder at 1000 or just below zero; such a value
    // resets to zero so the fraction stays in [0, 1000).
    if (m_dMinuteFraction >= FRACTION_PER_MINUTE || m_dMinuteFraction < 0.0)
        m_dMinuteFraction = 0.0;
    // Capping at MAX_WHOLE keeps the double-to-int64 conversion in range.
    AddMinutes(static_cast<int64_t>(std::fmin(dWhole, MAX_WHOLE)));
}

void CGameClock::AddMinutes(int64_t iMinutes)
{
    // Worked example: at 23:50, AddMinutes(-70) gives iTotal 50 + 50 = 100, iHours -2 + 1 = -1,
    // and minute 40. Then iHourTotal is 23 + 23 = 46, the day moves by -1 + 1 = 0, and the hour is
    // 22.
    int64_t iTotal = m_ucMinute + FloorMod(iMinutes, 60);
    int64_t iHours = FloorDiv(iMinutes, 60) + FloorDiv(iTotal, 60);
    m_ucMinute = static_cast<uint8_t>(FloorMod(iTotal, 60));
    int64_t iHourTotal = m_ucHour + FloorMod(iHours, 24);
    m_iDay = AddDays(m_iDay, FloorDiv(iHours, 24) + FloorDiv(iHourTotal, 24));
    m_ucHour = static_cast<uint8_t>(FloorMod(iHourTotal, 24));
}

void CGameClock::SetHour(int64_t iHour)
{
    m_iDay = AddDays(m_iDay, FloorDiv(iHour, 24));
    m_ucHour = static_cast<uint8_t>(FloorMod(iHour, 24));
}

void CGameClock::SetMinute(int64_t iMinute)
{
    // Zeroing first makes the value absolute within the hour; anything beyond 0..59 then carries
    // into the hour and day.
    m_ucMinute = 0;
    AddMinutes(iMinute);
}

bool CGameClock::SetSecond(double dSecond)
{
    if (!std::isfinite(dSecond))
        return false;
    // 30.5 s becomes 508.33 and truncates to 508 thousandths. -1 s becomes -16 thousandths, which
    // splits below into fraction 984 and minus one minute. Minutes carry onto the current minute,
    // which is not reset here.
    double dThousandths = std::trunc(std::fmax(-MAX_WHOLE, std::fmin(MAX_WHOLE, dSecond / 60.0 * 1000.0)));
    auto iThousandths = static_cast<int64_t>(dThousandths);
    m_dMinuteFraction = static_cast<double>(FloorMod(iThousandths, FRACTION_PER_MINUTE));
    AddMinutes(FloorDiv(iThousandths, FRACTION_PER_MINUTE));
    return true;
}

bool CGameClock::SetMinuteDuration(double dSeconds)
{
    if (!std::isfinite(dSeconds) || dSeconds <= 0.0)
        return false;
    m_dMinuteDuration = dSeconds;
    return true;
}

double CGameClock::GetSecond() const
{
    // 508 thousandths read back as 30.48 seconds; the part of a thousandth is dropped.
    return std::trunc(m_dMinuteFraction) / 1000.0 * 60.0;
}

uint16_t CGameClock::GetFractionWhole() const
{
    // The clamp keeps the value at 999 or less even if the fraction is exactly 1000.
    return static_cast<uint16_t>(std::fmin(std::trunc(m_dMinuteFraction), FRACTION_PER_MINUTE - 1));
}

uint32_t CGameClock::GetMinuteDurationMs() const
{
    // 1.0 s per minute gives 1000; larger durations stop at the uint32 maximum.
    return static_cast<uint32_t>(std::fmin(m_dMinuteDuration * 1000.0, std::numeric_limits<uint32_t>::max()));
}
