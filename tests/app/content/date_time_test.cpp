// Date-time ticks: conversion to and from calendar dates, day of week and midnight.
#include "app/content/date_time.h"

#include <gtest/gtest.h>

namespace kavro::datetime {
namespace {

// Checks the conversions between calendar dates and ticks against fixed counts, then by round
// trips, and then the day and week helpers built on them. Ticks are plain integers of 100 ns, so
// tests can add to them directly.
TEST(DateTimeTicks, MatchTheCountFromYearOne) {
  // Reference counts of 100 ns intervals since 0001-01-01 00:00:00.
  EXPECT_EQ(FromParts(1, 1, 1), 0);
  EXPECT_EQ(FromParts(1970, 1, 1), 621355968000000000);
  EXPECT_EQ(FromParts(2000, 1, 1), 630822816000000000);
  // 1:02:03 is 3723 seconds, and at 10,000,000 ticks each that makes 37,230,000,000.
  EXPECT_EQ(FromParts(2000, 1, 1, 1, 2, 3), 630822816000000000 + 37230000000);
}

TEST(DateTimeTicks, RoundTripThroughCalendarParts) {
  // Dates at the edges: the first day, leap days, year ends, and the day after the 29 February
  // that 1900 lacked.
  const Parts cases[] = {
      {1, 1, 1, 0, 0, 0, 0},    {2024, 2, 29, 12, 30, 45, 0}, {2023, 12, 31, 23, 59, 59, 0},
      {1900, 3, 1, 0, 0, 0, 0}, {2000, 2, 29, 6, 0, 0, 0},    {9999, 12, 31, 23, 59, 59, 0},
  };
  for (const Parts& p : cases) {
    const Ticks t = FromParts(p.year, p.month, p.day, p.hour, p.minute, p.second);
    EXPECT_EQ(ToParts(t), p) << p.year << "-" << p.month << "-" << p.day;
  }
  // Ticks below a whole second are kept as a remainder.
  EXPECT_EQ(ToParts(FromParts(2024, 5, 15) + 1234567).ticksInSecond, 1234567);
}

TEST(DateTimeTicks, DayOfWeekCountsFromSundayAndMidnightDropsTheTime) {
  const std::pair<Ticks, int> days[] = {
      {FromParts(1, 1, 1), Monday},
      {FromParts(2000, 1, 1), Saturday},
      {FromParts(2024, 5, 15, 23, 59), Wednesday},
      {FromParts(2024, 5, 19), Sunday},
      {FromParts(2024, 3, 1), Friday},
  };
  for (const auto& [ticks, expected] : days) EXPECT_EQ(DayOfWeek(ticks), expected) << ticks;

  EXPECT_EQ(Midnight(FromParts(2024, 5, 15, 13, 45, 10) + 99), FromParts(2024, 5, 15));
  EXPECT_EQ(AddDays(FromParts(2024, 2, 28), 1), FromParts(2024, 2, 29));
  EXPECT_EQ(AddDays(FromParts(2024, 3, 1), -1), FromParts(2024, 2, 29));
}

TEST(DateTimeDates, ValidityFollowsMonthLengthsAndLeapYears) {
  EXPECT_TRUE(IsValidDate(2024, 2, 29));
  EXPECT_FALSE(IsValidDate(2023, 2, 29));
  // Century years are leap years only when divisible by 400.
  EXPECT_FALSE(IsValidDate(1900, 2, 29));
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  EXPECT_FALSE(IsValidDate(2024, 4, 31));
  EXPECT_FALSE(IsValidDate(2024, 13, 1));
  EXPECT_FALSE(IsValidDate(0, 1, 1));
}

}  // namespace
}  // namespace kavro::datetime
