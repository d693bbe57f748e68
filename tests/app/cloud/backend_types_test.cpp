// The service's time format as ticks, and the error report text panels and logs show.
#include "app/cloud/backend_types.h"

#include <gtest/gtest.h>

namespace kavro {
namespace {

// Ticks are units of 100 ns counted from the start of year 1, so a second adds 10'000'000.
TEST(ParseIsoTicks, Cases) {
  constexpr std::int64_t kUnixEpoch = 621355968000000000;
  struct Case {
    const char* text;
    std::optional<std::int64_t> ticks;
  };
  // Fractions are filled up or cut to seven digits, never rounded: ".1" gives 1'000'000 and
  // ".12345678" gives 1'234'567, not 1'234'568. Impossible dates, a point without digits, numeric
  // offsets and a date alone yield no value.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", kUnixEpoch},
      {"0001-01-01T00:00:00Z", 0},
      {"2017-12-05T17:36:05Z", kUnixEpoch + 1512495365LL * 10'000'000},
      {"2017-12-05T17:36:05.1Z", kUnixEpoch + 1512495365LL * 10'000'000 + 1'000'000},
      {"2017-12-05T17:36:05.123456Z", kUnixEpoch + 1512495365LL * 10'000'000 + 1'234'560},
      {"2017-12-05T17:36:05.12345678Z", kUnixEpoch + 1512495365LL * 10'000'000 + 1'234'567},
      {"2024-02-29T00:00:00Z", kUnixEpoch + 1709164800LL * 10'000'000},
      {"2017-12-05T17:36:05", kUnixEpoch + 1512495365LL * 10'000'000},  // no zone: UTC
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2017-13-05T17:36:05Z", std::nullopt},
      {"2017-12-05T17:36:05.Z", std::nullopt},
      {"2017-12-05T17:36:05+02:00", std::nullopt},
      {"2017-12-05", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseIsoTicks(c.text), c.ticks) << c.text;
}

// Without details or a request id the report is the bare message. Otherwise each field gets its
// own line, in the order given: Password stays before Email, which sorting would reverse.
TEST(PlayFabError, ReportListsDetailsAndTheRequest) {
  PlayFabError e;
  e.ErrorMessage = "Invalid input parameters";
  EXPECT_EQ(e.GenerateErrorReport(), "Invalid input parameters");
  e.ErrorDetails = {{"Password", {"too short", "too simple"}}, {"Email", {"missing"}}};
  e.RequestId = "abc";
  // The space before RequestId is part of the expected format.
  EXPECT_EQ(e.GenerateErrorReport(),
            "Invalid input parameters\nPassword: too short, too simple\nEmail: missing\n "
            "RequestId: abc\n");
}

}  // namespace
}  // namespace kavro
