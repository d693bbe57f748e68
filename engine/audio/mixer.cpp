// Mixer: main-thread bookkeeping and the lock-free render path of the audio callback.
#include "engine/audio/mixer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"

namespace engine::audio {
namespace {

float clampVolume(float v) {
  return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

std::uint32_t slotOf(SourceId id) {
  return (id.value & 0xFF) - 1;
}
std::uint32_t generationOf(SourceId id) {
  return id.value >> 8;
}

}  // namespace

Mixer::Mixer() = default;
// The device has stopped calling render() by now, so everything is released on this thread.
Mixer::~Mixer() = default;

// ---- main thread ----

Mixer::SourceState* Mixer::state(SourceId id) {
  return const_cast<SourceState*>(static_cast<const Mixer*>(this)->state(id));
}

const Mixer::SourceState* Mixer::state(SourceId id) const {
  if (!id.valid()) return nullptr;
  const std::uint32_t slot = slotOf(id);
  if (slot >= static_cast<std::uint32_t>(kMaxSources)) return nullptr;
  const SourceState& s = sources_[slot];
  return s.alive && s.generation == generationOf(id) ? &s : nullptr;
}

void Mixer::collect() {
  auto drainReturns = [this] {
    while (ClipPtr* p = returns_.front()) {
      ClipPtr done = std::move(*p);
      returns_.pop();
    }
  };
  drainReturns();
  while (!overflow_.empty() && commands_.push(std::move(overflow_.front()))) {
    overflow_.pop_front();
    drainReturns();  // keeps the return ring from ever filling up
  }
}

void Mixer::post(Command command) {
  collect();
  // Commands that do not fit wait on this side, in order, so nothing is lost while the callback
  // is behind (or, on the null device, until the next render).
  if (!overflow_.empty() || !commands_.push(std::move(command)))
    overflow_.push_back(std::move(command));
}

void Mixer::postState(SourceId id, SourceState& s, Op op, bool playing, bool resetsPosition,
                      std::int64_t frame, float value, ClipPtr clip) {
  // The flag covers the commands the callback has not seen yet.
  const bool allSeen = (status_[slotOf(id)].state.load(std::memory_order_acquire) >> 1) == s.seq;
  s.positionReset = resetsPosition || (!allSeen && s.positionReset);
  ++s.seq;
  s.predictedPlaying = playing;
  post({op, static_cast<std::uint8_t>(slotOf(id)), false, s.seq, frame, value, std::move(clip)});
}

std::int64_t Mixer::frameAt(double dspTime) const {
  if (!std::isfinite(dspTime)) return -1;
  // Far past the longest session; keeps llround in range.
  return std::llround(std::clamp(dspTime, 0.0, 1e12) * kSampleRate);
}

SourceId Mixer::createSource() {
  for (int slot = 0; slot < kMaxSources; ++slot) {
    SourceState& s = sources_[slot];
    if (s.alive) continue;
    const std::uint32_t generation = (s.generation + 1) & 0xFFFFFF;
    const std::uint32_t seq = s.seq;
    s = SourceState{};
    s.alive = true;
    s.generation = generation == 0 ? 1 : generation;
    s.seq = seq;  // never reused, so a stale report of the slot's last owner is never believed
    SourceId id{(s.generation << 8) | static_cast<std::uint32_t>(slot + 1)};
    postState(id, s, Op::Create, false, true);
    return id;
  }
  log::warn("audio: all {} sources in use", kMaxSources);
  return {};
}

void Mixer::destroySource(SourceId id) {
  SourceState* s = state(id);
  if (!s) return;
  postState(id, *s, Op::Destroy, false, true);
  s->alive = false;
  s->clip.reset();
}

void Mixer::setClip(SourceId id, ClipPtr clip) {
  if (SourceState* s = state(id)) s->clip = std::move(clip);
}

ClipPtr Mixer::clip(SourceId id) const {
  const SourceState* s = state(id);
  return s ? s->clip : nullptr;
}

void Mixer::setVolume(SourceId id, float volume) {
  SourceState* s = state(id);
  if (!s) return;
  s->volume = clampVolume(volume);
  post({Op::SetVolume, static_cast<std::uint8_t>(slotOf(id)), false, s->seq, 0, s->volume, {}});
}

float Mixer::volume(SourceId id) const {
  const SourceState* s = state(id);
  return s ? s->volume : 0.0f;
}

void Mixer::setLoop(SourceId id, bool loop) {
  SourceState* s = state(id);
  if (!s) return;
  s->loop = loop;
  post({Op::SetLoop, static_cast<std::uint8_t>(slotOf(id)), loop, s->seq, 0, 0, {}});
}

bool Mixer::loop(SourceId id) const {
  const SourceState* s = state(id);
  return s && s->loop;
}

void Mixer::setIgnoreListenerPause(SourceId id, bool ignore) {
  SourceState* s = state(id);
  if (!s) return;
  s->ignorePause = ignore;
  post({Op::SetIgnorePause, static_cast<std::uint8_t>(slotOf(id)), ignore, s->seq, 0, 0, {}});
}

bool Mixer::ignoreListenerPause(SourceId id) const {
  const SourceState* s = state(id);
  return s && s->ignorePause;
}

void Mixer::play(SourceId id) {
  SourceState* s = state(id);
  if (!s || !s->clip || s->clip->frames() == 0) return;
  postState(id, *s, Op::Play, true, true, -1, 0, s->clip);
}

void Mixer::playScheduled(SourceId id, double dspTime) {
  SourceState* s = state(id);
  if (!s || !s->clip || s->clip->frames() == 0) return;
  postState(id, *s, Op::Play, true, true, frameAt(dspTime), 0, s->clip);
}

void Mixer::setScheduledEndTime(SourceId id, double dspTime) {
  SourceState* s = state(id);
  if (!s) return;
  post({Op::SetEnd, static_cast<std::uint8_t>(slotOf(id)), false, s->seq, frameAt(dspTime), 0, {}});
}

void Mixer::stop(SourceId id) {
  if (SourceState* s = state(id)) postState(id, *s, Op::Stop, false, true);
}

void Mixer::playOneShot(SourceId id, ClipPtr clip, float volumeScale) {
  SourceState* s = state(id);
  if (!s || !clip || clip->frames() == 0) return;
  const float scale = std::isfinite(volumeScale) ? std::max(volumeScale, 0.0f) : 0.0f;
  postState(id, *s, Op::OneShot, true, false, 0, scale, std::move(clip));
}

bool Mixer::isPlaying(SourceId id) const {
  const SourceState* s = state(id);
  if (!s) return false;
  const std::uint64_t st = status_[slotOf(id)].state.load(std::memory_order_acquire);
  // Until the callback has seen the newest command, what that command will do is the answer.
  if ((st >> 1) != s->seq) return s->predictedPlaying;
  return (st & 1) != 0;
}

double Mixer::playPosition(SourceId id) const {
  const SourceState* s = state(id);
  if (!s) return 0;
  const Status& st = status_[slotOf(id)];
  if ((st.state.load(std::memory_order_acquire) >> 1) != s->seq && s->positionReset) return 0;
  return static_cast<double>(st.position.load(std::memory_order_relaxed)) / kSampleRate;
}

void Mixer::setPaused(bool paused) {
  paused_ = paused;
  post({Op::SetPaused, 0, paused, 0, 0, 0, {}});
}

void Mixer::setMasterVolume(float volume) {
  masterVolume_ = clampVolume(volume);
  post({Op::SetMaster, 0, false, 0, 0, masterVolume_, {}});
}

// ---- audio thread ----

void Mixer::release(ClipPtr& clip) {
  if (!clip) return;
  if (returns_.push(std::move(clip))) return;
  // Cannot happen while the main thread drains on every call (the ring holds more than the
  // callback can own); kept so that the callback still never frees.
  if (deferredCount_ < static_cast<int>(deferred_.size()))
    deferred_[deferredCount_++] = std::move(clip);
}

void Mixer::stopVoices(SourceRt& s, int slot) {
  release(s.voice.clip);
  s.voice.active = false;
  s.voice.pos = 0;
  if (s.oneShots > 0) {
    for (OneShot& o : oneShots_) {
      if (!o.active || o.slot != slot) continue;
      release(o.clip);
      o.active = false;
    }
  }
  s.oneShots = 0;
}

void Mixer::apply(Command& c, std::int64_t now) {
  SourceRt& s = rt_[c.slot];
  const bool silent = !s.voice.active && s.oneShots == 0;
  switch (c.op) {
    case Op::Create:
      stopVoices(s, c.slot);
      s = SourceRt{};
      s.alive = true;
      break;
    case Op::Destroy:
      stopVoices(s, c.slot);
      s.alive = false;
      break;
    case Op::Play:
      release(s.voice.clip);
      s.voice.clip = std::move(c.clip);
      s.voice.active = true;
      s.voice.pos = 0;
      s.voice.start = c.frame < 0 ? now : c.frame;
      s.voice.end = kNever;
      if (silent) s.gain = s.target;  // starting from silence: no fade in
      break;
    case Op::Stop:
      stopVoices(s, c.slot);
      break;
    case Op::SetEnd:
      s.voice.end = c.frame;
      break;
    case Op::SetVolume:
      s.target = c.value;
      if (silent) s.gain = c.value;
      break;
    case Op::SetLoop:
      s.loop = c.flag;
      break;
    case Op::SetIgnorePause:
      s.ignorePause = c.flag;
      break;
    case Op::OneShot: {
      OneShot* slot = nullptr;
      for (OneShot& o : oneShots_) {
        if (!o.active) {
          slot = &o;
          break;
        }
        if (!slot || o.order < slot->order) slot = &o;
      }
      if (slot->active) {  // all in use: the oldest gives way
        release(slot->clip);
        --rt_[slot->slot].oneShots;
      }
      slot->clip = std::move(c.clip);
      slot->active = true;
      slot->slot = c.slot;
      slot->pos = 0;
      slot->scale = c.value;
      slot->order = ++oneShotOrder_;
      ++s.oneShots;
      if (silent) s.gain = s.target;
      break;
    }
    case Op::SetPaused:
      rtPaused_ = c.flag;
      return;
    case Op::SetMaster:
      masterTarget_ = c.value;
      return;
  }
  s.seq = c.seq;
}

void Mixer::mixVoice(SourceRt& s, float* mix, int frames, std::int64_t blockStart) {
  Voice& v = s.voice;
  const std::int64_t total = static_cast<std::int64_t>(v.clip->frames());
  int i = 0;
  if (v.start > blockStart) {
    if (v.start >= blockStart + frames) {  // not yet, unless its end comes first
      if (v.end <= blockStart + frames) {
        release(v.clip);
        v.active = false;
      }
      return;
    }
    i = static_cast<int>(v.start - blockStart);
  }
  int limit = frames;
  if (v.end != kNever && v.end < blockStart + frames)
    limit = static_cast<int>(std::max<std::int64_t>(v.end - blockStart, i));

  const float* src = v.clip->samples().data();
  while (i < limit && total > 0) {
    if (v.pos >= total) {
      if (!s.loop) break;
      v.pos = 0;  // wrap on the very next frame: no gap
    }
    const int n = static_cast<int>(std::min<std::int64_t>(limit - i, total - v.pos));
    const float* from = src + v.pos * kChannels;
    float* to = mix + i * kChannels;
    for (int k = 0; k < n * kChannels; ++k) to[k] += from[k];
    v.pos += n;
    i += n;
  }
  const bool ended = total == 0 || (v.pos >= total && !s.loop);
  const bool cut = v.end != kNever && v.end <= blockStart + frames;
  if (ended || cut) {
    release(v.clip);
    v.active = false;
    v.pos = 0;
  }
}

void Mixer::mixOneShot(OneShot& o, float* mix, int frames) {
  const std::int64_t total = static_cast<std::int64_t>(o.clip->frames());
  const int n = static_cast<int>(std::min<std::int64_t>(frames, total - o.pos));
  const float* from = o.clip->samples().data() + o.pos * kChannels;
  for (int k = 0; k < n * kChannels; ++k) mix[k] += from[k] * o.scale;
  o.pos += n;
  if (o.pos >= total) {
    release(o.clip);
    o.active = false;
    --rt_[o.slot].oneShots;
  }
}

void Mixer::renderBlock(float* out, int frames) {
  const int samples = frames * kChannels;
  std::fill(out, out + samples, 0.0f);
  const std::int64_t blockStart = rtFrames_;
  constexpr float kStep = 1.0f / kGainRampFrames;

  for (int slot = 0; slot < kMaxSources; ++slot) {
    SourceRt& s = rt_[slot];
    if (!s.alive || (!s.voice.active && s.oneShots == 0)) continue;
    if (rtPaused_ && !s.ignorePause) {
      // Held: what has not begun or ended yet keeps its distance to the held position.
      if (s.voice.active) {
        if (s.voice.start >= blockStart) s.voice.start += frames;
        if (s.voice.end != kNever) s.voice.end += frames;
      }
      continue;
    }
    if (s.oneShots == 0 && s.voice.start >= blockStart + frames && s.voice.end == kNever) {
      s.gain = s.target;  // nothing sounds in this block: no glide to hear
      continue;
    }

    float* mix = scratch_.data();
    std::fill(mix, mix + samples, 0.0f);
    if (s.voice.active) mixVoice(s, mix, frames, blockStart);
    if (s.oneShots > 0) {
      for (OneShot& o : oneShots_)
        if (o.active && o.slot == slot) mixOneShot(o, mix, frames);
    }

    float g = s.gain;
    const float t = s.target;
    if (g == t) {
      for (int k = 0; k < samples; ++k) out[k] += mix[k] * g;
    } else {
      for (int f = 0; f < frames; ++f) {
        g = g < t ? std::min(t, g + kStep) : std::max(t, g - kStep);
        out[2 * f] += mix[2 * f] * g;
        out[2 * f + 1] += mix[2 * f + 1] * g;
      }
      s.gain = g;
    }
  }

  float g = masterGain_;
  const float t = masterTarget_;
  for (int f = 0; f < frames; ++f) {
    if (g != t) g = g < t ? std::min(t, g + kStep) : std::max(t, g - kStep);
    out[2 * f] = std::clamp(out[2 * f] * g, -1.0f, 1.0f);
    out[2 * f + 1] = std::clamp(out[2 * f + 1] * g, -1.0f, 1.0f);
  }
  masterGain_ = g;
  rtFrames_ += frames;
  if (rtPaused_) rtPausedFrames_ += frames;
}

void Mixer::applyCommands() {
  while (Command* c = commands_.front()) {
    apply(*c, rtFrames_);
    commands_.pop();
  }
}

void Mixer::renderOnMainThread(float* out, int frames) {
  collect();
  while (!overflow_.empty()) {
    applyCommands();
    collect();
  }
  render(out, frames);
}

bool Mixer::advanceIfSilentOnMainThread(int frames) {
  collect();
  if (!overflow_.empty() || deferredCount_ > 0) return false;
  applyCommands();
  for (int slot = 0; slot < kMaxSources; ++slot) {
    const SourceRt& s = rt_[slot];
    if (s.alive && (s.voice.active || s.oneShots > 0)) return false;
  }
  rtFrames_ += frames;
  if (rtPaused_) rtPausedFrames_ += frames;
  pausedFrames_.store(rtPausedFrames_, std::memory_order_release);
  frames_.store(rtFrames_, std::memory_order_release);
  return true;
}

void Mixer::render(float* out, int frames) {
  for (int i = 0; i < deferredCount_;) {
    if (!returns_.push(std::move(deferred_[i]))) break;
    deferred_[i] = std::move(deferred_[--deferredCount_]);
  }
  applyCommands();
  for (int done = 0; done < frames;) {
    const int n = std::min(kBlock, frames - done);
    renderBlock(out + done * kChannels, n);
    done += n;
  }
  for (int slot = 0; slot < kMaxSources; ++slot) {
    const SourceRt& s = rt_[slot];
    if (!s.alive) continue;
    const bool playing = s.voice.active || s.oneShots > 0;
    status_[slot].position.store(s.voice.pos, std::memory_order_relaxed);
    status_[slot].state.store((std::uint64_t{s.seq} << 1) | (playing ? 1 : 0),
                              std::memory_order_release);
  }
  pausedFrames_.store(rtPausedFrames_, std::memory_order_release);
  frames_.store(rtFrames_, std::memory_order_release);
}

}  // namespace engine::audio
