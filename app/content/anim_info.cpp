// The animation catalogue and the music clip record.
#include "app/content/anim_info.h"

#include <charconv>
#include <system_error>

#include "app/content/my_constants.h"
#include "engine/core/resources.h"

namespace kavro {

namespace {

// A rest is looked up under this name, so the catalogue needs an entry called "BOXING_WALK" or
// each lookup of a rest fails.
constexpr std::string_view BOXING_WALK = "BOXING_WALK";

std::string Quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

}  // namespace

// Only list comes from the text. Init() has to succeed before the object is handed out, because
// the lookups search dict and would find nothing in an unfilled one.
engine::Result<AnimInfo> AnimInfo::Parse(std::string_view text) {
  auto info = engine::json::read<AnimInfo>(text);
  if (!info) return engine::fail("animation catalogue is malformed: " + info.message());
  auto init = info->Init();
  if (!init) return init.error();
  return std::move(info.value());
}

engine::Result<AnimInfo> AnimInfo::Load(const engine::Resources& resources) {
  auto text = resources.loadText(RESOURCE_NAME);
  if (!text)
    return engine::fail("animation catalogue " + Quoted(RESOURCE_NAME) + ": " + text.message());
  return Parse(*text);
}

engine::Result<void> AnimInfo::Init() {
  // Starting from empty lets Init() run again after list has changed. dict holds copies, so an
  // edit to list doesn't reach the lookups until then.
  dict.clear();
  for (const Animation& a : list) {
    // emplace keeps the entry already there and reports false, which is how a repeated name is
    // noticed instead of silently losing one of the two.
    if (!dict.emplace(a.name, a).second) {
      dict.clear();
      return engine::fail("animation catalogue: " + Quoted(a.name) + " appears twice");
    }
  }
  return {};
}

std::string_view AnimInfo::FixAnim(std::string_view anim) {
  return anim == MyConstants::RECOVERY ? BOXING_WALK : anim;
}

// The pointer leads into this object's dict: it dangles once Init() runs again or the catalogue is
// destroyed, so copy what must last longer.
engine::Result<const Animation*> AnimInfo::Find(std::string_view anim) const {
  auto it = dict.find(FixAnim(anim));
  if (it == dict.end())
    return engine::fail("animation catalogue has no movement " + Quoted(FixAnim(anim)));
  return &it->second;
}

engine::Result<bool> AnimInfo::IsLoop(std::string_view anim) const {
  auto a = Find(anim);
  if (!a) return a.error();
  return (*a)->isLoop == "Y";
}

engine::Result<bool> AnimInfo::HasSound(std::string_view anim) const {
  auto a = Find(anim);
  if (!a) return a.error();
  return !(*a)->hitSoundPercent.empty();
}

engine::Result<std::string> AnimInfo::Sound(std::string_view anim) const {
  auto a = Find(anim);
  if (!a) return a.error();
  return (*a)->sound;
}

engine::Result<std::string> AnimInfo::GetAnimType(std::string_view anim) const {
  auto a = Find(anim);
  if (!a) return a.error();
  return (*a)->type;
}

// The whole text has to be a plain decimal. "0.45" gives 0.45; "0,45" stops at the comma and
// "4e-1" at the e, so ptr falls short of end and both fail, as does "1.2" by its range.
engine::Result<float> AnimInfo::GetHitSoundPercent(std::string_view anim) const {
  auto a = Find(anim);
  if (!a) return a.error();
  const std::string& text = (*a)->hitSoundPercent;
  // A hit at "0" also answers 0; HasSound() tells the two apart.
  if (text.empty()) return 0.0f;
  // from_chars reads the C locale's format ("." decimal) whatever the global locale is.
  float value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  // A fraction outside 0 … 1 (or NaN) would start the clip before the previous beat or never.
  if (ec != std::errc() || ptr != end || !(value >= 0.0f && value <= 1.0f))
    return engine::fail("animation catalogue: hitSoundPercent " + Quoted(text) + " of " +
                        Quoted((*a)->name) + " is not a fraction from 0 to 1");
  return value;
}

engine::Result<Song> Song::FromClip(engine::audio::StreamSourcePtr clip, std::string clipName) {
  // The tempo is read before clipName is moved into the song; afterwards the parameter no longer
  // reliably holds the name.
  auto bpm = TempoOfClipName(clipName);
  if (!bpm) return bpm.error();
  Song song;
  song.clip = std::move(clip);
  song.clipName = std::move(clipName);
  song.bpm = *bpm;
  return song;
}

engine::Result<int> Song::TempoOfClipName(std::string_view clipName) {
  int bpm = 0;
  // For "095 Title" bpm goes 0, 9, 95. The length test comes first, so a name shorter than three
  // characters fails without being read past its end.
  for (std::size_t i = 0; i < 3; ++i) {
    if (i >= clipName.size() || clipName[i] < '0' || clipName[i] > '9')
      return engine::fail("song " + Quoted(clipName) +
                          ": the name does not begin with a three-digit tempo");
    bpm = bpm * 10 + (clipName[i] - '0');
  }
  // A tempo of 0 would make the beat infinitely long.
  if (bpm == 0) return engine::fail("song " + Quoted(clipName) + ": tempo 0");
  return bpm;
}

}  // namespace kavro
