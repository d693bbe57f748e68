// The scene loader behind its loading screen: the bundles a training needs, the hand-over to the
// next scene's manager, and a bundle that cannot be had.
#include "app/training/level_manager.h"

#include <gtest/gtest.h>

#include "app/content/enums.h"
#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/delivery/assets_manager.h"
#include "app/shell/services/instance_locator.h"
#include "engine/net/http.h"
#include "engine/scene/runtime.h"
#include "engine/ui/widgets.h"
#include "tests/engine/bundle/bundle_maker.h"
#include "tests/support/test_runtime.h"

namespace kavro {
namespace {

namespace tb = engine::testing;
using engine::testing::TempDir;

constexpr const char* kGym = "99_BoxingGym";

// Each test decides what can be loaded by which packs it writes and which bundles it has Start
// open. It then drives frames by hand and reads the manager's state between them.
class LevelManagerTest : public ::testing::Test {
 protected:
  // The music style and levelChanged are statics that outlive a test, so both get a known value
  // here. With EDM chosen and the English voices already written, music_edm is the one bundle a
  // test can find missing.
  void SetUp() override {
    GameData::musicType = static_cast<int>(MusicType::EDM);
    LevelManager::levelChanged = false;
    WritePack("voices_english");
  }
  // LoadLevel sets the flag and the next scene's manager clears it, so a test that stops in
  // between would pass it on to the next test.
  void TearDown() override { LevelManager::levelChanged = false; }

  // The pack lands in the folder AssetsManager reads from, so a test may also write one after
  // Start to make a missing bundle appear.
  void WritePack(const std::string& name) {
    tb::writeBundle(packs_.path() / name, tb::TestBundle{name, 0, {}, {}, true, false, {}});
  }

  // The menu scene with the bundle manager and a level manager; the gym with its own manager.
  LevelManager& Start(LevelManager::Options options = {},
                      std::vector<std::string> opened = {"voices_english"}) {
    // Both scene lambdas copy the options, so the trace has to be set before they are registered.
    options.trace = &trace_;
    auto& scenes = rt_.rt().scenes();
    scenes.registerScene("00_Start", [this, options, opened](engine::Scene& s) {
      // Only the packs folder can deliver a bundle: the second source is empty, and no test here
      // starts a server at the loopback address.
      AssetsManager::Sources sources{packs_.path(), {}, "http://127.0.0.1:9/", Versions{}};
      auto& am = s.createObject("AssetsManager");
      am.addComponent<AssetsManager>(opened, sources);
      // The gym scene creates no AssetsManager of its own, so this one has to survive the scene
      // change.
      am.dontDestroyOnLoad();
      s.createObject("LevelManager").addComponent<LevelManager>(options);
    });
    scenes.registerScene(kGym, [options](engine::Scene& s) {
      s.createObject("Gym");
      s.createObject("LevelManager").addComponent<LevelManager>(options);
    });
    auto op = scenes.loadSceneAsync("00_Start");
    // ASSERT_TRUE returns without a value and would not compile in a function that returns a
    // reference.
    EXPECT_TRUE(rt_.runUntil([&] { return op->done; }, 5));
    Run(0.5);
    return *InstanceLocator::Get<LevelManager>();
  }

  void Run(double seconds) {
    for (double t = 0; t < seconds; t += kDt) {
      rt_.frame(kDt);
      if (auto* am = AssetsManager::Instance()) am->http().wait(0.0);
    }
  }
  // The time is simulated: 10 seconds are about 300 frames. The predicate is called before each
  // frame and once after the last, so it can also gather what it sees on the way, and a condition
  // that already holds costs no frame.
  template <class Pred>
  bool RunUntil(Pred pred, double seconds = 10) {
    for (double t = 0; t < seconds; t += kDt) {
      if (pred()) return true;
      rt_.frame(kDt);
    }
    return pred();
  }
  std::string Scene() { return rt_.rt().scenes().activeSceneName(); }

  using Versions = std::map<std::string, unsigned, std::less<>>;
  static constexpr double kDt = 1.0 / 30;
  // Declared before the runtime, the folder is destroyed after it and so outlasts whatever still
  // reads the packs.
  TempDir packs_;
  engine::testing::TestRuntime rt_;
  TrainingTrace trace_;
};

TEST(LevelManagerBundles, TheStyleAndTheLanguageNameTheBundles) {
  engine::testing::TestRuntime rt;
  struct Case {
    MusicType music;
    const char* language;
    std::vector<std::string> bundles;
  };
  const Case cases[] = {
      {MusicType::POP, "English", {"music_pop", "voices_english"}},
      {MusicType::NONE,
       "German",
       {"music_edm", "voices_german"}},  // no style counts as the default
      {MusicType::ROCK, "Portuguese", {"music_rock", "voices_portuguese"}},
  };
  for (const auto& c : cases) {
    // The last case leaves ROCK in the static; the fixture's SetUp overwrites it for its own
    // tests.
    GameData::musicType = static_cast<int>(c.music);
    ASSERT_TRUE(rt.rt().localization().setCurrentLanguage(c.language, nullptr));
    EXPECT_EQ(LevelManager::neededBundles(), c.bundles) << c.language;
  }
}

TEST_F(LevelManagerTest, CoversTheChangeAndHandsTheScreenToTheNextScenesManager) {
  WritePack("music_edm");
  LevelManager& menu = Start();
  ASSERT_NE(menu.levelChangeUI, nullptr) << "the loading screen comes from its layout file";
  EXPECT_FALSE(menu.levelChangeUI->activeSelf());

  menu.LoadLevel(kGym);
  // No frame has run since LoadLevel, so the flag, the cover and the new object name must all be
  // set within the call itself.
  EXPECT_TRUE(LevelManager::levelChanged);
  EXPECT_TRUE(menu.levelChangeUI->activeSelf());
  EXPECT_EQ(menu.gameObject().name(), LevelManager::GAME_OBJECT_TO_DESTROY);
  float lastProgress = 0;
  bool steady = true;
  ASSERT_TRUE(RunUntil([&] {
    // An unchanged value counts as steady; only a drop between two frames clears the flag, and it
    // then stays false.
    steady = steady && menu.slider->value() >= lastProgress;
    lastProgress = menu.slider->value();
    return Scene() == kGym;
  }));
  EXPECT_TRUE(steady) << "the bar never goes back";

  // The gym's own manager took over: the old one is there a moment longer, then goes.
  auto* gymManager = InstanceLocator::Get<LevelManager>();
  ASSERT_NE(gymManager, &menu);
  EXPECT_FALSE(LevelManager::levelChanged);
  EXPECT_NE(rt_.rt().scenes().activeScene()->find(LevelManager::GAME_OBJECT_TO_DESTROY), nullptr);
  // The old manager's object goes during these frames, so menu must not be used after them.
  Run(0.7);
  EXPECT_EQ(rt_.rt().scenes().activeScene()->find(LevelManager::GAME_OBJECT_TO_DESTROY), nullptr);
  EXPECT_FALSE(gymManager->levelChangeUI->activeSelf()) << "the new scene is uncovered";
  EXPECT_FALSE(gymManager->loading());
}

TEST_F(LevelManagerTest, ABundleThatCannotBeHadAsksInsteadOfWaitingForever) {
  // No music pack: its load fails.
  LevelManager& menu = Start();
  menu.LoadLevel(kGym);
  ASSERT_TRUE(RunUntil([&] { return menu.stage() == LevelManager::Stage::Missing; }));
  EXPECT_EQ(menu.missing(), std::vector<std::string>{"music_edm"});
  EXPECT_TRUE(menu.errorPanel->activeSelf());
  EXPECT_EQ(menu.errorTitle->text, "The music could not be loaded");
  Run(5);
  EXPECT_EQ(Scene(), "00_Start") << "nothing loads while the user decides";

  // Trying again while it is still missing asks again; once it is there, the training loads.
  ASSERT_TRUE(menu.retryButton->press());
  ASSERT_TRUE(RunUntil([&] { return menu.stage() == LevelManager::Stage::Missing; }));
  WritePack("music_edm");
  ASSERT_TRUE(menu.retryButton->press());
  ASSERT_TRUE(RunUntil([&] { return Scene() == kGym; }));
}

TEST_F(LevelManagerTest, TrainingWithoutTheBundleGoesOn) {
  LevelManager& menu = Start();
  menu.LoadLevel(kGym);
  ASSERT_TRUE(RunUntil([&] { return menu.stage() == LevelManager::Stage::Missing; }));
  ASSERT_TRUE(menu.withoutButton->press());
  ASSERT_TRUE(RunUntil([&] { return Scene() == kGym; }));
}

TEST_F(LevelManagerTest, AStyleThatCannotBeHadGivesWayToTheBuiltInMusic) {
  // The pop music is in no storage that answers; the app's own music is open.
  WritePack("music_edm");
  // This has to follow SetUp, which chose EDM, and come before LoadLevel.
  GameData::musicType = static_cast<int>(MusicType::POP);
  // Having music_edm open from the start is what gives the button a style to fall back on.
  LevelManager& menu = Start({}, {"voices_english", "music_edm"});
  menu.LoadLevel(kGym);
  ASSERT_TRUE(RunUntil([&] { return menu.stage() == LevelManager::Stage::Missing; }));
  EXPECT_EQ(menu.missing(), std::vector<std::string>{"music_pop"});
  auto* label = menu.withoutButton->findAs<engine::ui::Text>("label");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text, "Train with the built-in music");
  ASSERT_TRUE(menu.withoutButton->press());
  ASSERT_TRUE(RunUntil([&] { return Scene() == kGym; }));
  // The button changes the chosen style itself: POP before the press, EDM once the gym is active.
  EXPECT_EQ(GameData::musicType, static_cast<int>(MusicType::EDM))
      << "the training has a beat to move to";
}

TEST_F(LevelManagerTest, NobodyToAskLeavesTheBundleOutAtOnce) {
  LevelManager::Options unattended;
  unattended.unattended = true;
  LevelManager& menu = Start(unattended);
  menu.LoadLevel(kGym);
  bool asked = false;
  ASSERT_TRUE(RunUntil([&] {
    // Checked before every frame, so even a question that showed for a single frame would be
    // remembered.
    asked = asked || menu.stage() == LevelManager::Stage::Missing;
    return Scene() == kGym;
  }));
  EXPECT_FALSE(asked);
}

}  // namespace
}  // namespace kavro
