// Objects, components and scenes: the order of the lifecycle steps frame by frame, changes made
// in the middle of a frame, asynchronous loads and objects kept across them.
#include "engine/scene/scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/scene/runtime.h"
#include "tests/support/test_runtime.h"

namespace engine {
namespace {

using Log = std::vector<std::string>;

// Logs each lifecycle step as "<name>.<step>"; hooks let a test act from inside a step.
class Recorder : public Component {
 public:
  using Hook = std::function<void(Recorder&)>;
  // The component keeps the pointer and writes to the log even while being destroyed, so the log
  // must outlive it.
  Recorder(Log* log, std::string name) : log_(log), name_(std::move(name)) {}

  // An empty hook is skipped. Tests set and clear them between frames; destruction has no hook and
  // is only logged.
  Hook onAwake, onStart, onUpdate, onLateUpdate;

  // Waits before it logs, so starting it adds no line by itself. It never returns and ends only
  // with its object.
  Task Ticks() {
    for (;;) {
      co_await NextFrame{};
      log_->push_back(name_ + ".routine");
    }
  }

 protected:
  void awake() override { step("awake", onAwake); }
  void start() override { step("start", onStart); }
  void update() override { step("update", onUpdate); }
  void lateUpdate() override { step("late", onLateUpdate); }
  void onDestroy() override { log_->push_back(name_ + ".destroy"); }

 private:
  // The line is written before the hook runs, so whatever the hook sets off appears after the step
  // that caused it.
  void step(const char* what, const Hook& hook) {
    log_->push_back(name_ + "." + what);
    if (hook) hook(*this);
  }
  Log* log_;
  std::string name_;
};

// Member order matters. The log and the resources are declared before the runtime environment, so
// they outlive it: components still alive at the end write their ".destroy" lines into the log
// during teardown.
class SceneTest : public ::testing::Test {
 protected:
  SceneTest() {
    // Registering builds nothing. The function runs on each load of "Main", so a and b point to
    // the newest pair and builds counts the loads.
    scenes().registerScene("Main", [this](Scene& s) {
      ++builds;
      a = &s.createObject("A").addComponent<Recorder>(&log, "a");
      b = &s.createObject("B").addComponent<Recorder>(&log, "b");
    });
  }

  SceneManager& scenes() { return env.rt().scenes(); }
  // The events of the next frame.
  Log step() {
    log.clear();
    env.frame();
    return log;
  }
  // Loads "Main" and runs the frames up to the one in which it became active.
  void loadMain() {
    auto op = scenes().loadSceneAsync("Main");
    env.frame();
    env.frame();
    // A failed assertion leaves only this helper, not the calling test.
    ASSERT_TRUE(op->done);
    // Drops the lines of awake, start and the first update, so tests see only what follows.
    log.clear();
  }

  Log log;
  int builds = 0;
  Recorder* a = nullptr;
  Recorder* b = nullptr;
  // Made before the runtime, which reads them.
  struct MinimalResources : testing::TempDir {
    // The base class has made the folder by the time this body runs.
    MinimalResources() { testing::writeMinimalResources(path()); }
  } resources;
  testing::TestRuntime env{[this](Runtime::Config& c) { c.resourcesDir = resources.path(); }};
};

TEST_F(SceneTest, LoadProgressesOverTwoFramesAndTheSceneRunsInTheSecond) {
  auto op = scenes().loadSceneAsync("Main");
  EXPECT_EQ(op->progress, 0.0f);
  EXPECT_EQ(scenes().activeScene(), nullptr);
  EXPECT_EQ(scenes().activeSceneName(), "");

  // The first frame only moves the progress to one half; nothing is built yet.
  EXPECT_EQ(step(), Log{});
  EXPECT_EQ(op->progress, 0.5f);
  EXPECT_FALSE(op->done);
  EXPECT_EQ(scenes().activeScene(), nullptr);

  // Awake only once every object of the scene exists, then start and update in the same frame.
  EXPECT_EQ(step(), (Log{"a.awake", "b.awake", "a.start", "b.start", "a.update", "b.update",
                         "a.late", "b.late"}));
  EXPECT_EQ(op->progress, 1.0f);
  EXPECT_TRUE(op->done);
  EXPECT_FALSE(op->failed);
  EXPECT_EQ(scenes().activeSceneName(), "Main");
  EXPECT_TRUE(scenes().activeScene()->loaded());
  EXPECT_EQ(step(), (Log{"a.update", "b.update", "a.late", "b.late"}));
}

TEST_F(SceneTest, AwakeDuringABuildSeesEveryObjectOfTheScene) {
  GameObject* seen = nullptr;
  scenes().registerScene("Lookup", [&](Scene& s) {
    auto& first = s.createObject("First").addComponent<Recorder>(&log, "first");
    // Set after the component was added, yet still in time, since awake waits until the whole
    // build function has returned. That is also why "Last", created afterwards, can be found.
    first.onAwake = [&](Recorder& r) { seen = r.gameObject().scene().find("Last"); };
    s.createObject("Last");
  });
  scenes().loadSceneAsync("Lookup");
  env.frame();
  env.frame();
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->name(), "Last");
}

TEST_F(SceneTest, ComponentAddedDuringUpdateWakesAtOnceAndStartsNextFrame) {
  loadMain();
  bool added = false;
  a->onUpdate = [&](Recorder&) {
    // The hook runs in each update of a; without this flag each frame would add another component.
    if (added) return;
    added = true;
    b->gameObject().addComponent<Recorder>(&log, "c");
  };
  // The new component sits on B, whose turn is still to come, yet it gets neither update nor late
  // update in this frame.
  EXPECT_EQ(step(), (Log{"a.update", "c.awake", "b.update", "a.late", "b.late"}));
  // Its start comes ahead of all updates, and its updates follow b's because it was added later to
  // the same object.
  EXPECT_EQ(step(),
            (Log{"c.start", "a.update", "b.update", "c.update", "a.late", "b.late", "c.late"}));
}

TEST_F(SceneTest, ObjectDestroyedDuringUpdateStopsActingAndGoesAtTheEndOfTheFrame) {
  loadMain();
  b->startCoroutine(b->Ticks());
  b->invokeRepeating([&] { log.push_back("b.invoke"); }, 0, 0.001);  // every frame
  EXPECT_EQ(step(), (Log{"a.update", "b.update", "b.routine", "b.invoke", "a.late", "b.late"}));

  a->onUpdate = [&](Recorder&) { b->gameObject().destroy(); };
  // A updates before B, so B is marked before its own turn and loses update and late update. Its
  // routine and its repeating call still run once more, since removal waits for the end of the
  // frame.
  EXPECT_EQ(step(), (Log{"a.update", "b.routine", "b.invoke", "a.late", "b.destroy"}));
  EXPECT_EQ(scenes().activeScene()->find("B"), nullptr);
  EXPECT_EQ(env.rt().scheduler().runningCount(), 0u);
  // b now points to a destroyed component, so the hook that uses it must be gone before the next
  // frame.
  a->onUpdate = nullptr;
  EXPECT_EQ(step(), (Log{"a.update", "a.late"}));
}

TEST_F(SceneTest, ObjectDestroyingItselfSkipsItsLaterComponents) {
  loadMain();
  a->gameObject().addComponent<Recorder>(&log, "a2");
  a->onUpdate = [&](Recorder& self) { self.gameObject().destroy(); };
  log.clear();
  // a2 follows a on the same object, so it starts but never updates. Removal runs backwards
  // through the components: a2, then a.
  EXPECT_EQ(step(), (Log{"a2.start", "a.update", "b.update", "b.late", "a2.destroy", "a.destroy"}));
  const auto objects = scenes().activeScene()->objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]->name(), "B");
}

TEST_F(SceneTest, InactiveObjectsAndDisabledComponentsWaitForTheirStart) {
  scenes().registerScene("Quiet", [&](Scene& s) {
    // Switched off while still being built, which holds back start and the updates but not awake.
    s.createObject("Off").addComponent<Recorder>(&log, "off").gameObject().setActive(false);
    s.createObject("Idle").addComponent<Recorder>(&log, "idle").setEnabled(false);
  });
  scenes().loadSceneAsync("Quiet");
  env.frame();
  EXPECT_EQ(step(), (Log{"off.awake", "idle.awake"}));
  auto* off = scenes().activeScene()->find("Off");
  auto* idle = scenes().activeScene()->find("Idle")->getComponent<Recorder>();
  off->setActive(true);
  EXPECT_EQ(step(), (Log{"off.start", "off.update", "off.late"}));
  idle->setEnabled(true);
  // Start comes first even though Idle was created after Off; the updates then follow the order of
  // creation.
  EXPECT_EQ(step(), (Log{"idle.start", "off.update", "idle.update", "off.late", "idle.late"}));
  off->setActive(false);
  EXPECT_EQ(step(), (Log{"idle.update", "idle.late"}));
}

TEST_F(SceneTest, LoadKeepsPersistentObjectsAndDestroysTheRest) {
  loadMain();
  a->gameObject().dontDestroyOnLoad();
  b->startCoroutine(b->Ticks());
  scenes().registerScene("Next", [&](Scene& s) {
    // The kept object is already in the scene that is being built.
    EXPECT_NE(s.find("A"), nullptr);
    s.createObject("N").addComponent<Recorder>(&log, "n");
  });
  auto op = scenes().loadSceneAsync("Next");
  // The old scene runs one more full frame while the load is pending.
  EXPECT_EQ(step(), (Log{"a.update", "b.update", "b.routine", "a.late", "b.late"}));
  EXPECT_EQ(op->progress, 0.5f);
  // The old objects go before the new ones wake. The kept component neither wakes nor starts
  // again; it just goes on updating, ahead of the new one.
  EXPECT_EQ(step(),
            (Log{"b.destroy", "n.awake", "n.start", "a.update", "n.update", "a.late", "n.late"}));
  EXPECT_TRUE(op->done);
  Scene* next = scenes().activeScene();
  EXPECT_EQ(next->name(), "Next");
  EXPECT_EQ(a->gameObject().scene().name(), "Next");
  EXPECT_EQ(next->find("A"), &a->gameObject());
  EXPECT_EQ(next->find("B"), nullptr);
  EXPECT_EQ(env.rt().scheduler().runningCount(), 0u);  // b's routine went with it
  const auto objects = next->objects();
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0]->name(), "A");
  EXPECT_EQ(objects[1]->name(), "N");
}

TEST_F(SceneTest, UnknownSceneFailsAtOnceAndChangesNothing) {
  loadMain();
  auto op = scenes().loadSceneAsync("Nowhere");
  // A failed load also counts as done, so code that waits for done must check failed as well.
  EXPECT_TRUE(op->failed);
  EXPECT_TRUE(op->done);
  EXPECT_FALSE(scenes().isRegistered("Nowhere"));
  // Two frames are what a successful load takes, so a wrongly accepted one would show by now.
  env.frame();
  env.frame();
  EXPECT_EQ(scenes().activeSceneName(), "Main");
  EXPECT_EQ(builds, 1);
}

TEST_F(SceneTest, LaterLoadReplacesThePendingOne) {
  scenes().registerScene("Other", [](Scene& s) { s.createObject("O"); });
  auto first = scenes().loadSceneAsync("Other");
  // Brings the first load halfway; one more frame would have made "Other" active.
  env.frame();
  auto second = scenes().loadSceneAsync("Main");
  EXPECT_TRUE(first->done);
  EXPECT_TRUE(first->failed);
  EXPECT_FALSE(second->done);
  env.frame();
  EXPECT_EQ(second->progress, 0.5f);  // the replacement starts over
  env.frame();
  EXPECT_TRUE(second->done);
  EXPECT_EQ(scenes().activeSceneName(), "Main");
}

TEST_F(SceneTest, ReloadBuildsTheActiveSceneAfresh) {
  loadMain();
  auto op = scenes().reloadActiveScene();
  // The old scene's last full frame; step() clears its lines.
  env.frame();
  // B was created last and is destroyed first. Both are gone before the build function runs again
  // and points a and b to the new components.
  EXPECT_EQ(step(), (Log{"b.destroy", "a.destroy", "a.awake", "b.awake", "a.start", "b.start",
                         "a.update", "b.update", "a.late", "b.late"}));
  EXPECT_TRUE(op->done);
  EXPECT_EQ(builds, 2);
}

}  // namespace
}  // namespace engine
