// Time: deltas, scaled and real time from successive clock readings.
#include "engine/scene/time.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(Time, FramesAdvanceScaledAndRealTimeFromTheClock) {
  struct Step {
    double clock;
    double scale;
    double delta, unscaled, time, real;
  };
  constexpr double kMax = 1.0 / 3.0;
  const Step steps[] = {
      {10.0, 1, 0, 0, 0, 0},                        // the first frame only sets the origin
      {10.25, 1, 0.25, 0.25, 0.25, 0.25},           //
      {11.25, 1, kMax, 1.0, 0.25 + kMax, 1.25},     // a stall counts only up to the maximum
      {11.5, 0.5, 0.125, 0.25, 0.375 + kMax, 1.5},  //
      {12.0, 0, 0, 0.5, 0.375 + kMax, 2.0},         // paused: real time goes on
      {11.0, 1, 0, 0, 0.375 + kMax, 2.0},           // a clock stepping back moves nothing
  };
  Time t;
  std::int64_t frame = 0;
  for (const auto& s : steps) {
    t.setTimeScale(s.scale);
    t.beginFrame(s.clock);
    SCOPED_TRACE(::testing::Message() << "clock " << s.clock);
    EXPECT_EQ(t.frameCount(), ++frame);
    EXPECT_DOUBLE_EQ(t.deltaTime(), s.delta);
    EXPECT_DOUBLE_EQ(t.unscaledDeltaTime(), s.unscaled);
    EXPECT_DOUBLE_EQ(t.time(), s.time);
    EXPECT_DOUBLE_EQ(t.realTime(), s.real);
  }
}

TEST(Time, NegativeTimeScaleMeansPaused) {
  Time t;
  t.setTimeScale(-2);
  EXPECT_EQ(t.timeScale(), 0);
}

}  // namespace
}  // namespace engine
