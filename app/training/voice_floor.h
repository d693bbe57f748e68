// VoiceFloor: one voice at a time. The spoken names and the instructor share one floor on the
// audio clock: each voice takes a turn (its frames from first to last sample) before it is
// scheduled, and nothing that has taken a turn is ever cut or talked over.
//
// The rule when two would collide: first come, first served. A spoken name is scheduled a beat
// ahead only when its whole clip fits before the next turn already taken (and before the next
// name of its line); otherwise it is not spoken and its beat keeps its hit sound. The instructor
// waits for the voice on the floor to end (at most a name and a beat) and then speaks; names
// that would run into its turn give way.
//
// A global audio pause holds every voice and every scheduled start, so turns not yet over move
// later by exactly the frames held.
#pragma once

#include <cstdint>
#include <vector>

namespace engine::audio {
class Mixer;
}

namespace kavro {

class VoiceFloor {
 public:
  enum class Speaker { Name, Instructor };
  struct Turn {
    std::int64_t from = 0, to = 0;  ///< frames [from, to)
    Speaker speaker = Speaker::Name;
  };
  /// Silence kept between two voices, so that words never run together.
  static constexpr std::int64_t kGapFrames = 48000 / 25;  // 40 ms

  /// `mixer` (may be null) tells the present frame and the frames held by pauses.
  explicit VoiceFloor(const engine::audio::Mixer* mixer = nullptr) : mixer_(mixer) {}

  /// Whether [from, to) keeps the gap to every turn.
  bool IsFree(std::int64_t from, std::int64_t to);
  /// The first frame at or after `from` where `length` frames are free.
  std::int64_t FirstFree(std::int64_t from, std::int64_t length);
  /// Where the first turn that ends after `from` begins (minus the gap), or INT64_MAX: how far a
  /// voice starting at `from` may run.
  std::int64_t FreeUntil(std::int64_t from);
  /// Whether a name is sounding at `frame`.
  bool NameAt(std::int64_t frame);
  void Take(std::int64_t from, std::int64_t to, Speaker speaker);
  /// Forgets every turn (the training stopped every voice).
  void Clear() { turns_.clear(); }
  const std::vector<Turn>& turns();

 private:
  void Sync();
  const engine::audio::Mixer* mixer_;
  std::vector<Turn> turns_;
  std::int64_t pausedFrames_ = -1;
};

}  // namespace kavro
