// The system's clocks: the only place that reads them.
#include "engine/platform/clock.h"

#include <chrono>
#include <ctime>

namespace engine {
namespace {

// Turns the system's monotonic clock into seconds since a SteadyClock was made, and its real-time
// clock into local ticks by adding the zone offset and the distance between the two epochs.
std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Ticks from 0001-01-01 to the Unix epoch, in 100 ns units.
constexpr std::int64_t kUnixEpochTicks = 621355968000000000;
constexpr std::int64_t kTicksPerSecond = 10'000'000;

// tm_gmtoff is in seconds east of UTC, daylight saving included: 19800 gives 330 minutes. A time
// that cannot be converted counts as UTC.
int offsetMinutesAt(std::time_t t) {
  std::tm local{};
  if (!::localtime_r(&t, &local)) return 0;
  return static_cast<int>(local.tm_gmtoff / 60);
}

}  // namespace

SteadyClock::SteadyClock() : originNs_(steadyNs()) {}

double SteadyClock::seconds() const {
  // Subtracting as integers first keeps the nanoseconds exact; a large clock reading turned into a
  // double could lose them.
  return static_cast<double>(steadyNs() - originNs_) * 1e-9;
}

std::int64_t SystemWallClock::nowLocalTicks() const {
  auto now = std::chrono::system_clock::now();
  std::int64_t unixTicks = std::chrono::duration_cast<
                               std::chrono::duration<std::int64_t, std::ratio<1, kTicksPerSecond>>>(
                               now.time_since_epoch())
                               .count();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::int64_t offsetTicks =
      static_cast<std::int64_t>(offsetMinutesAt(seconds)) * 60 * kTicksPerSecond;
  // At Unix time 0 in a zone 60 minutes east, this is 0 + 36,000,000,000 + kUnixEpochTicks.
  return unixTicks + offsetTicks + kUnixEpochTicks;
}

int SystemWallClock::utcOffsetMinutes() const {
  return offsetMinutesAt(std::time(nullptr));
}

}  // namespace engine
