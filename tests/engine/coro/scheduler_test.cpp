// Routines and delayed calls: order of resumption frame by frame, waits in scaled and real
// time, child tasks, stopping from anywhere, failures.
#include "engine/coro/scheduler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/scene/time.h"

namespace engine {
namespace {

using Log = std::vector<std::string>;

// Logs when the coroutine frame that holds it is destroyed.
struct Probe {
  Log* log;
  std::string name;
  Probe(Log* l, std::string n) : log(l), name(std::move(n)) {}
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  ~Probe() { log->push_back(name + "~"); }
};

// A frame as the Runtime runs it, without scenes: time, routines, end of frame.
class SchedulerTest : public ::testing::Test {
 protected:
  void frame(double dt = 0.25) {
    now += dt;
    time.beginFrame(now);
    scheduler.tick();
    scheduler.endOfFrame();
  }
  // The events of the next frame.
  Log step(double dt = 0.25) {
    log.clear();
    frame(dt);
    return log;
  }
  Log take() { return std::exchange(log, {}); }

  Log log;
  double now = 0;
  Time time;
  Scheduler scheduler{time};
};

Task Steps(Log& log) {
  log.push_back("a0");
  co_await NextFrame{};
  log.push_back("a1");
  co_await WaitForSeconds{0.5};
  log.push_back("a2");
  co_await EndOfFrame{};
  log.push_back("a3");
}

Task Other(Log& log) {
  log.push_back("b0");
  co_await WaitForSeconds{0.25};
  log.push_back("b1");
  co_await NextFrame{};
  log.push_back("b2");
}

TEST_F(SchedulerTest, ResumesRoutinesInStartOrderFrameByFrame) {
  const auto a = scheduler.start(Steps(log));
  const auto b = scheduler.start(Other(log));
  EXPECT_EQ(take(), (Log{"a0", "b0"}));  // both ran at once up to their first wait
  // Frame 1 only sets the time origin (time 0); frames of 0.25 s follow.
  const std::vector<Log> frames = {
      {"a1"},              // t=0: NextFrame is over, 0.25 s are not
      {"b1"},              // t=0.25
      {"a2", "b2", "a3"},  // t=0.5: tick in start order, then the end of the frame
      {},
  };
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(step(), frames[i]) << "frame " << i + 1;
  EXPECT_FALSE(scheduler.isRunning(a));
  EXPECT_FALSE(scheduler.isRunning(b));
  EXPECT_EQ(scheduler.runningCount(), 0u);
}

Task Finishes(Log& log) {
  log.push_back("ran");
  co_return;
}

TEST_F(SchedulerTest, RoutineThatNeverWaitsEndsInStart) {
  EXPECT_EQ(scheduler.start(Finishes(log)), 0u);
  EXPECT_EQ(log, Log{"ran"});
  EXPECT_EQ(scheduler.runningCount(), 0u);
  EXPECT_EQ(scheduler.start(Task{}), 0u);
}

Task Counter(Log& log, std::string name, int waits) {
  for (int i = 0; i < waits; ++i) {
    log.push_back(name + std::to_string(i));
    co_await NextFrame{};
  }
}

Task Spawner(Log& log, Scheduler& s) {
  co_await NextFrame{};
  log.push_back("spawn");
  s.start(Counter(log, "c", 3));
  co_await WaitForSeconds{0};
  log.push_back("after zero wait");
}

TEST_F(SchedulerTest, WaitsBegunInAFrameEndInALaterOne) {
  scheduler.start(Spawner(log, scheduler));
  // The child runs at once to its first wait, and neither it nor the zero wait resumes again in
  // the frame in which they began waiting.
  EXPECT_EQ(step(), (Log{"spawn", "c0"}));
  EXPECT_EQ(step(), (Log{"after zero wait", "c1"}));
  EXPECT_EQ(step(), (Log{"c2"}));
}

Task Waiter(Log& log, std::string name, double seconds, bool realtime) {
  if (realtime)
    co_await WaitForSecondsRealtime{seconds};
  else
    co_await WaitForSeconds{seconds};
  log.push_back(name);
}

TEST_F(SchedulerTest, ScaledWaitsHoldAtTimeScaleZeroAndRealTimeWaitsDoNot) {
  frame();  // origin
  scheduler.start(Waiter(log, "scaled", 1.0, false));
  scheduler.start(Waiter(log, "real", 1.0, true));
  time.setTimeScale(0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(step(), Log{}) << "frame " << i;
  EXPECT_EQ(step(), Log{"real"});  // 1 s of real time has passed
  for (int i = 0; i < 8; ++i) EXPECT_EQ(step(), Log{}) << "paused frame " << i;
  time.setTimeScale(1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(step(), Log{}) << "running frame " << i;
  EXPECT_EQ(step(), Log{"scaled"});  // 1 s of scaled time, counted only while running
}

TEST_F(SchedulerTest, WaitUntilIsCheckedOncePerFrameFromTheNextFrameOn) {
  int checks = 0;
  bool open = false;
  auto gate = [&]() -> Task {
    co_await WaitUntil{[&] {
      ++checks;
      return open;
    }};
    log.push_back("through");
  };
  auto task = gate();  // the lambda lives on here, so its captures stay valid
  scheduler.start(std::move(task));
  EXPECT_EQ(checks, 0);
  EXPECT_EQ(step(), Log{});
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(step(), Log{});
  EXPECT_EQ(checks, 2);
  open = true;
  EXPECT_EQ(step(), Log{"through"});
  EXPECT_EQ(checks, 3);
  step();
  EXPECT_EQ(checks, 3);
}

Task Grandchild(Log& log) {
  Probe p(&log, "grandchild");
  log.push_back("g0");
  co_await NextFrame{};
  log.push_back("g1");
}

Task Child(Log& log) {
  Probe p(&log, "child");
  log.push_back("c0");
  co_await Grandchild(log);
  log.push_back("c1");
  co_await NextFrame{};
  log.push_back("c2");
}

Task Parent(Log& log) {
  Probe p(&log, "parent");
  log.push_back("p0");
  co_await Child(log);
  log.push_back("p1");
  co_await Finishes(log);  // a child that never waits continues the parent at once
  log.push_back("p2");
}

TEST_F(SchedulerTest, AwaitedTasksRunAsChildrenAndHandBackWhenTheyEnd) {
  scheduler.start(Parent(log));
  EXPECT_EQ(take(), (Log{"p0", "c0", "g0"}));
  EXPECT_EQ(step(), (Log{"g1", "grandchild~", "c1"}));
  EXPECT_EQ(step(), (Log{"c2", "child~", "p1", "ran", "p2", "parent~"}));
  EXPECT_EQ(scheduler.runningCount(), 0u);
}

TEST_F(SchedulerTest, StoppingARoutineDestroysItsWholeChain) {
  const auto id = scheduler.start(Parent(log));
  take();
  scheduler.stop(id);
  // Innermost first: each frame's locals go as its awaiting parent is destroyed.
  EXPECT_EQ(take(), (Log{"grandchild~", "child~", "parent~"}));
  EXPECT_FALSE(scheduler.isRunning(id));
  EXPECT_EQ(step(), Log{});
}

TEST_F(SchedulerTest, ATaskNeverStartedFreesItsFrameUnrun) {
  {
    auto t = Parent(log);
    EXPECT_TRUE(t.valid());
    EXPECT_FALSE(t.done());
  }
  EXPECT_EQ(log, Log{});  // the body never ran, so no probe was ever made
}

TEST_F(SchedulerTest, DestroyingTheSchedulerDestroysWaitingRoutines) {
  Log local;
  {
    Time t;
    Scheduler s(t);
    s.start(Parent(local));
    s.start(Grandchild(local));
    local.clear();
  }
  EXPECT_EQ(local, (Log{"grandchild~", "child~", "parent~", "grandchild~"}));
}

TEST_F(SchedulerTest, RoutinesStoppedFromInsideARoutine) {
  RoutineId self = 0;
  RoutineId victim = 0;
  auto stopper = [&]() -> Task {
    Probe p(&log, "stopper");
    co_await NextFrame{};
    scheduler.stop(victim);
    scheduler.stop(self);
    log.push_back("runs on until it waits");
    co_await NextFrame{};
    log.push_back("never");
  };
  auto task = stopper();
  self = scheduler.start(std::move(task));
  victim = scheduler.start(Counter(log, "v", 10));
  take();
  EXPECT_EQ(step(), (Log{"runs on until it waits", "stopper~"}));
  EXPECT_FALSE(scheduler.isRunning(self));
  EXPECT_FALSE(scheduler.isRunning(victim));  // stopped before its turn in the same tick
  EXPECT_EQ(step(), Log{});
  EXPECT_EQ(scheduler.runningCount(), 0u);
}

TEST_F(SchedulerTest, StoppingAnOwnerEndsOnlyItsRoutinesAndCalls) {
  int mine = 0;
  int theirs = 0;
  const auto a = scheduler.start(Counter(log, "mine", 10), &mine);
  scheduler.invokeRepeating([&] { ++mine; }, 0, 0.25, &mine);
  const auto b = scheduler.start(Counter(log, "theirs", 10), &theirs);
  scheduler.invokeRepeating([&] { ++theirs; }, 0, 0.25, &theirs);
  EXPECT_EQ(scheduler.runningCount(), 4u);
  scheduler.stopAll(&mine);
  EXPECT_FALSE(scheduler.isRunning(a));
  EXPECT_TRUE(scheduler.isRunning(b));
  EXPECT_EQ(scheduler.runningCount(), 2u);
  step();
  step();
  EXPECT_EQ(mine, 0);
  EXPECT_EQ(theirs, 2);
}

TEST_F(SchedulerTest, CallbackMayStopItsOwnOwner) {
  int owner = 0;
  int calls = 0;
  scheduler.start(Counter(log, "r", 10), &owner);
  scheduler.invokeRepeating(
      [&] {
        ++calls;
        scheduler.stopAll(&owner);
      },
      0, 0.25, &owner);
  take();
  step();
  step();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(scheduler.runningCount(), 0u);
}

TEST_F(SchedulerTest, DelayedCallsFollowScaledTime) {
  frame();  // origin
  std::vector<double> beats;
  std::vector<double> once;
  scheduler.invokeRepeating([&] { beats.push_back(time.time()); }, 1.0, 0.5);
  scheduler.invoke([&] { once.push_back(time.time()); }, 0);
  scheduler.invoke([&] { once.push_back(time.time()); }, 0.5);
  frame();  // t=0.25: the zero delay is over in the next tick, not the one it began in
  EXPECT_EQ(once, std::vector<double>{0.25});
  for (int i = 0; i < 3; ++i) frame();  // to t=1.0
  time.setTimeScale(0);
  for (int i = 0; i < 4; ++i) frame();  // paused: nothing is due
  time.setTimeScale(1);
  for (int i = 0; i < 8; ++i) frame();  // to t=3.0
  EXPECT_EQ(once, (std::vector<double>{0.25, 0.5}));
  EXPECT_EQ(beats, (std::vector<double>{1.0, 1.5, 2.0, 2.5, 3.0}));
}

TEST_F(SchedulerTest, RepeatingCallShorterThanAFrameKeepsItsPhase) {
  frame();
  std::vector<double> beats;
  scheduler.invokeRepeating([&] { beats.push_back(time.time()); }, 0.25, 0.1);
  for (int i = 0; i < 3; ++i) frame();
  // Once per frame at most; the beats missed inside a frame are skipped, not replayed.
  EXPECT_EQ(beats, (std::vector<double>{0.25, 0.5, 0.75}));
}

Task EndOfFrames(Log& log, int count) {
  for (int i = 0; i < count; ++i) {
    co_await EndOfFrame{};
    log.push_back("end" + std::to_string(i));
  }
}

TEST_F(SchedulerTest, EndOfFrameWaitsEndAfterTheFramesOtherRoutines) {
  scheduler.start(EndOfFrames(log, 2));
  scheduler.start(Counter(log, "n", 3));
  take();
  // Waiting again during endOfFrame() holds until the end of the next frame.
  EXPECT_EQ(step(), (Log{"n1", "end0"}));
  EXPECT_EQ(step(), (Log{"n2", "end1"}));
  EXPECT_EQ(step(), Log{});
}

Task Throws(Log& log) {
  Probe p(&log, "thrower");
  co_await NextFrame{};
  throw std::runtime_error("broken routine");
}

Task AwaitsThrower(Log& log) {
  Probe p(&log, "awaiter");
  co_await Throws(log);
  log.push_back("never");
}

TEST_F(SchedulerTest, FailingRoutineEndsAndOthersGoOn) {
  scheduler.start(Throws(log));
  scheduler.start(AwaitsThrower(log));
  auto broken = [&]() -> Task {
    co_await WaitUntil{[]() -> bool { throw std::logic_error("no"); }};
  };
  auto task = broken();
  scheduler.start(std::move(task));
  scheduler.start(Counter(log, "ok", 3));
  take();
  // A child's failure ends the routine that awaits it too.
  EXPECT_EQ(step(), (Log{"thrower~", "thrower~", "awaiter~", "ok1"}));
  EXPECT_EQ(scheduler.runningCount(), 1u);
  EXPECT_EQ(step(), Log{"ok2"});
}

}  // namespace
}  // namespace engine
