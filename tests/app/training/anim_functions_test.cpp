// The animation-event receiver: the bag sound goes to the bound sound controller, and nowhere
// when there is none.
#include "app/training/anim_functions.h"

#include <vector>

#include <gtest/gtest.h>

#include "app/shell/services/instance_locator.h"
#include "app/training/collaborators.h"

namespace kavro {
namespace {

class RecordingSounds : public ISoundController {
 public:
  void PlaySound(SOUNDS sound) override { sounds.push_back(sound); }
  void PlayVoice(VOICES, float) override { ++voices; }
  void WaitAndPlayVoice(VOICES, float) override { ++voices; }
  std::vector<SOUNDS> sounds;
  int voices = 0;
};

TEST(AnimFunctions, PlaysTheBagThroughTheBoundSoundControllerOnly) {
  AnimFunctions functions;
  ASSERT_EQ(InstanceLocator::Get<ISoundController>(), nullptr);
  functions.play_hit_sound();  // no controller, as in scenes without a training: nothing

  RecordingSounds sounds;
  ASSERT_TRUE(InstanceLocator::Bind<ISoundController>(&sounds, false).ok());
  struct Forget {
    RecordingSounds* s;
    ~Forget() { InstanceLocator::Forget(s); }
  } forget{&sounds};
  functions.play_hit_sound();
  functions.play_hit_sound();
  EXPECT_EQ(sounds.sounds, (std::vector<SOUNDS>{SOUNDS::PUNCH_BAG, SOUNDS::PUNCH_BAG}));
  EXPECT_EQ(sounds.voices, 0);

  // A controller of a newer scene replaces it; the old one hears nothing more.
  RecordingSounds newer;
  ASSERT_TRUE(InstanceLocator::Bind<ISoundController>(&newer, true).ok());
  struct ForgetNewer {
    RecordingSounds* s;
    ~ForgetNewer() { InstanceLocator::Forget(s); }
  } forgetNewer{&newer};
  functions.play_hit_sound();
  EXPECT_EQ(sounds.sounds.size(), 2u);
  EXPECT_EQ(newer.sounds, std::vector<SOUNDS>{SOUNDS::PUNCH_BAG});

  InstanceLocator::Forget(&newer);
  functions.play_hit_sound();
  EXPECT_EQ(newer.sounds.size(), 1u);
}

}  // namespace
}  // namespace kavro
