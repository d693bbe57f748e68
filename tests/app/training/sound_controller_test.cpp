// The training's bells and instructor voices, heard through a null device in simulated time.
#include "app/training/sound_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/content/my_constants.h"
#include "app/delivery/assets_manager.h"
#include "app/shell/services/instance_locator.h"
#include "engine/audio/device.h"
#include "engine/core/log.h"
#include "engine/scene/runtime.h"
#include "tests/engine/bundle/bundle_maker.h"
#include "tests/support/test_runtime.h"

namespace kavro {
namespace {

constexpr double kDt = 1.0 / 60;

// A mono clip at one constant level; the tests use only its length and name. Half a second gives
// 24000 samples.
engine::audio::ClipPtr Tone(const std::string& name, double seconds) {
  std::vector<float> pcm(static_cast<std::size_t>(seconds * 48000), 0.25f);
  return engine::audio::makeClip(name, pcm, 1, 48000).value();
}

// One trace event as it was raised. `t` is training time, which stands still in a pause, while
// `audio` can lie ahead of it when a voice has to wait for another to end.
struct Heard {
  std::string event;
  std::string name;
  double t;
  double audio;  // where it is scheduled on the audio clock
};

// Drives the controller frame by frame without a sound card. What was played is read from the
// trace, and whether it still sounds from the mixer.
class SoundControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trace_.setSink([this](const TraceEvent& e) {
      // A voice event carries its name under "clip", the other events under "sound".
      heard_.push_back({e.name, e.text(e.name == "voice" ? "clip" : "sound"),
                        engine::Runtime::the().time().time(), e.number("audio")});
    });
    // Set before the scene loads; the one bell clip answers for every sound, so bells are told
    // apart by the trace and not by what they play.
    bell_ = Tone("BELL1", 0.5);
    Load();
  }

  // A scene holding only the controller; `voices` answers the voice clips.
  void Load(SoundController::VoiceLookup voices = {}) {
    if (!voices)
      voices = [this](std::string_view name, std::string_view bundle) -> engine::audio::ClipPtr {
        // Noted before the name is checked, so a lookup that finds nothing is recorded too.
        asked_.push_back(std::string(bundle) + "/" + std::string(name));
        if (name.starts_with("COMBO") || name.starts_with("INFO") || name.starts_with("INIT"))
          return Tone(std::string(name), 2.0);
        return nullptr;
      };
    // `voices` is captured by value because the scene's builder is kept by the runtime beyond this
    // call.
    rt().scenes().registerScene("Gym", [this, voices](engine::Scene& s) {
      sound_ = &s.createObject("SoundController")
                    .addComponent<SoundController>(
                        &device_, &trace_, voices,
                        [this](SOUNDS) -> engine::audio::ClipPtr { return bell_; });
    });
    auto op = rt().scenes().loadSceneAsync("Gym");
    ASSERT_TRUE(runtime_.runUntil([&] { return op->done; }, 5.0));
  }

  engine::Runtime& rt() { return runtime_.rt(); }
  engine::audio::Mixer& mixer() { return device_.mixer(); }
  // The runtime steps first so that sounds asked for in a frame are known when the device catches
  // up. The device follows real time, so audio runs on while training time is held. The small
  // margin keeps rounding from adding a frame: 0.5 s is 30 frames.
  void Frames(double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += kDt) {
      runtime_.frame(kDt);
      device_.update(rt().time().realTime());
    }
  }
  // Both halves are needed: the time scale holds voices still waiting for their turn, SetPaused
  // holds the one already speaking.
  void Pause(bool on) {
    rt().time().setTimeScale(on ? 0 : 1);
    sound_->SetPaused(on);
  }
  std::vector<std::string> Names(const std::string& event) const {
    std::vector<std::string> out;
    for (const Heard& h : heard_)
      if (h.event == event) out.push_back(h.name);
    return out;
  }
  // The first event of that name, or -1 if there is none, which no expected time here comes near.
  double TimeOf(const std::string& name) const {
    for (const Heard& h : heard_)
      if (h.name == name) return h.t;
    return -1;
  }

  // The device outlives the scene, whose controller frees its sources on destroy.
  engine::audio::NullDevice device_;
  engine::testing::TestRuntime runtime_;
  TrainingTrace trace_;
  std::vector<Heard> heard_;
  std::vector<std::string> asked_;
  engine::audio::ClipPtr bell_;
  SoundController* sound_ = nullptr;
};

// Found by its own type, as its consumers name it, and by the training's narrow interface.
TEST_F(SoundControllerTest, BindsItselfWhileTheSceneLives) {
  EXPECT_EQ(InstanceLocator::Get<ISoundController>(), sound_);
  EXPECT_EQ(InstanceLocator::Get<SoundController>(), sound_);
  // Loading another scene destroys the controller, so sound_ dangles from here on and only the
  // locator is asked.
  rt().scenes().registerScene("Empty", [](engine::Scene&) {});
  auto op = rt().scenes().loadSceneAsync("Empty");
  ASSERT_TRUE(runtime_.runUntil([&] { return op->done; }, 5.0));
  EXPECT_EQ(InstanceLocator::Get<ISoundController>(), nullptr);
  EXPECT_EQ(InstanceLocator::Get<SoundController>(), nullptr);
}

// The voice needs 2 s of training time: 0.5 s pass before the pause and 1.5 s after it. It is
// still silent at 1.9 s and heard by 2.1 s, although more than 10 s of real time go by in between.
TEST_F(SoundControllerTest, ABellRingsDuringAPauseWhileAWaitingVoiceHolds) {
  sound_->PlayVoice(VOICES::INFO_0, 2.0f);
  Frames(0.5);
  Pause(true);
  sound_->PlaySound(SOUNDS::BELL2);
  Frames(0.1);
  EXPECT_TRUE(mixer().isPlaying(sound_->soundsAudioSource()));
  Frames(10);
  EXPECT_FALSE(mixer().isPlaying(sound_->soundsAudioSource())) << "the bell played out";
  EXPECT_TRUE(Names("voice").empty()) << "a pause holds the voice's wait";
  Pause(false);
  Frames(1.4);
  EXPECT_TRUE(Names("voice").empty());
  Frames(0.2);
  ASSERT_EQ(Names("voice"), std::vector<std::string>{"INFO_0"});
  EXPECT_NEAR(TimeOf("INFO_0"), 2.0, 2 * kDt) << "two seconds of training time";
  EXPECT_TRUE(sound_->IsVoicePlaying());
}

TEST_F(SoundControllerTest, APauseHoldsAVoiceThatIsSpeaking) {
  sound_->PlayVoice(VOICES::COMBO_1, 0);
  Frames(0.5);
  ASSERT_TRUE(sound_->IsVoicePlaying());
  Pause(true);
  // Longer than the 1.5 s left of the clip, so a voice that was not held would have ended by now.
  Frames(5);
  EXPECT_TRUE(sound_->IsVoicePlaying()) << "held, not ended";
  const double held = mixer().playPosition(sound_->voicesAudioSource());
  Frames(1);
  // Compared exactly: a held voice may not move by even one sample.
  EXPECT_DOUBLE_EQ(mixer().playPosition(sound_->voicesAudioSource()), held);
  Pause(false);
  Frames(2);
  EXPECT_FALSE(sound_->IsVoicePlaying()) << "the rest of the 2 s clip played after the pause";
}

// A newer voice never cuts the one speaking: it waits for the floor and then speaks whole.
TEST_F(SoundControllerTest, ANewerVoiceWaitsForTheOneSpeaking) {
  sound_->PlayVoice(VOICES::COMBO_1, 0);
  sound_->PlayVoice(VOICES::INIT_ORTHODOX, 1.0f);
  Frames(0.5);
  ASSERT_TRUE(sound_->IsVoicePlaying());
  Frames(1.0);
  // Both are traced by 1.5 s although the first still speaks: the second event is raised when its
  // own wait ends at 1 s, with a start that lies in the future.
  EXPECT_EQ(Names("voice"), (std::vector<std::string>{"COMBO_1", "INIT_ORTHODOX"}));
  ASSERT_EQ(heard_.size(), 2u);
  // Both 2 s long: the second begins after the first has ended and the gap between voices.
  const double firstAt = heard_[0].audio, secondAt = heard_[1].audio;
  EXPECT_NEAR(secondAt - firstAt,
              2.0 + static_cast<double>(VoiceFloor::kGapFrames) / engine::audio::kSampleRate, 1e-9);
  EXPECT_NE(mixer().clip(sound_->voicesAudioSource()), nullptr);
  // 1.5 s have run already, so this stops 0.1 s after the first clip's end.
  Frames(firstAt + 2.0 - 1.5 + 0.1);  // just after the first one's end
  EXPECT_TRUE(sound_->IsVoicePlaying()) << "the second one waits and then speaks";
  Frames(2.2);
  EXPECT_FALSE(sound_->IsVoicePlaying());
}

// The waits are independent of each other and of the order of the calls: asked for at 40, 65 and 0
// s, the voices play at 0, 40 and 65 s.
TEST_F(SoundControllerTest, SeveralVoicesWaitAtOnceAndEachPlaysOnItsOwnTime) {
  sound_->PlayVoice(VOICES::INFO_1, 40.0f);
  sound_->WaitAndPlayVoice(VOICES::COMBO_2, 65.0f);
  sound_->PlayVoice(VOICES::COMBO_ALL, 0);
  Frames(70);
  EXPECT_EQ(Names("voice"), (std::vector<std::string>{"COMBO_ALL", "INFO_1", "COMBO_2"}));
  EXPECT_NEAR(TimeOf("INFO_1"), 40.0, 2 * kDt);
  EXPECT_NEAR(TimeOf("COMBO_2"), 65.0, 2 * kDt);
}

// The preferences count at the moment of playing, not when the sound was asked for.
TEST_F(SoundControllerTest, SettingsAreReadAtTheMomentOfPlaying) {
  auto& prefs = rt().prefs();
  prefs.setInt(MyConstants::PP_SOUNDS_ON, 0);
  sound_->PlaySound(SOUNDS::BELL1);
  Frames(0.1);
  // A bell refused by the setting leaves no trace either, and the later check for BELL3 alone
  // shows that it was not kept for when sounds come back on.
  EXPECT_FALSE(mixer().isPlaying(sound_->soundsAudioSource()));
  EXPECT_TRUE(Names("bell").empty());

  // Voices switched off after being scheduled: the first is silent, timing goes on.
  sound_->PlayVoice(VOICES::COMBO_3, 1.0f);
  // Asked for at 0.1 s, the two are due at 1.1 s and 3.1 s. Voices are off until 1.6 s, so the
  // first is dropped, not put off, and the second is heard on time.
  sound_->PlayVoice(VOICES::COMBO_4, 3.0f);
  prefs.setInt(MyConstants::PP_VOICES_ON, 0);
  Frames(1.5);
  EXPECT_FALSE(sound_->IsVoicePlaying());
  // ... and back on before the second one's turn.
  prefs.setInt(MyConstants::PP_VOICES_ON, 1);
  prefs.setInt(MyConstants::PP_SOUNDS_ON, 1);
  Frames(2.0);
  EXPECT_EQ(Names("voice"), std::vector<std::string>{"COMBO_4"});
  EXPECT_NEAR(TimeOf("COMBO_4"), 3.0 + 0.1, 2 * kDt);
  sound_->PlaySound(SOUNDS::BELL3);
  // No frame has run since the call: a bell is traced inside PlaySound, with no wait.
  EXPECT_EQ(Names("bell"), std::vector<std::string>{"BELL3"});
}

// The voice speaks from 0.5 s to 2.5 s. Thumps are asked for at 0, 1 and 3 s, and only the middle
// one is dropped, so two are traced. Thumps are traced as "sound" and bells as "bell".
TEST_F(SoundControllerTest, APunchBagThumpDueWhileTheInstructorSpeaksIsDropped) {
  sound_->PlaySound(SOUNDS::PUNCH_BAG);
  sound_->PlayVoice(VOICES::COMBO_1_2, 0.5f);
  Frames(1.0);
  ASSERT_TRUE(sound_->IsVoicePlaying());
  sound_->PlaySound(SOUNDS::PUNCH_BAG);
  sound_->PlaySound(SOUNDS::BELL1);  // bells still ring over the voice
  Frames(2.0);
  sound_->PlaySound(SOUNDS::PUNCH_BAG);
  EXPECT_EQ(Names("sound"), (std::vector<std::string>{"PUNCH_BAG", "PUNCH_BAG"}));
  EXPECT_EQ(Names("bell"), std::vector<std::string>{"BELL1"});
}

TEST_F(SoundControllerTest, VoicesComeFromTheBundleOfTheLanguageAtTheMomentOfPlaying) {
  sound_->PlayVoice(VOICES::INIT_SOUTHPAW, 1.0f);
  ASSERT_TRUE(rt().localization().setCurrentLanguage("German"));
  Frames(1.5);
  // A single entry: nothing is looked up when the voice is asked for, only when it is due, and by
  // then the language has changed.
  EXPECT_EQ(asked_, std::vector<std::string>{"voices_german/INIT_SOUTHPAW"});
  EXPECT_EQ(Names("voice"), std::vector<std::string>{"INIT_SOUTHPAW"});
}

TEST_F(SoundControllerTest, AMissingVoiceClipIsLoggedAndSilent) {
  sound_->PlayVoice(VOICES::ENCOURAGE_1, 0);  // the lookup has no ENCOURAGE clips
  Frames(0.5);
  EXPECT_FALSE(sound_->IsVoicePlaying());
  EXPECT_TRUE(Names("voice").empty());
  // Method and clip name must stand in the same line, so a message about another clip does not
  // count.
  auto lines = engine::log::recentLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("SoundController.WaitAndPlayVoice") != std::string::npos &&
           l.find("ENCOURAGE_1") != std::string::npos;
  }));
}

// Without a content bundle manager (or with its voice bundle not loaded) the default lookup finds
// nothing: the training goes on silently.
TEST(SoundControllerDefaults, NoBundleManagerAndNoDeviceStaySilent) {
  // No device, trace or lookup is passed, so every call below runs on the controller's defaults
  // and has to return without a mixer.
  engine::testing::TestRuntime runtime;
  SoundController* sound = nullptr;
  runtime.rt().scenes().registerScene("Gym", [&](engine::Scene& s) {
    sound = &s.createObject("SoundController").addComponent<SoundController>(nullptr);
  });
  auto op = runtime.rt().scenes().loadSceneAsync("Gym");
  ASSERT_TRUE(runtime.runUntil([&] { return op->done; }, 5.0));
  sound->PlayVoice(VOICES::WARMUP_0, 0.2f);
  sound->PlaySound(SOUNDS::BELL1);
  sound->SetPaused(true);
  sound->SetSoundsVolume(0.2f);
  sound->SetPaused(false);
  // Runs past the 0.2 s wait, so the voice comes due and its failed lookup is logged.
  runtime.runFor(0.5);
  EXPECT_FALSE(sound->IsVoicePlaying());
  auto lines = engine::log::recentLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("SoundController.WaitAndPlayVoice") != std::string::npos &&
           l.find("WARMUP_0") != std::string::npos;
  }));
}

// The default lookup through the content bundle manager: the voice bundle of the interface
// language as loaded at start; a clip it lacks and a bundle not loaded are both silent.
TEST(SoundControllerDefaults, VoicesComeFromTheLoadedVoiceBundle) {
  std::vector<float> pcm(48000, 0.2f);
  const std::string ogg = engine::audio::encodeOgg(pcm, 1, 48000).value();
  engine::testing::TempDir packs;
  engine::testing::TestBundle voices{"voices_english", 0, {}, {}, true, false, {}};
  // The only clip in the bundle, which makes COMBO_2 the missing one further down.
  voices.assets.push_back({"COMBO_1", "audio", "audio/COMBO_1.ogg", ogg});
  engine::testing::writeBundle(packs.path() / "voices_english", voices);

  // Declared before the runtime so that it is destroyed after it, and with it the scene whose
  // controller plays on this device.
  engine::audio::NullDevice device;
  engine::testing::TestRuntime runtime;
  TrainingTrace trace;
  std::vector<std::string> spoken;
  trace.setSink([&](const TraceEvent& e) {
    if (e.name == "voice") spoken.push_back(e.text("clip"));
  });
  SoundController* sound = nullptr;
  runtime.rt().scenes().registerScene("Gym", [&](engine::Scene& s) {
    AssetsManager::Sources sources{
        packs.path(), {}, "http://127.0.0.1:9/", std::map<std::string, unsigned, std::less<>>{}};
    s.createObject("AssetsManager")
        .addComponent<AssetsManager>(std::vector<std::string>{"voices_english"}, sources);
    // No lookup is given, so the controller has to find its clips through the AssetsManager
    // created just before.
    sound = &s.createObject("SoundController").addComponent<SoundController>(&device, &trace);
  });
  auto op = runtime.rt().scenes().loadSceneAsync("Gym");
  ASSERT_TRUE(runtime.runUntil([&] { return op->done; }, 5.0));
  // A loaded scene does not mean loaded bundles. Without this wait the first voice could come due
  // before its bundle is there and be silent.
  ASSERT_TRUE(runtime.runUntil(
      [] { return AssetsManager::Instance()->bundlesBeingLoaded().empty(); }, 5.0));
  auto frames = [&](double seconds) {
    for (double t = 0; t < seconds; t += kDt) {
      runtime.frame(kDt);
      device.update(runtime.rt().time().realTime());
    }
  };

  sound->PlayVoice(VOICES::COMBO_1, 0.1f);
  sound->PlayVoice(VOICES::COMBO_2, 0.2f);  // not in the bundle: the first one speaks on
  // COMBO_1 lasts 1 s from 0.1 s on, so it still speaks at 0.5 s unless the failed COMBO_2 had
  // stopped it.
  frames(0.5);
  EXPECT_EQ(spoken, std::vector<std::string>{"COMBO_1"});
  EXPECT_TRUE(sound->IsVoicePlaying());
  ASSERT_NE(device.mixer().clip(sound->voicesAudioSource()), nullptr);

  // Runs to 1.5 s, past the end of COMBO_1, so the later check for silence concerns the German
  // request alone.
  frames(1.0);
  ASSERT_TRUE(runtime.rt().localization().setCurrentLanguage("German"));
  sound->PlayVoice(VOICES::COMBO_1, 0);  // "voices_german" is not loaded
  frames(0.5);
  // Still one entry: a clip of the same name in the loaded English bundle is not used in place of
  // the German one.
  EXPECT_EQ(spoken, std::vector<std::string>{"COMBO_1"});
  EXPECT_FALSE(sound->IsVoicePlaying());
  auto lines = engine::log::recentLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("SoundController.WaitAndPlayVoice") != std::string::npos &&
           l.find("voices_german") != std::string::npos;
  }));
}

}  // namespace
}  // namespace kavro
