// Tearing a scene down: what was made later goes first, so a component that points into an
// object made before it (a coach's controller into the stage it stands on) still finds it, in its
// onDestroy and in its destructor, however the scene ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/scene/runtime.h"
#include "engine/scene/scene.h"
#include "tests/support/test_runtime.h"

namespace engine {
namespace {

struct Stage : Component {
  explicit Stage(std::vector<std::string>* log) : log(log) {}
  ~Stage() override { log->push_back("stage freed"); }
  std::vector<std::string>* log;
  bool alive = true;
  void onDestroy() override { log->push_back("stage destroyed"); }
};

// Points into the stage; uses it on the way out.
struct Performer : Component {
  Performer(std::vector<std::string>* log, Stage* stage) : log(log), stage(stage) {}
  ~Performer() override { log->push_back(std::string("performer freed, stage ") + state()); }
  void onDestroy() override {
    log->push_back(std::string("performer destroyed, stage ") + state());
  }
  const char* state() const { return seen() ? "there" : "gone"; }
  bool seen() const {
    for (const auto& line : *log)
      if (line == "stage freed") return false;
    return stage->alive;
  }
  std::vector<std::string>* log;
  Stage* stage;
};

class Teardown : public ::testing::TestWithParam<const char*> {};

TEST_P(Teardown, NewestGoesFirst) {
  std::vector<std::string> log;
  {
    testing::TestRuntime env;
    auto& scenes = env.rt().scenes();
    scenes.registerScene("Stage", [&](Scene& s) {
      Stage& stage = s.createObject("Stage").addComponent<Stage>(&log);
      GameObject& coach = s.createObject("Coach");
      coach.addComponent<Performer>(&log, &stage);
      // A second component on the same object points into the first.
      coach.addComponent<Performer>(&log, &stage);
    });
    scenes.registerScene("Other", [](Scene&) {});
    (void)scenes.loadSceneAsync("Stage");
    env.runFor(0.1);
    const std::string how = GetParam();
    if (how == "scene change") {
      (void)scenes.loadSceneAsync("Other");
      env.runFor(0.1);
    } else if (how == "destroyed together") {
      for (auto* o : scenes.activeScene()->objects()) o->destroy();
      env.frame();
    }
  }  // "end of the run": the runtime goes
  const std::vector<std::string> expected = {
      "performer destroyed, stage there", "performer destroyed, stage there", "stage destroyed",
      "performer freed, stage there",     "performer freed, stage there",     "stage freed"};
  EXPECT_EQ(log, expected);
}

INSTANTIATE_TEST_SUITE_P(Ends, Teardown,
                         ::testing::Values("scene change", "destroyed together", "end of the run"));

}  // namespace
}  // namespace engine
