// CoroutineHelpers::WaitFor: the callback runs once, right after the given wait, and never when
// the routine is stopped first.
#include "app/shell/services/coroutine_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/coro/scheduler.h"
#include "engine/scene/time.h"

namespace kavro {
namespace {

// A frame as the Runtime runs it: time, routines, end of frame. Marks record when the callback
// ran: the frame's number and "tick" (during the routines) or "end" (at the end of the frame).
class WaitForTest : public ::testing::Test {
 protected:
  void frame(double dt = 0.25) {
    ++frames;
    now += dt;
    time.beginFrame(now);
    phase = "tick";
    scheduler.tick();
    phase = "end";
    scheduler.endOfFrame();
  }
  std::function<void()> mark() {
    return [this] { calls.push_back(std::to_string(frames) + ":" + phase); };
  }

  double now = 0;
  int frames = 0;
  std::string phase = "start";
  std::vector<std::string> calls;
  engine::Time time;
  engine::Scheduler scheduler{time};
};

TEST_F(WaitForTest, RunsTheCallbackOnceAfterEachKindOfWait) {
  struct Case {
    const char* name;
    CoroutineHelpers::YieldInstruction wait;
    std::vector<std::string> expected;  // over the five frames after the start
  };
  bool flag = false;
  const std::vector<Case> cases = {
      {"end of frame", engine::EndOfFrame{}, {"1:end"}},
      {"next frame", engine::NextFrame{}, {"1:tick"}},
      // 0.25 s frames: 0.5 s of training time have passed in frame 2.
      {"seconds", engine::WaitForSeconds{0.5}, {"2:tick"}},
      {"real seconds", engine::WaitForSecondsRealtime{0.5}, {"2:tick"}},
      {"until", engine::WaitUntil{[&flag] { return flag; }}, {"3:tick"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    frames = 0;
    flag = false;
    frame();  // the first frame only sets the time origin
    frames = 0;
    scheduler.start(CoroutineHelpers::WaitFor(c.wait, mark()), this);
    for (int i = 0; i < 5; ++i) {
      if (i == 2) flag = true;  // before frame 3
      frame();
    }
    EXPECT_EQ(calls, c.expected);
    EXPECT_EQ(scheduler.runningCount(), 0u);
  }
}

TEST_F(WaitForTest, TrainingTimeWaitHoldsWhileTheTimeScaleIsZero) {
  frame();
  scheduler.start(CoroutineHelpers::WaitFor(engine::WaitForSeconds{0.5}, mark()), this);
  time.setTimeScale(0);
  for (int i = 0; i < 8; ++i) frame();
  EXPECT_TRUE(calls.empty());
  time.setTimeScale(1);
  frame();
  frame();
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(WaitForTest, NullCallbackCompletesAfterOneWait) {
  frame();
  const auto id = scheduler.start(CoroutineHelpers::WaitFor(engine::NextFrame{}, nullptr), this);
  EXPECT_TRUE(scheduler.isRunning(id));
  frame();
  EXPECT_FALSE(scheduler.isRunning(id));
  EXPECT_EQ(scheduler.runningCount(), 0u);
}

TEST_F(WaitForTest, StoppedWithItsOwnerTheCallbackNeverRuns) {
  frame();
  scheduler.start(CoroutineHelpers::WaitFor(engine::WaitForSeconds{0.5}, mark()), this);
  frame();
  scheduler.stopAll(this);
  for (int i = 0; i < 4; ++i) frame();
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace kavro
