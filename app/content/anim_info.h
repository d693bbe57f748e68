// The animation catalogue: one entry per movement the coach can perform (kind, loop flag, hit
// fraction, hit sound), keyed by movement name; and the music clip record the training picks by
// tempo.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"

namespace engine {
class Resources;
namespace audio {
class StreamSource;
using StreamSourcePtr = std::shared_ptr<const StreamSource>;
}  // namespace audio
}  // namespace engine

namespace kavro {

/// One catalogue entry. All fields are text, as stored.
struct Animation {
  std::string type;    ///< one of the ANIM_TYPE_* names
  std::string name;    ///< movement name: animation state, "ANIM_" + name term, voice and icon
  std::string isLoop;  ///< "Y" when the clip loops; anything else is a single motion
  std::string hitSoundPercent;  ///< fraction of the clip at which the hit lands, "." decimal; or ""
  std::string sound;            ///< hit sound code "0" … "3"

  static constexpr auto fields() {
    using engine::json::field;
    return std::tuple{field("type", &Animation::type), field("name", &Animation::name),
                      field("isLoop", &Animation::isLoop),
                      field("hitSoundPercent", &Animation::hitSoundPercent),
                      field("sound", &Animation::sound)};
  }
};

/// The catalogue. Each user (training, demonstration, library, preview) parses its own copy.
///
/// Every lookup fails for a name without an entry: the content must cover every name it uses.
/// Lookups answer Result<bool> values; test `.value()`, not the Result itself, which only says
/// whether the lookup worked.
class AnimInfo {
 public:
  static constexpr std::string_view RESOURCE_NAME = "AnimInfo";

  std::vector<Animation> list;                         ///< as stored
  std::map<std::string, Animation, std::less<>> dict;  ///< by name; filled by Init(), not stored

  static constexpr auto fields() {
    return std::tuple{engine::json::field("list", &AnimInfo::list)};
  }

  /// Parses a catalogue text and Init()s it.
  static engine::Result<AnimInfo> Parse(std::string_view text);
  /// Reads and parses the built-in "AnimInfo".
  static engine::Result<AnimInfo> Load(const engine::Resources& resources);

  /// Fills dict from list. Fails on a name that appears twice, leaving dict empty.
  engine::Result<void> Init();

  /// A rest ("R") is performed as "BOXING_WALK"; any other name is itself.
  static std::string_view FixAnim(std::string_view anim);

  /// The entry of FixAnim(anim).
  engine::Result<const Animation*> Find(std::string_view anim) const;
  engine::Result<bool> IsLoop(std::string_view anim) const;
  /// Whether the movement has a hit (a non-empty hitSoundPercent).
  engine::Result<bool> HasSound(std::string_view anim) const;
  engine::Result<std::string> Sound(std::string_view anim) const;
  engine::Result<std::string> GetAnimType(std::string_view anim) const;
  /// 0 for a movement without a hit; otherwise hitSoundPercent read with "." as the decimal
  /// separator whatever the locale. Fails when that is not a number from 0 to 1.
  engine::Result<float> GetHitSoundPercent(std::string_view anim) const;
};

/// One music clip of a training.
struct Song {
  /// The clip, kept encoded and played streamed; null until it is first chosen.
  engine::audio::StreamSourcePtr clip;
  std::string clipName;  ///< the clip's asset name; its first three characters are the tempo
  int bpm = 0;
  int num_played = 0;  ///< starts in this training

  /// A song of the clip, its tempo read from the name. Fails when the name does not begin with
  /// three decimal digits ("095 Title" is 95 BPM, "95a Title" is an error) or the tempo is 0.
  static engine::Result<Song> FromClip(engine::audio::StreamSourcePtr clip, std::string clipName);
  /// The tempo a clip name gives, with the errors of FromClip().
  static engine::Result<int> TempoOfClipName(std::string_view clipName);
};

}  // namespace kavro
