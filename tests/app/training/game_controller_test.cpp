// The training controller followed from the outside: a small fixture workout runs in simulated
// time and the test reads what the training did (lines, titles, messages, voices, bells) and what
// the controller called on its collaborators.
#include "app/training/game_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>

#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/shell/services/amplitude_manager.h"
#include "app/shell/services/instance_locator.h"
#include "app/training/headless_session.h"
#include "app/training/section_panel.h"
#include "app/training/training_panels.h"
#include "app/training/training_scene.h"
#include "app/users/user_manager.h"
#include "engine/analytics/analytics.h"
#include "engine/audio/clip.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/scene/runtime.h"
#include "engine/ui/widgets.h"
#include "tests/app/training/training_doubles.h"
#include "tests/support/test_runtime.h"

namespace kavro {
namespace {

// An event with the simulated time at which the sink received it, so that a test can measure the
// wait between two events.
struct Seen {
  TraceEvent event;
  double t;
};

// The fixture workout "t3": warm-up 30+20+25 s, three rounds of combo (120 s), two functional
// lines (40 s each) and a rest (40 s), cool-down 30+30 s. Line indices:
//   0..2 warm-up, 3..6 round 1, 7..10 round 2, 11..14 round 3, 15..16 cool-down.
class TrainingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The analytics manager is static and outlives a test. It is reset and given this fixture's
    // client before Start calls Init, so that the first event of the run is recorded too.
    AmplitudeManager::Reset();
    AmplitudeManager::SetClient(&analytics_);
  }
  // The manager holds a pointer to a member of this fixture, which must be taken back before the
  // fixture is destroyed.
  void TearDown() override { AmplitudeManager::SetClient(nullptr); }

  // Starts the training for `user`, the one profile of the users file.
  void Start(HeadlessOptions options = {}, User user = {}) {
    // The order below matters: the users file, the preferences and the trace sink are in place
    // before the scene loads, so that the controller finds them when it starts and its first
    // events are not lost.
    if (options.workoutId.empty()) options.workoutId = "t3";
    runtime_ = std::make_unique<engine::testing::TestRuntime>([this](engine::Runtime::Config& c) {
      c.resourcesDir = KAVRO_TEST_DATA_DIR "/training";
      c.persistentPreferences = persistentPrefs_;
    });
    // The id and the name are overwritten, while the stance, avatar and other fields set by the
    // test are kept.
    user.id = 638000000000000000;
    user.name = "Test";
    UserManager::UserData data;
    data.allUsers.push_back(user);
    ASSERT_TRUE(engine::files::writeAtomic(runtime_->dataDir() / MyConstants::USERS_FILE_NAME,
                                           UserManager::UsersFileText(data))
                    .ok());
    for (const auto& [key, value] : prefs_) runtime_->rt().prefs().setInt(key, value);
    AmplitudeManager::Init();
    trace_.setSink([this](const TraceEvent& e) {
      seen_.push_back({e, engine::Runtime::the().time().time()});
    });
    ASSERT_TRUE(SelectWorkout(options).ok());
    // Every voice has a clip (a short tick), so each one is heard and traced when it plays.
    TrainingSceneOptions scene{&trace_, nullptr, 7, [](std::string_view, std::string_view) {
                                 // Static, so the clip is built at the first voice and shared by
                                 // all later ones, in other tests of the same process too.
                                 static const auto tick =
                                     engine::audio::makeClip("voice", std::vector<float>(960, 0.1f),
                                                             2, engine::audio::kSampleRate)
                                         .value();
                                 return tick;
                               }};
    // The recording coach takes the place of the real one and logs the calls the controller makes
    // on it.
    scene.coach = makeRecordingCoach;
    RegisterTrainingScenes(scene);
    (void)runtime_->rt().scenes().loadSceneAsync(GameData::mapName);
    // The load is asynchronous and needs frames to finish. The pointer is tested first because
    // there is no controller until the scene is up.
    ASSERT_TRUE(RunUntil([] {
      auto* gc = FindGameController();
      return gc && !gc->isStopped;
    }));
    // Connected after the load, so the upload count covers what the training itself causes.
    InstanceLocator::Get<UserManager>()->SetCloudFiles(&cloud_);
  }

  // Steps simulated time until the predicate holds. It is tested before each frame, so a condition
  // that is already true costs no frame. The default limit of 4000 s leaves ample room for the 855
  // s workout and its change-overs.
  template <class Pred>
  bool RunUntil(Pred done, double maxSeconds = 4000) {
    for (double t = 0; t < maxSeconds; t += kDt) {
      if (done()) return true;
      runtime_->frame(kDt);
    }
    // Tested once more because the last frame may have made it true.
    return done();
  }
  void RunFor(double seconds) {
    // Adding 0.05 many times does not give exact sums. The small margin keeps a total that lands
    // just below the target from costing an extra frame, so 1 s is 20 frames.
    for (double t = 0; t < seconds - 1e-9; t += kDt) runtime_->frame(kDt);
  }
  // Runs until line `index` plays (its change-over is over) and `into` seconds of it have gone.
  bool PlayLine(int index, double into = 0) {
    // lastWorkoutLine is one ahead of the line being played, hence the minus one. Waiting for the
    // loading flag as well means that the seconds counted next belong to the line and not to its
    // change-over.
    if (!RunUntil(
            [&] { return gc().workout->lastWorkoutLine - 1 == index && !gc().isLoadingNewLine; }))
      return false;
    RunFor(into);
    return true;
  }

  // Looked up on every call, since a restart loads the scene again and a kept reference would
  // point at the old controller. It needs a running scene, so call it after Start.
  GameController& gc() { return *FindGameController(); }
  // Skip and rewind are taken from the pause panel, as a user does.
  void Skip() {
    // The buttons belong to the pause panel, so the training is paused first unless it already is.
    if (!gc().isPaused) gc().pauseButton->press();
    gc().skipComboButton->press();
  }
  void Rewind() {
    if (!gc().isPaused) gc().pauseButton->press();
    gc().rewindComboButton->press();
  }
  User& user() { return InstanceLocator::Get<UserManager>()->GetCurrentUser(); }
  RecordingCoach& coach() { return *findRecordingCoach(); }
  HeadlessParts& parts() { return *FindHeadlessParts(); }
  int lineIndex() { return gc().workout->lastWorkoutLine - 1; }

  // Returns copies in the order of arrival, so a result taken earlier does not grow as the
  // training goes on.
  std::vector<Seen> Events(const std::string& name) const {
    std::vector<Seen> out;
    for (const auto& s : seen_)
      if (s.event.name == name) out.push_back(s);
    return out;
  }
  std::vector<std::string> Texts(const std::string& name, const std::string& key) const {
    std::vector<std::string> out;
    for (const auto& s : Events(name)) out.push_back(s.event.text(key));
    return out;
  }
  std::vector<int> LineIndices() const {
    std::vector<int> out;
    for (const auto& s : Events("line")) out.push_back(static_cast<int>(s.event.number("index")));
    return out;
  }

  // Counts the users manager's uploads.
  struct CountingCloud final : ICloudFiles {
    // Uploads of the users file are counted. The photo calls are accepted and ignored.
    int GetGlobalFileLock() const override { return 0; }
    void UploadFile(const std::string&, const std::string&) override { ++uploads; }
    void UploadPhoto(const std::string&, const std::vector<std::uint8_t>&) override {}
    void RemovePhoto(const std::string&) override {}
    int uploads = 0;
  };

  // Twenty frames a second, 0.05 s each. The time tolerances in the tests, such as 0.06 and 0.1,
  // leave room for a step or two of this size.
  static constexpr double kDt = 1.0 / 20;
  // Read once, when Start builds the runtime, so a test sets it before calling Start.
  bool persistentPrefs_ = false;
  // Declared before the runtime and therefore destroyed after it, because the users manager is
  // handed its address.
  CountingCloud cloud_;
  // Preferences a test wants in place before the scene loads. Start writes them, so later changes
  // here have no effect.
  std::vector<std::pair<std::string, int>> prefs_;
  std::unique_ptr<engine::testing::TestRuntime> runtime_;
  TrainingTrace trace_;
  std::vector<Seen> seen_;
  engine::analytics::RecordingClient analytics_;
};

TEST_F(TrainingTest, WholeTrainingEndsOnceAndStoresItsResult) {
  Start();
  ASSERT_TRUE(RunUntil([&] { return gc().isStopped; }));
  RunFor(2);  // further frames do nothing

  // Each of the 17 lines is started once and in order: none is skipped, repeated or announced
  // twice.
  const std::vector<int> expected = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(LineIndices(), expected);
  EXPECT_EQ(Events("finish").size(), 1u);
  ASSERT_EQ(user().stats.size(), 1u);
  EXPECT_EQ(user().stats[0].workout_id, "t3");
  EXPECT_TRUE(user().ContainsAchievement("1W"));
  // One upload shows that the stats and the achievement are saved together and not one by one.
  EXPECT_EQ(cloud_.uploads, 1);
  std::vector<std::string> sent;
  for (const auto& e : analytics_.events) sent.push_back(e.type);
  EXPECT_EQ(sent,
            (std::vector<std::string>{"first_app_open", "start_workout", "complete_workout"}));
  EXPECT_EQ(runtime_->rt().prefs().getInt(MyConstants::PP_COMPLETED_TRAININGS), 1);
  EXPECT_TRUE(gc().finishWindow->activeSelf());
  // The first training ever earns an achievement.
  EXPECT_EQ(gc().tweens.played(),
            (std::vector<std::string>{"ShowFinishWindow", "AchievementComplete"}));

  // Trained time is the timeline (855 s): change-overs do not count, and each of the 17 lines
  // may run over by part of a frame before the next one starts.
  EXPECT_GE(gc().timeTrained, 855.0f);
  // The upper bound is 855 + 17 * 0.05 = 855.85 s.
  EXPECT_LE(gc().timeTrained, 855.0f + 17 * kDt);
  EXPECT_EQ(gc().finishTime->text,
            MyConstants::Time2String(std::nearbyint(gc().timeTrained), true, true));
  // A trained time from 855 to 855.85 s rounds to 855 or 856, shown as 00:14:15 or 00:14:16. The
  // last digit may differ, so seven characters are compared.
  EXPECT_EQ(gc().finishTime->text.substr(0, 7), "00:14:1");
  // Punches and kicks of the fixture combos were counted by the stand-in synchroniser.
  EXPECT_GT(std::stoi(gc().finishPunches->text), 0);
  EXPECT_GT(std::stoi(gc().finishKicks->text), 0);
  const auto bells = Texts("bell", "sound");
  EXPECT_EQ(bells.back(), "BELL3");
}

// A tampered count at its largest stays there instead of overflowing.
TEST_F(TrainingTest, CompletedTrainingsCountSaturates) {
  prefs_ = {{std::string(MyConstants::PP_COMPLETED_TRAININGS), std::numeric_limits<int>::max()}};
  Start();
  ASSERT_TRUE(RunUntil([&] { return gc().isStopped; }));
  // One more than the largest int would be signed overflow, which is undefined behaviour in C++.
  EXPECT_EQ(runtime_->rt().prefs().getInt(MyConstants::PP_COMPLETED_TRAININGS),
            std::numeric_limits<int>::max());
  EXPECT_EQ(Events("finish").size(), 1u);
}

// Without the warm-up, index 0 is the combo line of round 1, and every index in the fixture's
// table moves down by three.
TEST_F(TrainingTest, WithoutWarmupTheFirstLineOpensRoundOne) {
  HeadlessOptions o;
  o.includeWarmup = false;
  Start(o);
  ASSERT_TRUE(PlayLine(0));
  EXPECT_EQ(gc().currentWorkoutLine->round, "1");
  EXPECT_EQ(gc().roundText->text, "ROUND 1/3");

  const auto messages = Events("message");
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0].event.text("title"), "ROUND 1");
  EXPECT_EQ(messages[0].event.text("text"), "Put on your gloves");
  EXPECT_EQ(messages[0].event.number("seconds"), 5);  // the stored default gloves time

  const auto voices = Events("voice");
  ASSERT_GE(voices.size(), 2u);
  EXPECT_EQ(voices[0].event.text("clip"), "COMBO_1");
  EXPECT_EQ(voices[1].event.text("clip"), "INIT_ORTHODOX");
  // The stance voice follows the combo voice by 1.5 s. The tolerance is a little over one frame of
  // 0.05 s, since a voice can start only on a frame.
  EXPECT_NEAR(voices[1].t - voices[0].t, 1.5, 0.06);
  // The coach starts after the gloves time, the stance wait and the voice load time.
  EXPECT_EQ(coach().log.count("ChangeCombo"), 1);
}

TEST_F(TrainingTest, TheRoundsPartsAreNamedUnderItsBarInProportion) {
  Start();
  // The container is taken before the first line plays and used to the end, so the marks are
  // changed inside it while the container itself stays.
  auto* marks = gc().panels().find("sectionMarks");
  ASSERT_NE(marks, nullptr);
  ASSERT_TRUE(PlayLine(0));
  EXPECT_TRUE(marks->children().empty()) << "the warm-up is one part: nothing to name";

  // Round 1: the combo, two functional exercises, the recovery.
  const auto& lines = gc().workout->workoutLineList;
  // The expected positions come from the workout's own line times. Round 1 has 120 s of combo, 80
  // s of functional exercises and 40 s of rest, 240 s in all, so its parts start at 0, 0.5 and
  // about 0.833.
  double combo = 0, functional = 0, total = 0;
  for (const auto& l : lines) {
    if (l.round != "1") continue;
    total += l.time;
    // The rest is added to the total and to neither sum, so it is what remains after the other two
    // parts.
    if (l.type == MyConstants::LINE_COMBO)
      combo += l.time;
    else if (l.combos != MyConstants::RECOVERY)
      functional += l.time;
  }
  ASSERT_GT(functional, 0);
  ASSERT_TRUE(RunUntil([&] { return gc().currentWorkoutLine->round == "1"; }));
  // A dynamic_cast of a null pointer gives null, so a mark that does not exist can be tested like
  // one that does.
  auto mark = [&](int i) {
    return dynamic_cast<engine::ui::Text*>(marks->find("mark" + std::to_string(i)));
  };
  ASSERT_NE(mark(0), nullptr);
  ASSERT_NE(mark(2), nullptr);
  EXPECT_EQ(mark(3), nullptr) << "the two functional exercises make one part";
  const float starts[] = {0, static_cast<float>(combo / total),
                          static_cast<float>((combo + functional) / total)};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(mark(i)->anchorMin.x, starts[i], 1e-4f) << i;
    EXPECT_FALSE(mark(i)->text.empty()) << i;
  }
  EXPECT_NEAR(mark(2)->anchorMax.x, 1.0f, 1e-4f) << "the rest ends the round";
  EXPECT_NE(mark(2)->color.value, mark(0)->color.value) << "the rest in the information colour";
  EXPECT_NE(marks->find("markShadow2"), nullptr) << "each name has its dark copy behind it";

  // The next round's parts replace these, not add to them.
  ASSERT_TRUE(RunUntil([&] { return gc().currentWorkoutLine->round == "2"; }));
  // Three marks again and no fourth: had round 1's marks stayed, the new ones would have come on
  // top of them.
  EXPECT_NE(mark(2), nullptr);
  EXPECT_EQ(mark(3), nullptr);
}

TEST_F(TrainingTest, GlovesMessageNeverShorterThanTheMessageTime) {
  // The stored gloves time of 2 s is below the message time of 4 s, and the longer of the two
  // wins. With the default of 5 s, as in the test before, the gloves time wins.
  prefs_ = {{std::string(MyConstants::PP_REMOVE_GLOVES_TIME), 2}};
  HeadlessOptions o;
  o.includeWarmup = false;
  Start(o);
  ASSERT_TRUE(PlayLine(0));
  EXPECT_EQ(Events("message")[0].event.number("seconds"), 4);
}

// Switching turns a southpaw round to orthodox. The controller, the avatar and the spoken stance
// must agree, or the voice would call a stance the coach does not show.
TEST_F(TrainingTest, SwitchedStanceOfASouthpawTrainsOrthodox) {
  HeadlessOptions o;
  o.includeWarmup = false;
  o.switchStance = true;
  User southpaw;
  southpaw.stance = MyConstants::STANCE_SOUTHPAW;
  Start(o, southpaw);
  ASSERT_TRUE(PlayLine(0));
  EXPECT_EQ(gc().workoutStance, MyConstants::STANCE_ORTHODOX);
  EXPECT_EQ(coach().manAvatar.stance(), MyConstants::STANCE_ORTHODOX);
  // Index 1, because the first voice names the combo and the second the stance.
  EXPECT_EQ(Texts("voice", "clip")[1], "INIT_ORTHODOX");
}

TEST_F(TrainingTest, WomanAvatarShownForAWoman) {
  User woman;
  woman.avatar = 1;
  Start({}, woman);
  // The avatar is chosen while the scene starts, so no line has to be played first.
  EXPECT_TRUE(coach().womanAvatar.visible());
  EXPECT_FALSE(coach().manAvatar.visible());
}

TEST_F(TrainingTest, SkipInTheWarmupJumpsToRoundOne) {
  Start();
  ASSERT_TRUE(PlayLine(2, 5));  // 5 s into the third warm-up line (25 s long)
  const float leftBefore = gc().timeWorkout_Left;
  Skip();
  EXPECT_EQ(lineIndex(), 3);
  EXPECT_EQ(gc().currentWorkoutLine->round, "1");
  // The line is 25 s long and 5 s of it have gone, so the skip takes the remaining 20 s off the
  // workout clock at once.
  EXPECT_NEAR(leftBefore - gc().timeWorkout_Left, 20.0, 0.1);
}

TEST_F(TrainingTest, SkipAtTheFirstWarmupLineSkipsTheWholeBlock) {
  Start();
  ASSERT_TRUE(PlayLine(0, 10));
  Skip();
  EXPECT_EQ(lineIndex(), 3);
  // 20 s left of the first line, then the two other warm-up lines in full.
  EXPECT_NEAR(gc().timeWorkout_Full - gc().timeWorkout_Left, 75.0, 0.1);
}

TEST_F(TrainingTest, SkipInTheCooldownFinishesTheTraining) {
  Start();
  ASSERT_TRUE(PlayLine(15, 3));
  Skip();
  // True directly after the press, with no frame in between. The finish window is checked after a
  // second of frames.
  EXPECT_TRUE(gc().isStopped);
  EXPECT_EQ(Events("finish").size(), 1u);
  EXPECT_EQ(user().stats.size(), 1u);
  RunFor(1);
  EXPECT_TRUE(gc().finishWindow->activeSelf());
}

TEST_F(TrainingTest, SkipInARoundMovesToTheNextLine) {
  Start();
  ASSERT_TRUE(PlayLine(3, 30));
  Skip();
  // Inside a round a skip moves on by one line, unlike in the warm-up and the cool-down.
  EXPECT_EQ(lineIndex(), 4);
  // A new line after the boxing: the functional exercises are announced with the gloves message.
  ASSERT_TRUE(PlayLine(4));
  EXPECT_EQ(Events("message").back().event.text("title"), "FUNCTIONAL EXERCISES");
  EXPECT_EQ(Texts("caption", "text").back(), "SQUATS");
}

// Where the rewind is pressed (a line and the seconds into it), the line that must follow, and
// whether the workout clock must be full again because the training starts over.
struct RewindCase {
  const char* name;
  int line;
  double into;
  int expectLine;
  bool fullClocks;
};

// Lets GoogleTest print the case by its name, where it would otherwise print the bytes of the
// struct.
std::ostream& operator<<(std::ostream& os, const RewindCase& c) {
  return os << c.name;
}

class RewindTest : public TrainingTest, public ::testing::WithParamInterface<RewindCase> {};

TEST_P(RewindTest, GoesWhereTheUserExpects) {
  const RewindCase& c = GetParam();
  Start();
  ASSERT_TRUE(PlayLine(c.line, c.into));
  Rewind();
  EXPECT_EQ(lineIndex(), c.expectLine);
  // Checked for a restart of the whole training. The other cases land inside the workout, where
  // part of the clock is already used.
  if (c.fullClocks) {
    EXPECT_FLOAT_EQ(gc().timeWorkout_Left, gc().timeWorkout_Full);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, RewindTest,
    ::testing::Values(
        // 5 s into round 1's combo line after the warm-up: the training starts again.
        RewindCase{"EarlyInRoundOneRestartsTraining", 3, 5, 0, true},
        // 12 s in: only the combo line restarts.
        RewindCase{"LateInALineRestartsTheLine", 3, 12, 3, false},
        // 5 s into round 2's combo line: the last line of round 1, its rest.
        RewindCase{"EarlyInRoundTwoPlaysRoundOnesRest", 7, 5, 6, false},
        // 5 s into a functional line: the previous line of the same round.
        RewindCase{"EarlyInALinePlaysThePreviousOne", 4, 5, 3, false},
        RewindCase{"InTheWarmupRestartsTraining", 1, 15, 0, true},
        // Early in the first cool-down line: back to the last line before it.
        RewindCase{"EarlyInTheCooldownGoesBackToTheRest", 15, 5, 14, false},
        RewindCase{"LateInTheCooldownRestartsIt", 16, 12, 15, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrainingTest, RewindingALineRestoresItsClocks) {
  Start();
  ASSERT_TRUE(PlayLine(3, 1));
  // One second of the line has gone, so adding it back gives the clock as it stood at the start of
  // the line.
  const float workoutLeft = gc().timeWorkout_Left + 1.0f;
  // With the second before it, this makes 15 s into the line, late enough for the rewind to repeat
  // the same line and not to restart the training.
  RunFor(14);
  Rewind();
  ASSERT_TRUE(PlayLine(3));
  EXPECT_NEAR(gc().timeWorkout_Left, workoutLeft, 0.1);
  // The combo line opens the round, so the round's clock goes back to its full 120 + 40 + 40 + 40
  // = 240 s.
  EXPECT_NEAR(gc().timeRound_Left, 240.0, 0.1);
}

TEST_F(TrainingTest, JumpToRoundThreePlaysItsChangeOver) {
  Start();
  ASSERT_TRUE(PlayLine(4, 3));
  gc().pauseButton->press();
  ASSERT_TRUE(gc().changeWorkoutSectionButton->press());
  EXPECT_TRUE(gc().isPaused);
  EXPECT_FALSE(gc().pausePanel->activeSelf()) << "the section list takes the pause panel's place";
  // The training stays paused while the section list is open: the list replaces the panel, not the
  // pause.
  EXPECT_EQ(runtime_->rt().time().timeScale(), 0);
  auto* sections = FindSectionPanel();
  ASSERT_NE(sections, nullptr);
  ASSERT_TRUE(sections->shown());
  // Round items are found by the round's text, the same form the workout lines carry.
  ASSERT_NE(sections->roundItem("3"), nullptr);
  ASSERT_TRUE(sections->roundItem("3")->selectRoundSectionButton->press());
  EXPECT_FALSE(sections->shown());
  EXPECT_FALSE(gc().isPaused);
  ASSERT_TRUE(PlayLine(11));
  EXPECT_EQ(gc().roundText->text, "ROUND 3/3");
  EXPECT_EQ(Events("message").back().event.text("title"), "ROUND 3");
  EXPECT_EQ(Events("message").back().event.text("text"), "Put on your gloves");
  // Everything before round 3 counts as done: 75 s warm-up and two rounds of 240 s.
  EXPECT_NEAR(gc().timeWorkout_Left, 855.0 - 75.0 - 480.0, 0.1);
  EXPECT_NEAR(gc().timeRound_Left, 240.0, 0.1);
}

TEST_F(TrainingTest, JumpIntoTheMiddleOfARoundShowsTheExercise) {
  Start();
  ASSERT_TRUE(PlayLine(3, 3));
  gc().GoToRound("2", 2);
  ASSERT_TRUE(PlayLine(9));
  EXPECT_EQ(gc().currentWorkoutLine->combos, "SQUATS");
  EXPECT_EQ(Texts("caption", "text").back(), "SQUATS");
  // The second functional exercise and the rest are still to come, 40 s each.
  EXPECT_NEAR(gc().timeRound_Left, 80.0, 0.1);
}

TEST_F(TrainingTest, JumpToTheWarmupAndCooldown) {
  Start();
  ASSERT_TRUE(PlayLine(8, 3));
  // Copied, so the line handed back to the controller does not depend on its list staying
  // unchanged.
  const WorkoutLine firstCooldown = gc().workout->workoutLineList[15];
  gc().GoToWorkoutLine(firstCooldown, 0);
  ASSERT_TRUE(PlayLine(15));
  // The jump forward counts everything before the cool-down as done, leaving its two lines of 30
  // s.
  EXPECT_NEAR(gc().timeWorkout_Left, 60.0, 0.1);
  EXPECT_EQ(gc().roundText->text, "COOL DOWN");

  const WorkoutLine firstWarmup = gc().workout->workoutLineList[0];
  gc().GoToWorkoutLine(firstWarmup, 0);
  ASSERT_TRUE(PlayLine(0));
  // A jump back gives time back: at the first warm-up line the clock is full again.
  EXPECT_FLOAT_EQ(gc().timeWorkout_Left, gc().timeWorkout_Full);
}

// Each skip starts a change-over that waits for its message before it calls the coach. A newer one
// must cancel those still waiting, or the coach would get combos for lines already left.
TEST_F(TrainingTest, OnlyTheNewestChangeOverReachesTheCoach) {
  HeadlessOptions o;
  o.includeWarmup = false;
  Start(o);
  // Skip twice while round 1's gloves message is still up.
  RunFor(1);
  ASSERT_TRUE(gc().isLoadingNewLine);
  Skip();
  Skip();
  ASSERT_TRUE(PlayLine(2));
  // Time for an overtaken change-over to show up late. It stays below the 40 s of the line, so no
  // new change-over can begin.
  RunFor(20);
  std::vector<std::string> handed;
  for (const auto& c : coach().log.calls)
    if (c.name == "ChangeCombo") handed.push_back(c.detail);
  EXPECT_EQ(handed, std::vector<std::string>{"1:BURPEES"});
  EXPECT_FALSE(gc().isLoadingNewLine);
}

TEST_F(TrainingTest, PauseHoldsTrainingTimeAndContinueResumes) {
  Start();
  ASSERT_TRUE(PlayLine(3, 2));
  gc().pauseButton->press();
  EXPECT_TRUE(gc().pausePanel->activeSelf());
  auto* sound = engine::Runtime::the()
                    .scenes()
                    .activeScene()
                    ->find("SoundController")
                    ->getComponent<SoundController>();
  ASSERT_NE(sound, nullptr);
  EXPECT_TRUE(sound->paused());
  const double left = gc().timeWorkout_Left;
  const double t = runtime_->rt().time().time();
  RunFor(30);
  EXPECT_EQ(gc().timeWorkout_Left, left);
  // Frames still run during a pause, but with the time scale at 0 the clock must not move at all,
  // hence the exact comparison.
  EXPECT_EQ(runtime_->rt().time().time(), t);
  EXPECT_FALSE(runtime_->rt().time().keepScreenAwake());

  // A second press must not stack another pause: the single press on continue below has to resume
  // the training.
  gc().pauseButton->press();  // ignored while paused
  gc().continueButton->press();
  EXPECT_FALSE(gc().pausePanel->activeSelf());
  EXPECT_EQ(coach().log.count("InitSoundsSettings"), 1);
  EXPECT_TRUE(runtime_->rt().time().keepScreenAwake());
  RunFor(1);
  EXPECT_NEAR(left - gc().timeWorkout_Left, 1.0, 0.06);
}

TEST_F(TrainingTest, APreferenceSaveThatFailsIsSaid) {
  // Set before Start, which copies it into the runtime's configuration. The preferences then go to
  // a file, which this test makes impossible to write.
  persistentPrefs_ = true;
  Start();
  // A folder where the preferences file goes: every save fails.
  const auto file = runtime_->dataDir() / "prefs.json";
  // The file may already exist, and a folder cannot be created under a name in use. Removing a
  // file that is not there is no error.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  // Looks for the name of the failing place alone, so the rest of the log line may change.
  auto said = [](const std::string& where) {
    const auto lines = engine::log::recentLines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(where) != std::string::npos; });
  };
  gc().pauseButton->press();
  gc().musicToggle->press();
  gc().soundToggle->press();
  gc().instructorVoiceToggle->press();
  for (const char* where :
       {"GameController.OnMusicToggleValueChanged", "GameController.OnSoundToggleValueChanged",
        "GameController.OnVoicesToggleValueChanged"})
    EXPECT_TRUE(said(where)) << where;
  // A failed save does not undo the change: the value in memory is still the new one.
  EXPECT_EQ(runtime_->rt().prefs().getInt(MyConstants::PP_MUSIC_ON, 1), 0) << "kept for the run";
  gc().OnExitToStatsButton();
  EXPECT_TRUE(said("GameController.Leave"));
}

TEST_F(TrainingTest, TogglesStoreTheSoundSettings) {
  Start();
  EXPECT_TRUE(gc().musicToggle->isOn());
  gc().pauseButton->press();
  gc().musicToggle->press();
  gc().instructorVoiceToggle->press();
  auto& prefs = runtime_->rt().prefs();
  // The default passed here is 1, so reading 0 proves that the press stored a value. The sound
  // setting below was not touched and reads 1 whether it is stored or missing.
  EXPECT_EQ(prefs.getInt(MyConstants::PP_MUSIC_ON, 1), 0);
  EXPECT_EQ(prefs.getInt(MyConstants::PP_VOICES_ON, 1), 0);
  EXPECT_EQ(prefs.getInt(MyConstants::PP_SOUNDS_ON, 1), 1);
}

struct LeaveCase {
  const char* name;
  int panel;
};
std::ostream& operator<<(std::ostream& os, const LeaveCase& c) {
  return os << c.name;
}
class LeaveTest : public TrainingTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeaveTest, WritesThePanelAndLoadsTheMenu) {
  Start();
  // The quickest way to the finish window: a skip in the cool-down ends the training.
  ASSERT_TRUE(PlayLine(15, 3));
  Skip();
  RunFor(1);
  engine::ui::Button* button = nullptr;
  switch (GetParam().panel) {
    case MyConstants::PANEL_HOME:
      button = gc().finishExitButton;
      break;
    case MyConstants::PANEL_STATS:
      button = gc().finishStatsButton;
      break;
    case MyConstants::PANEL_ACHIEVEMENTS:
      button = gc().finishAchievementsButton;
      break;
    // The share case comes here, since the other three panels have their own labels.
    default:
      button = gc().finishShareButton;
      break;
  }
  ASSERT_TRUE(button->press());
  // The default of -1 makes a missing value fail. The panel is read before any frame runs, so it
  // is stored by the press itself, ahead of the menu scene loading.
  EXPECT_EQ(runtime_->rt().prefs().getInt(MyConstants::PP_PANEL_SELECTED, -1), GetParam().panel);
  RunFor(0.5);
  EXPECT_EQ(runtime_->rt().scenes().activeSceneName(), MyConstants::SCENE_START);
}

INSTANTIATE_TEST_SUITE_P(Buttons, LeaveTest,
                         ::testing::Values(LeaveCase{"Home", MyConstants::PANEL_HOME},
                                           LeaveCase{"Stats", MyConstants::PANEL_STATS},
                                           LeaveCase{"Share", MyConstants::PANEL_SHARE},
                                           LeaveCase{"Achievements",
                                                     MyConstants::PANEL_ACHIEVEMENTS}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrainingTest, RestartPlaysTheSameTrainingFromTheStart) {
  Start();
  ASSERT_TRUE(PlayLine(4, 3));
  gc().pauseButton->press();
  ASSERT_TRUE(gc().restartButton->press());
  ASSERT_TRUE(RunUntil([&] {
    auto* g = FindGameController();
    return g && !g->isStopped && g->workout->lastWorkoutLine == 1;
  }));
  EXPECT_FLOAT_EQ(gc().timeWorkout_Left, gc().timeWorkout_Full);
  // The restart was pressed during a pause, which had set the time scale to 0. Left there, the new
  // training would stand still.
  EXPECT_EQ(runtime_->rt().time().timeScale(), 1);
  // Leaving early stores nothing.
  EXPECT_TRUE(user().stats.empty());
}

TEST_F(TrainingTest, AchievementsEarnedAreNamedAtTheFinish) {
  Start();
  ASSERT_TRUE(PlayLine(16, 3));
  Skip();
  RunFor(1);
  const auto finish = Events("finish");
  ASSERT_EQ(finish.size(), 1u);
  // Points into the local copy of the events, which lives to the end of the test. The std::get
  // below throws if the value is not a list of strings.
  const auto* earned = finish[0].event.find("achievements");
  ASSERT_NE(earned, nullptr);
  const auto& ids = std::get<std::vector<std::string>>(*earned);
  EXPECT_NE(std::find(ids.begin(), ids.end(), "1W"), ids.end());
  EXPECT_FALSE(gc().newAchievement);
}

TEST_F(TrainingTest, RemindersOnlyWhenAllowed) {
  // Stored before Start, as if the user had already agreed to notifications.
  prefs_ = {{std::string(MyConstants::PP_NOTIFICATIONS_AUTH_GRANTED), 1}};
  Start();
  ASSERT_TRUE(PlayLine(16, 1));
  Skip();
  ASSERT_EQ(Events("reminders").size(), 1u);
  EXPECT_EQ(Events("reminders")[0].event.number("days"), user().goal);
}

TEST_F(TrainingTest, ClockTextsShowMinutesAndSeconds) {
  Start();
  // 855 s: 14 minutes 15 seconds; the round of the warm-up is 75 s.
  EXPECT_EQ(gc().timerLeftText->text, "14\n15");
  EXPECT_EQ(gc().sliderTimerText->text, "01:<size=40>15</size>");
}

TEST_F(TrainingTest, LandscapeLayoutMakesRoomForTheCombos) {
  Start();
  // The screen changes after the scene is up, so the layout has to be asked for again with
  // AdjustPanels.
  runtime_->rt().screen() = engine::Screen{1920, 1080, 160};
  ASSERT_TRUE(PlayLine(3));
  gc().AdjustPanels();
  EXPECT_EQ(gc().optionsPanelGridLayout->columns(), 3);
  EXPECT_EQ(gc().topPanel->offsetMax.x, -480.0f);
  EXPECT_TRUE(gc().comboPanelHorizontal->activeSelf());
  EXPECT_FALSE(gc().comboPanelVertical->activeSelf());
}

TEST_F(TrainingTest, ComboIconsFollowTheCombos) {
  Start();
  ASSERT_TRUE(PlayLine(11));  // round 3: combos 0-1
  EXPECT_EQ(gc().allCombos.size(), 2u);
  EXPECT_EQ(gc().comboListTextsV[0].animName().text, "JAB");
  // Sizes are asserted before indexing: there must be one dot for each combo.
  ASSERT_EQ(gc().scrollDotsControllerV->dots.size(), 2u);
  EXPECT_TRUE(gc().scrollDotsControllerV->dots[0]->Selected());
  gc().LoadNextCombo();
  // The vertical and the horizontal list show the same combos and must move together: the test
  // reads the vertical one before the change and mostly the horizontal one after it.
  EXPECT_EQ(gc().currentCombo, 1);
  EXPECT_EQ(gc().comboListTextsH[2].animName().text, "HOOK LEFT");  // no translation: the name
  EXPECT_TRUE(gc().scrollDotsControllerH->dots[1]->Selected());
  EXPECT_FALSE(gc().scrollDotsControllerH->dots[0]->Selected());
}

TEST_F(TrainingTest, AMissingDefinitionIsReportedAndNothingRuns) {
  // Start is not used here, because it waits for a running controller and this training must not
  // run.
  runtime_ = std::make_unique<engine::testing::TestRuntime>(
      [](engine::Runtime::Config& c) { c.resourcesDir = KAVRO_TEST_DATA_DIR "/training"; });
  HeadlessOptions o;
  o.workoutId = "broken";
  // Choosing the workout succeeds. The missing definition is noticed when the scene loads, and
  // reported in the trace.
  ASSERT_TRUE(SelectWorkout(o).ok());
  trace_.setSink([this](const TraceEvent& e) { seen_.push_back({e, 0}); });
  TrainingSceneOptions scene{&trace_, nullptr, 7};
  scene.coach = makeRecordingCoach;
  RegisterTrainingScenes(scene);
  (void)runtime_->rt().scenes().loadSceneAsync(GameData::mapName);
  RunFor(1);
  EXPECT_EQ(Events("error").size(), 1u);
  EXPECT_TRUE(gc().isStopped);
  EXPECT_TRUE(Events("line").empty());
}

// The controller asks the registry on every use, so a controller bound later (as a newly loaded
// scene's would be) takes over at once, and one that is gone is never reached.
TEST_F(TrainingTest, SharedControllersAreLookedUpOnEveryUse) {
  struct Bells : ISoundController {
    void PlaySound(SOUNDS s) override { sounds.push_back(s); }
    void PlayVoice(VOICES, float) override {}
    void WaitAndPlayVoice(VOICES, float) override {}
    std::vector<SOUNDS> sounds;
  } bells;
  Start();
  ASSERT_TRUE(PlayLine(0));
  ASSERT_TRUE(InstanceLocator::Bind<ISoundController>(&bells, true).ok());
  ASSERT_TRUE(PlayLine(1));
  EXPECT_EQ(bells.sounds, std::vector<SOUNDS>{SOUNDS::BELL1});
  // The object lives on this test's stack, so the registry must let go of it before the test ends.
  // Forgetting it does not bring the scene's own controller back, as the null below shows.
  InstanceLocator::Forget(&bells);
  EXPECT_EQ(InstanceLocator::Get<ISoundController>(), nullptr);
  ASSERT_TRUE(PlayLine(2));  // no sound controller: the training goes on
}

// ---------------------------------------------------------------------------------------------

class AnimIconTest : public ::testing::Test {
 protected:
  // No scene is loaded: the icon needs the resources, the preferences and the language, which the
  // runtime provides.
  void SetUp() override {
    runtime_ = std::make_unique<engine::testing::TestRuntime>(
        [](engine::Runtime::Config& c) { c.resourcesDir = KAVRO_TEST_DATA_DIR "/training"; });
  }
  std::unique_ptr<engine::testing::TestRuntime> runtime_;
  engine::ui::Widget root;
};

TEST_F(AnimIconTest, LabelRules) {
  struct Case {
    const char* name;
    bool isDemo;
    int numbering;
    const char* sprite;
    const char* label;
  };
  // With numbering on, a punch shows its number, and a body punch adds a b: UPPERCUT_RIGHT_BODY
  // gives 6b. An empty name falls back to the guard picture without a label. Without a number the
  // label is the caption, with spaces for the underscores.
  const Case cases[] = {
      {"JAB", false, 0, "AnimIcons/JAB", "JAB"},
      {"JAB", false, 1, "AnimIcons/JAB", "1"},
      {"SQUATS", false, 1, "AnimIcons/SQUATS", "SQUATS"},  // no number: the caption
      {"", false, 0, "AnimIcons/GUARD", ""},
      {"GUARD", true, 0, "AnimIcons/GUARD", ""},
      {"JOG_IN_PLACE", false, 0, "AnimIcons/JOG_IN_PLACE", "JOG IN PLACE"},
      {"UPPERCUT_RIGHT_BODY", false, 1, "AnimIcons/UPPERCUT_RIGHT_BODY", "6b"},
  };
  // One presenter serves all cases, so each Setup must replace the picture and the label left by
  // the case before.
  AnimIcon_ItemViewPresenter icon(root);
  for (const auto& c : cases) {
    // Written before Setup, which must pick up the current value each time and not one kept from
    // construction.
    runtime_->rt().prefs().setInt(MyConstants::PP_BOXING_NUMBERING_ON, c.numbering);
    icon.Setup(c.name, c.isDemo);
    EXPECT_EQ(icon.animIcon().sprite, c.sprite) << c.name;
    EXPECT_EQ(icon.animName().text, c.label) << c.name << " numbering " << c.numbering;
  }
}

TEST_F(AnimIconTest, LabelFollowsTheLanguage) {
  // Asserted, because without the German texts the label check would say nothing about the
  // presenter.
  ASSERT_TRUE(runtime_->rt().localization().setCurrentLanguage("German"));
  AnimIcon_ItemViewPresenter icon(root);
  icon.Setup("SQUATS", false);
  EXPECT_EQ(icon.animName().text, "KNIEBEUGEN");
}

}  // namespace
}  // namespace kavro
