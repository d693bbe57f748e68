// Member names of the shared enumerations.
#include "app/content/enums.h"

#include <array>
#include <cstddef>

namespace kavro {

namespace {

// Looks a value up in a table indexed by the enumeration's int value.
template <class E, std::size_t N>
std::string_view NameOf(E value, const std::array<std::string_view, N>& names) {
  const int i = static_cast<int>(value);
  // A number cast to the enumeration may have no member behind it. It gives an empty view instead
  // of a read past the array: voice 21 against 21 names yields "".
  if (i < 0 || static_cast<std::size_t>(i) >= N) return {};
  return names[static_cast<std::size_t>(i)];
}

// The position is the key, so the order must follow the values in enums.h: BELL2 has value 2 and
// its text stands at index 2.
constexpr std::array<std::string_view, 5> kSoundNames = {"PUNCH_BAG", "BELL1", "BELL2", "BELL3",
                                                         "BPM"};

// The stated size must grow with the enumeration: with too few names the last entries would
// silently stay empty.
constexpr std::array<std::string_view, 21> kVoiceNames = {
    "WARMUP_0",   "WARMUP_1",   "WARMUP_2",  "COMBO_1",     "COMBO_2",       "COMBO_3",
    "COMBO_4",    "COMBO_1_2",  "COMBO_3_4", "COMBO_ALL",   "INIT_ORTHODOX", "INIT_SOUTHPAW",
    "INFO_0",     "INFO_1",     "INFO_2",    "ENCOURAGE_0", "ENCOURAGE_1",   "ENCOURAGE_2",
    "RECOVERY_0", "RECOVERY_1", "COOLDOWN_0"};

// NONE has a text of its own, so an empty result still means an unknown value.
constexpr std::array<std::string_view, 4> kMusicTypeNames = {"NONE", "EDM", "POP", "ROCK"};
constexpr std::array<std::string_view, 2> kDeviceNames = {"Tablet", "Phone"};
constexpr std::array<std::string_view, 2> kSportTypeNames = {"Boxing", "Kickboxing"};

}  // namespace

// The view refers to a string literal, so a caller may keep it for the whole run.
std::string_view SoundName(SOUNDS sound) {
  return NameOf(sound, kSoundNames);
}
std::string_view VoiceName(VOICES voice) {
  return NameOf(voice, kVoiceNames);
}
std::string_view MusicTypeName(MusicType type) {
  return NameOf(type, kMusicTypeNames);
}
std::string_view DeviceName(DEVICE device) {
  return NameOf(device, kDeviceNames);
}
std::string_view SportTypeName(SportType type) {
  return NameOf(type, kSportTypeNames);
}

}  // namespace kavro
