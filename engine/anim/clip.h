// Clip: keyframed local bone rotations, root translation and hand openness over one clip,
// with named events, read from a JSON clip file.
//
// Clip file (one per clip; times are fractions of the clip, 0..1, increasing per track):
//   {"name":"JAB","length":1.0,"loop":false,
//    "tracks":[{"bone":"pelvis","keys":[{"t":0.0,"r":[-35.0,8.0,0.0]},
//                                       {"t":0.35,"r":[-47.0,9.0,0.0],"ease":"out"}]}, ...],
//    "root":[{"t":0.0,"p":[0.0,0.0,0.0]}, ...],
//    "pelvisOffset":[{"t":0.0,"p":[0.0,-0.04,0.0]}, ...],
//    "hands":[{"t":0.0,"open":[0.0,0.0]}, ...],
//    "events":[{"name":"hit","t":0.35}]}
// - "r" is a local rotation from bind as Euler angles in degrees applied Y (turn), X (bend),
//   Z (tilt); it becomes a quaternion at load. A bone without a track keeps its bind rotation.
// - "root" "p" is the root's translation in metres; "pelvisOffset" "p" moves the pelvis from its
//   bind offset (metres, root frame); "open" is per hand (left, right) 0 = fist, 1 = open.
// - "ease" (optional) shapes the segment from that key to the next: "linear" (default), "in",
//   "out", "inout" or "step" (hold the key until the next).
// - Looping clips interpolate cyclically: after the last key the segment runs on to the first
//   key one period later, so a loop closes on its first frame.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/skeleton.h"
#include "engine/core/result.h"

namespace engine::anim {

enum class Ease : std::uint8_t { linear, in, out, inOut, step };

/// Applies an ease to a segment parameter u in [0, 1].
float applyEase(Ease ease, float u);

struct RotationKey {
  float t = 0;
  Quat rotation;
  Ease ease = Ease::linear;
};

struct VectorKey {
  float t = 0;
  Vec3 value;
  Ease ease = Ease::linear;
};

struct HandKey {
  float t = 0;
  std::array<float, 2> open{};
  Ease ease = Ease::linear;
};

struct ClipEvent {
  std::string name;
  float t = 0;  ///< fraction of the clip
};

class Clip {
 public:
  std::string name;
  float length = 1.0f;  ///< seconds
  bool loop = false;
  std::array<std::vector<RotationKey>, kBoneCount> tracks;  ///< indexed by Bone
  std::vector<VectorKey> root;
  std::vector<VectorKey> pelvisOffset;
  std::vector<HandKey> hands;
  std::vector<ClipEvent> events;

  /// Reads a clip file's text; errors name `source` and the offending key
  /// ("JAB.json: tracks[2].keys[1].t: times must increase").
  static Result<Clip> parse(std::string_view text, std::string_view source);
  /// Reads and parses a clip file; errors name the file.
  static Result<Clip> load(const std::filesystem::path& file);

  /// The pose at a fraction of the clip; loop = wrap the fraction into [0, 1) and interpolate
  /// across the seam, else clamp it to [0, 1].
  void sample(float fraction, bool loop, Pose& out) const;
  void sample(float fraction, Pose& out) const { sample(fraction, loop, out); }
  Pose sample(float fraction) const {
    Pose p;
    sample(fraction, loop, p);
    return p;
  }
  /// The root translation at a fraction (wrapped or clamped as in sample()).
  Vec3 rootAt(float fraction, bool loop) const;

  /// The clip file text, one track per line; rotations written as Y, X, Z degrees.
  std::string toJson() const;
};

/// The clips of a folder, by clip name, and the files that could not be read (one message each);
/// a bad file never stops the others from loading.
struct ClipFolder {
  std::map<std::string, std::shared_ptr<const Clip>, std::less<>> clips;
  std::vector<std::string> errors;
};

/// Loads every "*.json" file of a folder as a clip. A missing folder is one error.
ClipFolder loadClipFolder(const std::filesystem::path& folder);

}  // namespace engine::anim
