// Clocks: the steady clock counts from construction, the wall clock's local ticks agree with
// the C library's time and the time zone's offset.
#include "engine/platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace engine {
namespace {

// One tick is therefore 100 nanoseconds.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kUnixEpochTicks = 621355968000000000;  // 1970-01-01 in ticks

// Sets TZ for one scope.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    // Copied into a string first, because setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // Empty means TZ was not set at all, which the destructor restores by unsetting it.
  std::optional<std::string> old_;
};

TEST(SteadyClock, StartsNearZeroAndNeverGoesBack) {
  SteadyClock clock;
  double previous = clock.seconds();
  EXPECT_GE(previous, 0.0);
  EXPECT_LT(previous, 60.0);
  for (int i = 0; i < 1000; ++i) {
    double now = clock.seconds();
    EXPECT_GE(now, previous);
    previous = now;
  }
}

TEST(SystemWallClock, LocalTicksFollowTheTimeZone) {
  struct Case {
    const char* tz;
    int offsetMinutes;
  };
  // POSIX zone strings count west as positive, so the sign flips: IST-5:30 is 330 minutes ahead of
  // UTC and BRT+3 is 180 behind.
  const Case cases[] = {{"UTC0", 0}, {"IST-5:30", 330}, {"BRT+3", -180}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    ScopedTimeZone zone(c.tz);
    SystemWallClock clock;
    EXPECT_EQ(clock.utcOffsetMinutes(), c.offsetMinutes);
    std::int64_t before = std::time(nullptr);
    std::int64_t ticks = clock.nowLocalTicks();
    std::int64_t after = std::time(nullptr);
    // Undoes the local shift: for IST, 330 * 60 = 19800 seconds come off. The result must lie
    // between the two std::time readings, which are whole seconds like the truncated division.
    std::int64_t unixSeconds =
        (ticks - kUnixEpochTicks) / kTicksPerSecond - std::int64_t{c.offsetMinutes} * 60;
    EXPECT_GE(unixSeconds, before);
    EXPECT_LE(unixSeconds, after);
  }
}

}  // namespace
}  // namespace engine
