// Date-time ticks: a signed count of 100-nanosecond intervals since 0001-01-01 00:00:00 of the
// local wall clock (proleptic Gregorian calendar). User ids, training dates and cloud timestamps
// are stored this way, so the conversions live in one place.
#pragma once

#include <cstdint>

namespace kavro::datetime {

using Ticks = std::int64_t;

inline constexpr Ticks kTicksPerSecond = 10'000'000;
inline constexpr Ticks kTicksPerMinute = 60 * kTicksPerSecond;
inline constexpr Ticks kTicksPerHour = 60 * kTicksPerMinute;
inline constexpr Ticks kTicksPerDay = 24 * kTicksPerHour;

enum Weekday : int {
  Sunday = 0,
  Monday = 1,
  Tuesday = 2,
  Wednesday = 3,
  Thursday = 4,
  Friday = 5,
  Saturday = 6
};

struct Parts {
  int year = 1;
  int month = 1;  ///< 1 … 12
  int day = 1;    ///< 1 … 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int ticksInSecond = 0;  ///< 0 … 9'999'999

  friend constexpr bool operator==(const Parts&, const Parts&) = default;
};

namespace detail {

constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days since 1970-01-01 of a civil date (the well-known era-based conversion).
constexpr std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

inline constexpr std::int64_t kEpochDays = DaysFromCivil(1, 1, 1);

}  // namespace detail

constexpr bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int DaysInMonth(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

constexpr bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && day >= 1 && day <= DaysInMonth(year, month);
}

/// Ticks of a local date and time; the caller passes a valid date (see IsValidDate).
constexpr Ticks FromParts(int year, int month, int day, int hour = 0, int minute = 0,
                          int second = 0) {
  const std::int64_t days = detail::DaysFromCivil(year, month, day) - detail::kEpochDays;
  return days * kTicksPerDay + hour * kTicksPerHour + minute * kTicksPerMinute +
         second * kTicksPerSecond;
}

constexpr Parts ToParts(Ticks ticks) {
  const std::int64_t days = detail::FloorDiv(ticks, kTicksPerDay);
  Ticks inDay = ticks - days * kTicksPerDay;

  // Inverse of DaysFromCivil.
  const std::int64_t z = days + detail::kEpochDays + 719468;
  const std::int64_t era = detail::FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);

  Parts p;
  p.year = static_cast<int>(y);
  p.month = m;
  p.day = d;
  p.hour = static_cast<int>(inDay / kTicksPerHour);
  inDay %= kTicksPerHour;
  p.minute = static_cast<int>(inDay / kTicksPerMinute);
  inDay %= kTicksPerMinute;
  p.second = static_cast<int>(inDay / kTicksPerSecond);
  p.ticksInSecond = static_cast<int>(inDay % kTicksPerSecond);
  return p;
}

/// Sunday = 0 … Saturday = 6. 0001-01-01 was a Monday.
constexpr int DayOfWeek(Ticks ticks) {
  const std::int64_t days = detail::FloorDiv(ticks, kTicksPerDay);
  return static_cast<int>(((days + 1) % 7 + 7) % 7);
}

/// 00:00:00 of the same day.
constexpr Ticks Midnight(Ticks ticks) {
  return detail::FloorDiv(ticks, kTicksPerDay) * kTicksPerDay;
}

constexpr Ticks AddDays(Ticks ticks, std::int64_t days) {
  return ticks + days * kTicksPerDay;
}

}  // namespace kavro::datetime
