// Shared vocabulary of the training and the catalogue: sounds, instructor voices, music styles,
// device kinds and sports. Values are stored and compared as ints, so they never change.
#pragma once

#include <string_view>

namespace kavro {

enum class SOUNDS : int { PUNCH_BAG = 0, BELL1 = 1, BELL2 = 2, BELL3 = 3, BPM = 4 };

// A voice clip's asset name is the member's name, so VoiceName() doubles as the asset name.
enum class VOICES : int {
  WARMUP_0 = 0,
  WARMUP_1 = 1,
  WARMUP_2 = 2,
  COMBO_1 = 3,
  COMBO_2 = 4,
  COMBO_3 = 5,
  COMBO_4 = 6,
  COMBO_1_2 = 7,
  COMBO_3_4 = 8,
  COMBO_ALL = 9,
  INIT_ORTHODOX = 10,
  INIT_SOUTHPAW = 11,
  INFO_0 = 12,
  INFO_1 = 13,
  INFO_2 = 14,
  ENCOURAGE_0 = 15,
  ENCOURAGE_1 = 16,
  ENCOURAGE_2 = 17,
  RECOVERY_0 = 18,
  RECOVERY_1 = 19,
  COOLDOWN_0 = 20,
};

enum class MusicType : int { NONE = 0, EDM = 1, POP = 2, ROCK = 3 };

enum class DEVICE : int { Tablet = 0, Phone = 1 };

enum class SportType : int { Boxing = 0, Kickboxing = 1 };

/// The member's name ("BELL2"); "" for a value outside the enumeration.
std::string_view SoundName(SOUNDS sound);
/// The member's name ("COMBO_1"), which is also the voice clip's asset name; "" when unknown.
std::string_view VoiceName(VOICES voice);
std::string_view MusicTypeName(MusicType type);
std::string_view DeviceName(DEVICE device);
std::string_view SportTypeName(SportType type);

}  // namespace kavro
