// The voice floor.
#include "app/training/voice_floor.h"

#include <algorithm>
#include <limits>

#include "engine/audio/mixer.h"

namespace kavro {

void VoiceFloor::Sync() {
  if (!mixer_) return;
  const std::int64_t held = mixer_->pausedFrames();
  const std::int64_t now = mixer_->dspFrames();
  if (pausedFrames_ >= 0 && held != pausedFrames_) {
    // The pause held every voice: what was not over yet is that much later.
    const std::int64_t moved = held - pausedFrames_;
    for (Turn& t : turns_) {
      if (t.to + moved <= now) continue;
      if (t.from >= now - moved) t.from += moved;
      t.to += moved;
    }
  }
  pausedFrames_ = held;
  // Turns long over are of no more use.
  std::erase_if(turns_, [&](const Turn& t) { return t.to + kGapFrames < now; });
}

const std::vector<VoiceFloor::Turn>& VoiceFloor::turns() {
  Sync();
  return turns_;
}

bool VoiceFloor::IsFree(std::int64_t from, std::int64_t to) {
  Sync();
  return std::none_of(turns_.begin(), turns_.end(), [&](const Turn& t) {
    return from < t.to + kGapFrames && t.from < to + kGapFrames;
  });
}

std::int64_t VoiceFloor::FirstFree(std::int64_t from, std::int64_t length) {
  Sync();
  std::int64_t at = from;
  // Each pass moves past one turn in the way; turns are few.
  for (std::size_t pass = 0; pass <= turns_.size(); ++pass) {
    bool moved = false;
    for (const Turn& t : turns_) {
      if (at < t.to + kGapFrames && t.from < at + length + kGapFrames) {
        at = t.to + kGapFrames;
        moved = true;
      }
    }
    if (!moved) break;
  }
  return at;
}

std::int64_t VoiceFloor::FreeUntil(std::int64_t from) {
  Sync();
  std::int64_t until = std::numeric_limits<std::int64_t>::max();
  for (const Turn& t : turns_)
    if (t.to + kGapFrames > from) until = std::min(until, t.from - kGapFrames);
  return until;
}

bool VoiceFloor::NameAt(std::int64_t frame) {
  Sync();
  return std::any_of(turns_.begin(), turns_.end(), [&](const Turn& t) {
    return t.speaker == Speaker::Name && t.from <= frame && frame < t.to;
  });
}

void VoiceFloor::Take(std::int64_t from, std::int64_t to, Speaker speaker) {
  Sync();
  turns_.push_back({from, std::max(from, to), speaker});
}

}  // namespace kavro
