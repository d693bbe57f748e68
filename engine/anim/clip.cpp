/*
 * Turns clip files into Clip objects, samples them and writes them back as text. parse() reads the
 * JSON into plain records, then checks and converts them piece by piece, stopping at the first
 * error. The checks establish what sampling relies on: a positive length, and key times that
 * strictly increase within 0..1. sample() and rootAt() wrap or clamp the fraction, then let
 * locate() pick the two keys around it and the eased position between them. loadClipFolder() runs
 * load() over a folder and gathers both clips and errors.
 */
#include "engine/anim/clip.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "engine/core/files.h"
#include "engine/core/json.h"

namespace engine::anim {

namespace {

// The clip file as records; numbers missing from a key stay NaN so that validation can tell a
// missing time from a zero one.
constexpr float kUnset = std::numeric_limits<float>::quiet_NaN();

// One rotation key as read, before any check: r may have any number of values, and an empty ease
// means linear.
struct KeyRecord {
  float t = kUnset;
  std::vector<float> r;
  std::string ease;
  static constexpr auto fields() {
    return std::tuple{json::field("t", &KeyRecord::t), json::field("r", &KeyRecord::r),
                      json::field("ease", &KeyRecord::ease)};
  }
};

struct TrackRecord {
  std::string bone;
  std::vector<KeyRecord> keys;
  static constexpr auto fields() {
    return std::tuple{json::field("bone", &TrackRecord::bone),
                      json::field("keys", &TrackRecord::keys)};
  }
};

// Serves both "root" and "pelvisOffset", which share one key layout.
struct RootKeyRecord {
  float t = kUnset;
  std::vector<float> p;
  std::string ease;
  static constexpr auto fields() {
    return std::tuple{json::field("t", &RootKeyRecord::t), json::field("p", &RootKeyRecord::p),
                      json::field("ease", &RootKeyRecord::ease)};
  }
};

struct HandKeyRecord {
  float t = kUnset;
  std::vector<float> open;
  std::string ease;
  static constexpr auto fields() {
    return std::tuple{json::field("t", &HandKeyRecord::t),
                      json::field("open", &HandKeyRecord::open),
                      json::field("ease", &HandKeyRecord::ease)};
  }
};

struct EventRecord {
  std::string name;
  float t = kUnset;
  static constexpr auto fields() {
    return std::tuple{json::field("name", &EventRecord::name), json::field("t", &EventRecord::t)};
  }
};

struct ClipRecord {
  std::string name;
  float length = kUnset;
  bool loop = false;
  std::vector<TrackRecord> tracks;
  std::vector<RootKeyRecord> root;
  std::vector<RootKeyRecord> pelvisOffset;
  std::vector<HandKeyRecord> hands;
  std::vector<EventRecord> events;
  static constexpr auto fields() {
    return std::tuple{json::field("name", &ClipRecord::name),
                      json::field("length", &ClipRecord::length),
                      json::field("loop", &ClipRecord::loop),
                      json::field("tracks", &ClipRecord::tracks),
                      json::field("root", &ClipRecord::root),
                      json::field("pelvisOffset", &ClipRecord::pelvisOffset),
                      json::field("hands", &ClipRecord::hands),
                      json::field("events", &ClipRecord::events)};
  }
};

// Clips longer than this are certainly a typo (the longest stretch is 16 s).
constexpr float kMaxLength = 600.0f;

// Builds the place named in error messages: ("tracks", 2) gives "tracks[2]", and parse() joins two
// of them into "tracks[2].keys[1]".
std::string keyPath(std::string_view list, std::size_t i) {
  return std::string(list) + "[" + std::to_string(i) + "]";
}

// A key without an ease arrives as an empty string and counts as linear. Names are matched
// exactly, in lower case.
Result<Ease> parseEase(const std::string& s) {
  if (s.empty() || s == "linear") return Ease::linear;
  if (s == "in") return Ease::in;
  if (s == "out") return Ease::out;
  if (s == "inout") return Ease::inOut;
  if (s == "step") return Ease::step;
  return fail("unknown ease \"" + s + "\" (linear, in, out, inout or step)");
}

// Must stay the inverse of parseEase(), or toJson() would write names that parse() rejects.
const char* easeName(Ease e) {
  switch (e) {
    case Ease::linear:
      return "linear";
    case Ease::in:
      return "in";
    case Ease::out:
      return "out";
    case Ease::inOut:
      return "inout";
    case Ease::step:
      return "step";
  }
  return "linear";
}

// True for an empty list, so callers check the size as well.
bool finite(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

// Checks a key's time against the previous one of its list; `path` names the key.
Result<void> checkTime(float t, float previous, const std::string& path) {
  // Tested first, because NaN would also fail the range test and get the less helpful message.
  if (std::isnan(t)) return fail(path + ".t: missing");
  if (!(t >= 0.0f && t <= 1.0f)) return fail(path + ".t: must be a clip fraction in 0..1");
  // Equal times are refused too. Callers start previous at -1, below any valid time, so a first
  // key at 0 passes.
  if (t <= previous) return fail(path + ".t: times must increase");
  return {};
}

// The pointers refer into the key list and last only while it is unchanged. When a and b are the
// same key, its value is simply held.
template <class K>
struct Segment {
  const K* a;
  const K* b;
  float u;  // 0 at a, 1 at b, eased
};

// The pair of keys around fraction f and the position between them.
template <class K>
Segment<K> locate(const std::vector<K>& keys, float f, bool loop) {
  // Needs at least one key, and a fraction that has already been through wrapFraction().
  const K& first = keys.front();
  const K& last = keys.back();
  if (keys.size() == 1) return {&first, &first, 0.0f};
  float ta, tb;
  const K* a;
  const K* b;
  // Outside its keys a single motion holds the nearest end key, so only loops reach the two seam
  // branches below.
  if (!loop) {
    if (f <= first.t) return {&first, &first, 0.0f};
    if (f >= last.t) return {&last, &last, 0.0f};
  }
  // The seam of a loop, with the last key moved one period back. With keys at 0.2 and 0.8, f = 0.1
  // lies between -0.2 and 0.2, so u is 0.3 / 0.4 = 0.75 before easing.
  if (f < first.t) {
    a = &last, b = &first, ta = last.t - 1.0f, tb = first.t;
  } else if (f >= last.t) {
    a = &last, b = &first, ta = last.t, tb = first.t + 1.0f;
  } else {
    // Finds the first key later than f. The branches above leave first.t <= f < last.t, so it is
    // neither the first key nor the end, and it - 1 exists. A key exactly at f becomes a.
    auto it =
        std::upper_bound(keys.begin(), keys.end(), f, [](float v, const K& k) { return v < k.t; });
    b = &*it;
    a = &*(it - 1);
    ta = a->t, tb = b->t;
  }
  float span = tb - ta;
  // Only keys at both 0 and 1 give a seam of no length; holding the key avoids dividing by zero.
  if (span <= 0.0f) return {a, a, 0.0f};
  // The ease belongs to the key that opens the segment, so in a loop the last key's ease shapes
  // the seam.
  return {a, b, applyEase(a->ease, (f - ta) / span)};
}

float wrapFraction(float f, bool loop) {
  if (!std::isfinite(f)) return 0.0f;
  if (loop) {
    f -= std::floor(f);
    // Rounding can lift a tiny negative fraction to exactly 1: -1e-9 plus 1 is 1.0 in float. That
    // point is the loop's start, so it becomes 0.
    return f >= 1.0f ? 0.0f : f;
  }
  return std::clamp(f, 0.0f, 1.0f);
}

float round2(float v) {
  float r = std::round(v * 100.0f) / 100.0f;
  return r == 0.0f ? 0.0f : r;  // no "-0.0"
}

}  // namespace

// At u = 0.5, in gives 0.25, out 0.75 and inOut 0.5. Step stays at 0, so the opening key holds
// until locate() moves on to the next segment.
float applyEase(Ease ease, float u) {
  switch (ease) {
    case Ease::linear:
      return u;
    case Ease::in:
      return u * u;
    case Ease::out:
      return u * (2.0f - u);
    case Ease::inOut:
      return u * u * (3.0f - 2.0f * u);
    case Ease::step:
      return 0.0f;
  }
  return u;
}

Result<Clip> Clip::parse(std::string_view text, std::string_view source) {
  std::string src(source);
  auto rec = json::read<ClipRecord>(text);
  if (!rec) return fail(src + ": " + rec.message());
  ClipRecord& r = rec.value();
  // Puts the source name before a message; errors passed through it need no further prefix.
  auto bad = [&](const std::string& what) { return fail(src + ": " + what); };

  Clip clip;
  if (r.name.empty()) return bad("name: missing");
  clip.name = r.name;
  if (std::isnan(r.length)) return bad("length: missing");
  // The lower bound matters beyond this file: the animator divides by length.
  if (!(r.length > 0.0f && r.length <= kMaxLength))
    return bad("length: must be more than 0 and at most 600 seconds");
  clip.length = r.length;
  clip.loop = r.loop;

  // A second track for a bone would append to the same key list and break its time order.
  std::array<bool, kBoneCount> seen{};
  for (std::size_t i = 0; i < r.tracks.size(); ++i) {
    const TrackRecord& tr = r.tracks[i];
    std::string path = keyPath("tracks", i);
    auto bone = boneByName(tr.bone);
    if (!bone) return bad(path + ".bone: unknown bone \"" + tr.bone + "\"");
    if (seen[index(*bone)]) return bad(path + ".bone: second track for \"" + tr.bone + "\"");
    seen[index(*bone)] = true;
    // A bone that should keep its bind rotation has its track left out, not left empty.
    if (tr.keys.empty()) return bad(path + ".keys: no keys");
    auto& keys = clip.tracks[index(*bone)];
    float previous = -1.0f;
    for (std::size_t k = 0; k < tr.keys.size(); ++k) {
      const KeyRecord& kr = tr.keys[k];
      std::string kp = path + "." + keyPath("keys", k);
      if (auto c = checkTime(kr.t, previous, kp); !c) return bad(c.message());
      previous = kr.t;
      if (kr.r.size() != 3 || !finite(kr.r))
        return bad(kp + ".r: expected three angles [y, x, z] in degrees");
      auto ease = parseEase(kr.ease);
      if (!ease) return bad(kp + ".ease: " + ease.message());
      // The file's order is turn, bend, tilt, that is Y, X, Z, not X, Y, Z.
      Quat q = fromEulerYXZ(kr.r[0], kr.r[1], kr.r[2]);
      // Neighbouring keys in one hemisphere, so that interpolation takes the short way.
      if (!keys.empty() && dot(keys.back().rotation, q) < 0.0f) q = negate(q);
      keys.push_back({kr.t, q, *ease});
    }
  }

  // Shared by both position lists. Its errors already carry the source and list name, so the
  // callers return them as they are.
  auto readPositions = [&](const std::vector<RootKeyRecord>& list, std::string_view listName,
                           std::vector<VectorKey>& out) -> Result<void> {
    float previous = -1.0f;
    for (std::size_t k = 0; k < list.size(); ++k) {
      const RootKeyRecord& kr = list[k];
      std::string kp = keyPath(listName, k);
      if (auto c = checkTime(kr.t, previous, kp); !c) return bad(c.message());
      previous = kr.t;
      if (kr.p.size() != 3 || !finite(kr.p))
        return bad(kp + ".p: expected a position [x, y, z] in metres");
      auto ease = parseEase(kr.ease);
      if (!ease) return bad(kp + ".ease: " + ease.message());
      out.push_back({kr.t, {kr.p[0], kr.p[1], kr.p[2]}, *ease});
    }
    return {};
  };
  if (auto ok = readPositions(r.root, "root", clip.root); !ok) return ok.error();
  if (auto ok = readPositions(r.pelvisOffset, "pelvisOffset", clip.pelvisOffset); !ok)
    return ok.error();

  float previous = -1.0f;
  for (std::size_t k = 0; k < r.hands.size(); ++k) {
    const HandKeyRecord& kr = r.hands[k];
    std::string kp = keyPath("hands", k);
    if (auto c = checkTime(kr.t, previous, kp); !c) return bad(c.message());
    previous = kr.t;
    if (kr.open.size() != 2 || !finite(kr.open) ||
        std::any_of(kr.open.begin(), kr.open.end(), [](float v) { return v < 0 || v > 1; }))
      return bad(kp + ".open: expected [left, right], each 0 (fist) to 1 (open)");
    auto ease = parseEase(kr.ease);
    if (!ease) return bad(kp + ".ease: " + ease.message());
    clip.hands.push_back({kr.t, {kr.open[0], kr.open[1]}, *ease});
  }

  // Events skip checkTime(): they may share a time or stand out of order. The animator goes
  // through the whole list and fires in list order.
  for (std::size_t k = 0; k < r.events.size(); ++k) {
    const EventRecord& er = r.events[k];
    std::string kp = keyPath("events", k);
    if (er.name.empty()) return bad(kp + ".name: missing");
    if (std::isnan(er.t)) return bad(kp + ".t: missing");
    if (!(er.t >= 0.0f && er.t <= 1.0f)) return bad(kp + ".t: must be a clip fraction in 0..1");
    clip.events.push_back({er.name, er.t});
  }
  return clip;
}

Result<Clip> Clip::load(const std::filesystem::path& file) {
  auto text = files::read(file);
  if (!text) return text.error();
  // The path serves as the source, so parse errors name the file.
  return parse(*text, file.string());
}

void Clip::sample(float fraction, bool looping, Pose& out) const {
  float f = wrapFraction(fraction, looping);
  for (std::size_t b = 0; b < kBoneCount; ++b) {
    const auto& keys = tracks[b];
    if (keys.empty()) {
      // Written even without a track, so a reused pose keeps no rotation from an earlier sample.
      out.rotation[b] = Quat{};
      continue;
    }
    auto s = locate(keys, f, looping);
    // Comparing the pointers skips the slerp when a single key is held.
    out.rotation[b] = s.a == s.b ? s.a->rotation : slerp(s.a->rotation, s.b->rotation, s.u);
  }
  out.root = rootAt(f, looping);
  if (pelvisOffset.empty()) {
    out.pelvisOffset = {};
  } else {
    auto s = locate(pelvisOffset, f, looping);
    out.pelvisOffset = lerp(s.a->value, s.b->value, s.u);
  }
  if (hands.empty()) {
    out.handOpen = {0.0f, 0.0f};
  } else {
    auto s = locate(hands, f, looping);
    for (std::size_t h = 0; h < 2; ++h)
      out.handOpen[h] = s.a->open[h] + (s.b->open[h] - s.a->open[h]) * s.u;
  }
}

Vec3 Clip::rootAt(float fraction, bool looping) const {
  if (root.empty()) return {};
  // Wraps for itself because callers such as the animator's root motion pass fractions beyond 1; a
  // fraction already wrapped by sample() is unchanged.
  auto s = locate(root, wrapFraction(fraction, looping), looping);
  return lerp(s.a->value, s.b->value, s.u);
}

std::string Clip::toJson() const {
  json::Writer w;
  std::string out;
  // A fresh writer per piece: a finished top-level value leaves the writer expecting a comma.
  auto flush = [&] {
    out += w.take();
    w = json::Writer{};
  };
  // The header as an object, reopened for the lists that follow one per line.
  w.beginObject();
  w.key("name");
  w.value(name);
  w.key("length");
  w.value(length);
  w.key("loop");
  w.value(loop);
  w.endObject();
  out = w.take();
  w = json::Writer{};
  // Drops the header's closing brace so that the lists join the same object; the "}" added at the
  // very end closes it.
  out.pop_back();
  auto easeOf = [&](Ease e) {
    // Linear is what parseEase() assumes when the ease is absent, so it is left out.
    if (e != Ease::linear) {
      w.key("ease");
      w.value(easeName(e));
    }
  };
  out += ",\n\"tracks\":[";
  bool firstTrack = true;
  for (std::size_t b = 0; b < kBoneCount; ++b) {
    // Skipped because parse() refuses a track with no keys.
    if (tracks[b].empty()) continue;
    out += firstTrack ? "\n" : ",\n";
    firstTrack = false;
    w.beginObject();
    w.key("bone");
    w.value(kBones[b].name);
    w.key("keys");
    w.beginArray();
    for (const auto& k : tracks[b]) {
      auto e = toEulerYXZ(k.rotation);
      w.beginObject();
      w.key("t");
      // Times are not rounded: two close keys could become equal, and parse() would then reject
      // the text.
      w.value(k.t);
      w.key("r");
      w.beginArray();
      // Angles are kept to 0.01 degree, so a clip read back can differ slightly from this one.
      for (float a : e) w.value(round2(a));
      w.endArray();
      easeOf(k.ease);
      w.endObject();
    }
    w.endArray();
    w.endObject();
    flush();
  }
  // listName also carries the punctuation that ends the piece before it; for "root" that includes
  // the bracket closing the tracks. An empty list comes out as [], which parse() accepts.
  auto positions = [&](const char* listName, const std::vector<VectorKey>& list) {
    out += listName;
    w.beginArray();
    for (const auto& k : list) {
      w.beginObject();
      w.key("t");
      w.value(k.t);
      w.key("p");
      w.beginArray();
      // Rounds to 0.1 mm; adding 0.0f turns a negative zero into a plain one.
      for (float v : {k.value.x, k.value.y, k.value.z}) w.value(std::round(v * 1e4f) / 1e4f + 0.0f);
      w.endArray();
      easeOf(k.ease);
      w.endObject();
    }
    w.endArray();
    flush();
  };
  positions("\n],\n\"root\":", root);
  positions(",\n\"pelvisOffset\":", pelvisOffset);
  out += ",\n\"hands\":";
  w.beginArray();
  for (const auto& k : hands) {
    w.beginObject();
    w.key("t");
    w.value(k.t);
    w.key("open");
    w.beginArray();
    for (float v : k.open) w.value(round2(v));
    w.endArray();
    easeOf(k.ease);
    w.endObject();
  }
  w.endArray();
  flush();
  out += ",\n\"events\":";
  w.beginArray();
  for (const auto& e : events) {
    w.beginObject();
    w.key("name");
    w.value(e.name);
    w.key("t");
    w.value(e.t);
    w.endObject();
  }
  w.endArray();
  flush();
  out += "}\n";
  return out;
}

ClipFolder loadClipFolder(const std::filesystem::path& folder) {
  ClipFolder result;
  std::error_code ec;
  // The error_code form reports a missing folder through ec instead of throwing.
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) {
    result.errors.push_back(folder.string() + ": cannot list the clip folder (" + ec.message() +
                            ")");
    return result;
  }
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : it)
    if (entry.path().extension() == ".json") paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());  // deterministic order for errors and duplicates
  for (const auto& p : paths) {
    auto clip = Clip::load(p);
    if (!clip) {
      result.errors.push_back(clip.message());
      continue;
    }
    std::string name = clip->name;
    // Clips are keyed by the name inside the file, not by the file name. On a clash the first path
    // in sorted order keeps the name.
    if (result.clips.count(name)) {
      result.errors.push_back(p.string() + ": name \"" + name + "\" is taken by another clip");
      continue;
    }
    // The name was copied out earlier because the clip is moved here. Clips are shared as const,
    // so several animator states can play the same one.
    result.clips.emplace(std::move(name), std::make_shared<const Clip>(std::move(clip.value())));
  }
  return result;
}

}  // namespace engine::anim
