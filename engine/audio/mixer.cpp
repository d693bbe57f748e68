// Mixer: main-thread bookkeeping and the lock-free render path of the audio callback.
#include "engine/audio/mixer.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"

namespace engine::audio {
namespace {

// Mixes sources into buses and a master on the audio thread while the main thread steers it
// without locks. Setters update the main thread's SourceState and post a Command; render() applies
// the queued commands, mixes in blocks of at most kBlock frames and publishes the position and
// state of each live source. Clips and streams the callback has finished with travel back through
// return rings, and collect() drops them on the main thread. Commands that change what a source
// plays raise its sequence number, which tells isPlaying() and playPosition() whether the callback
// has caught up.
float clampVolume(float v) {
  return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

// An id holds the slot plus one in its low 8 bits and the generation above them: slot 0 in
// generation 1 is 0x101. A low byte of 0 wraps around to the largest 32-bit value here, which
// state() turns down as out of range.
std::uint32_t slotOf(SourceId id) {
  return (id.value & 0xFF) - 1;
}
std::uint32_t generationOf(SourceId id) {
  return id.value >> 8;
}

}  // namespace

Mixer::Mixer() {
  busGains_.fill(1.0f);
  busTarget_.fill(1.0f);
  busGain_.fill(1.0f);
  busStep_.fill(1.0f / kGainRampFrames);
}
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
  // The generation check keeps an old id from reaching the new owner of a reused slot.
  return s.alive && s.generation == generationOf(id) ? &s : nullptr;
}

void Mixer::collect() {
  auto drainReturns = [this] {
    while (ClipPtr* p = returns_.front()) {
      // The reference is moved out of the ring before the pop and dropped at the end of the loop
      // body, so if it is the last one the clip is freed on this thread and not in the callback.
      ClipPtr done = std::move(*p);
      returns_.pop();
    }
    while (StreamPtr* p = streamReturns_.front()) {
      StreamPtr done = std::move(*p);
      streamReturns_.pop();
      // The callback is done with it: what it missed is final.
      streamsMissed_ += done->missedFrames();
      if (done->missedFrames() > 0)
        log::warn("audio: {} was not decoded in time, {:.0f} ms of it sounded as silence",
                  done->name(), 1000.0 * static_cast<double>(done->missedFrames()) / kSampleRate);
      if (!done->error().empty()) log::warn("audio: {}", done->error());
      // Compared by pointer, because a later play() may have put a new stream into the slot; that
      // one has to stay.
      for (SourceState& st : sources_)
        if (st.stream == done) st.stream.reset();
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
                      std::int64_t frame, float value, ClipPtr clip, StreamPtr stream) {
  // The flag covers the commands the callback has not seen yet.
  const bool allSeen = (status_[slotOf(id)].state.load(std::memory_order_acquire) >> 1) == s.seq;
  // A one-shot posted while a play() is still unseen keeps the flag, so playPosition() goes on
  // answering 0 instead of the previous voice's position. Once the callback has seen everything, a
  // one-shot clears it. The comparison has to come before the sequence number is raised, or
  // nothing would ever count as seen.
  s.positionReset = resetsPosition || (!allSeen && s.positionReset);
  ++s.seq;
  s.predictedPlaying = playing;
  Command c{op, static_cast<std::uint8_t>(slotOf(id)), false, s.seq, frame, value, std::move(clip)};
  c.stream = std::move(stream);
  post(std::move(c));
}

std::int64_t Mixer::frameAt(double dspTime) const {
  // playAt() takes a negative frame as "at once", so a play scheduled for a time that is not
  // finite starts without delay.
  if (!std::isfinite(dspTime)) return -1;
  // Far past the longest session; keeps llround in range.
  return std::llround(std::clamp(dspTime, 0.0, 1e12) * kSampleRate);
}

SourceId Mixer::createSource() {
  for (int slot = 0; slot < kMaxSources; ++slot) {
    SourceState& s = sources_[slot];
    if (s.alive) continue;
    // The generation has the 24 bits left above the slot; after 0xFFFFFF it goes on with 1,
    // skipping 0.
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
  s->streamSource.reset();
  s->stream.reset();
}

void Mixer::setClip(SourceId id, ClipPtr clip) {
  SourceState* s = state(id);
  if (!s) return;
  s->clip = std::move(clip);
  s->streamSource.reset();
}

void Mixer::setStream(SourceId id, StreamSourcePtr source) {
  SourceState* s = state(id);
  if (!s) return;
  s->streamSource = std::move(source);
  s->clip.reset();
}

StreamSourcePtr Mixer::stream(SourceId id) const {
  const SourceState* s = state(id);
  return s ? s->streamSource : nullptr;
}

std::int64_t Mixer::feedStreams(std::int64_t budgetFrames) {
  collect();
  // Slices small enough that the stream closest to running dry is looked at again soon.
  constexpr std::int64_t kSlice = 4096;
  // A stream's runway is the time left before it starts plus what it has buffered. One that is
  // already playing with 9000 frames buffered is served before one that starts in 24000 frames
  // with an empty buffer. The choice is made again after each slice.
  const std::int64_t now = dspFrames() + outputDelay();
  std::int64_t spent = 0;
  while (spent < budgetFrames) {
    SourceState* neediest = nullptr;
    std::int64_t runway = INT64_MAX;
    for (SourceState& s : sources_) {
      if (!s.stream || s.stream->satisfied()) continue;
      const std::int64_t r =
          std::max<std::int64_t>(0, s.streamStart - now) + s.stream->bufferedFrames();
      if (r < runway) {
        runway = r;
        neediest = &s;
      }
    }
    if (!neediest) break;
    const std::int64_t n = neediest->stream->fill(std::min(kSlice, budgetFrames - spent));
    // A stream that makes no progress would be the neediest again on the next pass, so the loop
    // has to end here.
    if (n <= 0) break;
    spent += n;
  }
  streamsDecoded_ += spent;
  return spent;
}

double Mixer::streamPrepared(SourceId id, std::int64_t frames) const {
  const SourceState* s = state(id);
  if (!s || !s->stream) return 1.0;
  const Stream& st = *s->stream;
  // The goal is limited to what the ring can hold and to what is left of the sound; otherwise a
  // short or nearly finished stream could not reach 1.
  const std::int64_t want = std::min({frames, st.ringFrames(), st.frames() - st.playedFrames()});
  if (want <= 0) return 1.0;
  return std::min(1.0, static_cast<double>(st.bufferedFrames()) / static_cast<double>(want));
}

Mixer::StreamStats Mixer::streamStats() const {
  StreamStats stats;
  stats.decoded = streamsDecoded_;
  stats.missed = streamsMissed_;
  for (const SourceState& s : sources_) {
    if (!s.stream) continue;
    ++stats.playing;
    // Nothing is counted twice: when a stream comes back, collect() adds its misses to
    // streamsMissed_ and clears it from the slot.
    stats.missed += s.stream->missedFrames();
    stats.bytes += s.stream->bytes() + s.stream->sourceBytes();
  }
  return stats;
}

ClipPtr Mixer::clip(SourceId id) const {
  const SourceState* s = state(id);
  return s ? s->clip : nullptr;
}

void Mixer::setVolume(SourceId id, float volume) {
  SourceState* s = state(id);
  if (!s) return;
  s->volume = clampVolume(volume);
  // The frame field carries the glide length for this command. The -1 asks apply() for the
  // standard ramp, whose step is fixed, whereas a length of 0 or more sets a step that covers the
  // distance in that many frames.
  post({Op::SetVolume, static_cast<std::uint8_t>(slotOf(id)), false, s->seq, -1, s->volume, {}});
}

void Mixer::setVolume(SourceId id, float volume, double glideSeconds) {
  SourceState* s = state(id);
  if (!s) return;
  s->volume = clampVolume(volume);
  const std::int64_t glide = std::isfinite(glideSeconds)
                                 ? std::llround(std::clamp(glideSeconds, 0.0, 3600.0) * kSampleRate)
                                 : 0;
  post({Op::SetVolume, static_cast<std::uint8_t>(slotOf(id)), false, s->seq, glide, s->volume, {}});
}

void Mixer::setBus(SourceId id, int bus) {
  SourceState* s = state(id);
  if (!s) return;
  s->bus = std::clamp(bus, 0, kMaxBuses - 1);
  post({Op::SetBus, static_cast<std::uint8_t>(slotOf(id)), false, s->seq, s->bus, 0, {}});
}

int Mixer::bus(SourceId id) const {
  const SourceState* s = state(id);
  return s ? s->bus : 0;
}

void Mixer::setBusGain(int bus, float gain) {
  if (bus < 0 || bus >= kMaxBuses) return;
  const float g = std::isfinite(gain) ? std::clamp(gain, 0.0f, 16.0f) : 0.0f;
  busGains_[static_cast<std::size_t>(bus)] = g;
  post({Op::SetBusGain, static_cast<std::uint8_t>(bus), false, 0, 0, g, {}});
}

float Mixer::busGain(int bus) const {
  return bus >= 0 && bus < kMaxBuses ? busGains_[static_cast<std::size_t>(bus)] : 0.0f;
}

void Mixer::setDucking(const Ducking& ducking) {
  Ducking d = ducking;
  const std::uint32_t mask = (1u << kMaxBuses) - 1;
  // Bits above the last bus are dropped, because renderBlock() and duckGains() test the masks
  // against bus numbers alone.
  d.keys &= mask;
  d.ducked &= mask & ~d.keys;  // a bus never ducks itself
  d.depth = std::isfinite(d.depth) ? std::clamp(d.depth, 0.0f, 1.0f) : 1.0f;
  auto seconds = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 60.0) : 0.0; };
  d.attack = seconds(d.attack);
  d.hold = seconds(d.hold);
  d.release = seconds(d.release);
  ducking_ = d;
  Command c{Op::SetDucking,
            0,
            false,
            0,
            static_cast<std::int64_t>((std::uint64_t{d.keys} << 32) | d.ducked),
            d.depth,
            {}};
  c.a = d.attack;
  c.b = d.hold;
  c.c = d.release;
  post(std::move(c));
}

void Mixer::setLimiter(bool enabled, const TruePeakLimiter::Settings& settings) {
  limiterOn_ = enabled;
  Command c{Op::SetLimiter, 0, enabled, 0, 0, settings.ceiling, {}};
  c.a = settings.release;
  post(std::move(c));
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
  playAt(id, -1);
}

void Mixer::playScheduled(SourceId id, double dspTime) {
  playAt(id, frameAt(dspTime));
}

void Mixer::playAt(SourceId id, std::int64_t frame) {
  SourceState* s = state(id);
  if (!s) return;
  if (s->streamSource) {
    if (s->streamSource->frames() == 0) return;
    auto stream = Stream::open(*s->streamSource, kStreamRingFrames);
    if (!stream) {
      log::warn("audio: {}", stream.message());
      return;
    }
    // Both threads hold the stream: this side fills it in feedStreams(), the callback plays it. A
    // stream is opened anew for each play, so restarting a source does not disturb one the
    // callback is still reading.
    s->stream = *stream;
    s->streamStart = frame < 0 ? dspFrames() + outputDelay() : frame;
    postState(id, *s, Op::Play, true, true, frame, 0, nullptr, std::move(*stream));
    return;
  }
  if (!s->clip || s->clip->frames() == 0) return;
  // The clip is handed over as it is now, so a later setClip() changes the next play and not the
  // voice already sounding.
  postState(id, *s, Op::Play, true, true, frame, 0, s->clip);
}

void Mixer::setScheduledEndTime(SourceId id, double dspTime) {
  SourceState* s = state(id);
  if (!s) return;
  post({Op::SetEnd, static_cast<std::uint8_t>(slotOf(id)), false, s->seq, frameAt(dspTime), 0, {}});
}

void Mixer::stop(SourceId id) {
  SourceState* s = state(id);
  if (!s) return;
  // feedStreams() skips the source from here on. The callback keeps its own reference until it
  // sees the command and sends the stream back.
  s->stream.reset();  // nothing more to decode for it
  postState(id, *s, Op::Stop, false, true);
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
  // While a command that rewinds is still unseen, the published position belongs to the voice
  // before it, so the answer is 0. A pending one-shot alone does not rewind, and the published
  // position stands.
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

namespace {

// The larger side of a frame: how far a sound jumps when it starts or stops there.
float levelAt(const Clip& clip, std::int64_t frame) {
  if (frame < 0 || frame >= static_cast<std::int64_t>(clip.frames())) return 0.0f;
  const float* p = clip.samples().data() + frame * kChannels;
  return std::max(std::fabs(p[0]), std::fabs(p[1]));
}

template <class V>
std::int64_t voiceFrames(const V& v) {
  if (v.stream) return v.stream->frames();
  return v.clip ? static_cast<std::int64_t>(v.clip->frames()) : 0;
}

template <class V>
float voiceLevel(const V& v, std::int64_t frame) {
  if (v.stream) return v.stream->level(frame);
  return v.clip ? levelAt(*v.clip, frame) : 0.0f;
}

}  // namespace

void Mixer::note(MixEvent::Kind kind, int slot, bool oneShot, std::int64_t frame,
                 std::int64_t remaining, float level) {
  // Without a tap events are not recorded, so the list stays empty and
  // advanceIfSilentOnMainThread() can read a filled one as a reason to render.
  if (!tapOn_) return;
  if (eventCount_ >= kMaxEventsPerBlock) {
    ++lostEvents_;
    return;
  }
  MixEvent& e = events_[static_cast<std::size_t>(eventCount_++)];
  e.kind = kind;
  e.bus = static_cast<std::uint8_t>(rt_[static_cast<std::size_t>(slot)].bus);
  e.source = static_cast<std::uint8_t>(slot);
  e.oneShot = oneShot;
  e.frame = frame;
  e.remaining = remaining;
  e.level = level;
  e.gain = rt_[static_cast<std::size_t>(slot)].gain;
}

void Mixer::release(ClipPtr& clip) {
  if (!clip) return;
  if (returns_.push(std::move(clip))) return;
  // Cannot happen while the main thread drains on every call (the ring holds more than the
  // callback can own); kept so that the callback still never frees.
  if (deferredCount_ < static_cast<int>(deferred_.size()))
    deferred_[deferredCount_++] = std::move(clip);
}

void Mixer::release(StreamPtr& stream) {
  if (!stream) return;
  if (streamReturns_.push(std::move(stream))) return;
  if (deferredStreamCount_ < static_cast<int>(deferredStreams_.size()))
    deferredStreams_[deferredStreamCount_++] = std::move(stream);
}

void Mixer::releaseVoice(Voice& v) {
  release(v.clip);
  release(v.stream);
}

void Mixer::stopVoices(SourceRt& s, int slot, std::int64_t now) {
  // Only a voice that has been heard is a cut; one still waiting for its start is dropped without
  // an event. The note has to precede releaseVoice(), which takes away the clip or stream its
  // level is read from.
  if (s.voice.active && s.voice.started && (s.voice.clip || s.voice.stream)) {
    const std::int64_t total = voiceFrames(s.voice);
    note(MixEvent::Kind::Cut, slot, false, now, std::max<std::int64_t>(0, total - s.voice.pos),
         voiceLevel(s.voice, s.voice.pos) * s.gain);
  }
  releaseVoice(s.voice);
  s.voice.active = false;
  s.voice.started = false;
  s.voice.pos = 0;
  if (s.oneShots > 0) {
    for (OneShot& o : oneShots_) {
      if (!o.active || o.slot != slot) continue;
      if (o.started)
        note(MixEvent::Kind::Cut, slot, true, now,
             static_cast<std::int64_t>(o.clip->frames()) - o.pos,
             levelAt(*o.clip, o.pos) * o.scale * s.gain);
      release(o.clip);
      o.active = false;
    }
  }
  s.oneShots = 0;
}

void Mixer::apply(Command& c, std::int64_t now) {
  // The commands in this first switch concern the whole mixer and return early. Their slot is a
  // bus number or 0 and their sequence number is 0, so going on would overwrite the sequence
  // number of an unrelated source.
  switch (c.op) {
    case Op::SetPaused:
      rtPaused_ = c.flag;
      return;
    case Op::SetMaster:
      masterTarget_ = c.value;
      return;
    case Op::SetBusGain: {
      const std::size_t b = c.slot;
      busTarget_[b] = c.value;
      // The step is scaled to the distance, so a change takes kGainRampFrames frames whether it is
      // large or small. The lower bound keeps the step above zero when the gain is already there.
      busStep_[b] = std::max(std::fabs(c.value - busGain_[b]), 1e-6f) / kGainRampFrames;
      if (!busSounding_[b]) busGain_[b] = c.value;
      return;
    }
    case Op::SetDucking: {
      const auto masks = static_cast<std::uint64_t>(c.frame);
      duckKeys_ = static_cast<std::uint32_t>(masks >> 32);
      duckDucked_ = static_cast<std::uint32_t>(masks & 0xFFFFFFFFu);
      // The gain moves by multiplication, which cannot leave zero again, and the release below
      // divides by the depth, so a depth of 0 becomes 0.0001.
      duckDepth_ = std::max(c.value, 1e-4f);
      duckAttack_ = std::llround(c.a * kSampleRate);
      duckHold_ = std::llround(c.b * kSampleRate);
      // With a depth of 0.25 and an attack of 0.01 s, down is 480 frames and duckDown_ the 480th
      // root of 0.25, so 480 steps lead from 1 to 0.25. The minimum of one frame turns a time of 0
      // into a single step instead of a division by zero.
      const double down = std::max(1.0, c.a * kSampleRate);
      const double up = std::max(1.0, c.c * kSampleRate);
      // Equal steps in decibels: the ear hears a steady fade.
      duckDown_ = static_cast<float>(std::pow(static_cast<double>(duckDepth_), 1.0 / down));
      duckUp_ = static_cast<float>(std::pow(1.0 / duckDepth_, 1.0 / up));
      duckGain_ = std::max(duckGain_, duckDepth_);
      return;
    }
    case Op::SetLimiter:
      // The delay line is cleared only when the limiter is switched on. New settings for a running
      // limiter go straight to configure(), so the sound inside it is not lost.
      if (c.flag && !rtLimiter_) {
        limiter_.reset();
        rtLead_ = TruePeakLimiter::kDelay;
      } else if (!c.flag && rtLimiter_) {
        rtLead_ = 0;
      }
      rtLimiter_ = c.flag;
      limiter_.configure({c.value, c.a});
      return;
    default:
      break;
  }
  SourceRt& s = rt_[c.slot];
  // Taken before the command changes anything: Play and OneShot would make the source look busy,
  // and its gain would then fade in from an old value.
  const bool silent = !s.voice.active && s.oneShots == 0;
  switch (c.op) {
    case Op::Create:
      stopVoices(s, c.slot, now);
      s = SourceRt{};
      s.alive = true;
      break;
    case Op::Destroy:
      stopVoices(s, c.slot, now);
      s.alive = false;
      break;
    case Op::Play:
      // Replacing a voice that can still sound is a cut. A looping clip counts even at its last
      // frame, since it would have wrapped, while a stream does not loop. One-shots of the source
      // play on.
      if (s.voice.active && s.voice.started && (s.voice.clip || s.voice.stream)) {
        const std::int64_t total = voiceFrames(s.voice);
        if (s.voice.pos < total || (s.loop && !s.voice.stream))
          note(MixEvent::Kind::Cut, c.slot, false, now, total - s.voice.pos,
               voiceLevel(s.voice, s.voice.pos) * s.gain);
      }
      releaseVoice(s.voice);
      s.voice.clip = std::move(c.clip);
      s.voice.stream = std::move(c.stream);
      s.voice.active = true;
      s.voice.started = false;
      s.voice.pos = 0;
      s.voice.start = c.frame < 0 ? now : c.frame;
      s.voice.end = kNever;
      if (silent) s.gain = s.target;  // starting from silence: no fade in
      break;
    case Op::Stop:
      stopVoices(s, c.slot, now);
      break;
    case Op::SetEnd:
      s.voice.end = c.frame;
      break;
    case Op::SetVolume:
      s.target = c.value;
      // A glide from 1 to 0.5 over 4800 frames gives a step of 0.5 / 4800 per frame. A length of 0
      // is divided as 1, so the volume arrives within the first frame mixed.
      s.step = c.frame < 0 ? 1.0f / kGainRampFrames
                           : std::max(std::fabs(c.value - s.gain), 1e-6f) /
                                 static_cast<float>(std::max<std::int64_t>(c.frame, 1));
      if (silent) s.gain = c.value;
      break;
    case Op::SetBus:
      s.bus = static_cast<int>(c.frame);
      break;
    case Op::SetLoop:
      s.loop = c.flag;
      break;
    case Op::SetIgnorePause:
      s.ignorePause = c.flag;
      break;
    case Op::OneShot: {
      // The search takes the first free entry; if there is none, slot ends up at the entry with
      // the lowest order, which is the oldest.
      OneShot* slot = nullptr;
      for (OneShot& o : oneShots_) {
        if (!o.active) {
          slot = &o;
          break;
        }
        if (!slot || o.order < slot->order) slot = &o;
      }
      if (slot->active) {  // all in use: the oldest gives way
        SourceRt& owner = rt_[slot->slot];
        if (slot->started)
          note(MixEvent::Kind::Cut, slot->slot, true, now,
               static_cast<std::int64_t>(slot->clip->frames()) - slot->pos,
               levelAt(*slot->clip, slot->pos) * slot->scale * owner.gain);
        release(slot->clip);
        // The entry may belong to another source, whose count has to drop as well, or stopVoices()
        // and renderBlock() would go on looking for a one-shot that is gone.
        --owner.oneShots;
      }
      slot->clip = std::move(c.clip);
      slot->active = true;
      slot->started = false;
      slot->slot = c.slot;
      slot->pos = 0;
      slot->scale = c.value;
      slot->order = ++oneShotOrder_;
      ++s.oneShots;
      if (silent) s.gain = s.target;
      break;
    }
    default:
      break;
  }
  // Recorded after the command has taken effect; render() publishes it with the state, which tells
  // the main thread that its commands up to this one are done.
  s.seq = c.seq;
}

Mixer::Span Mixer::mixVoice(SourceRt& s, int slot, float* mix, int frames,
                            std::int64_t blockStart) {
  Voice& v = s.voice;
  const bool streamed = v.stream != nullptr;
  const std::int64_t total = voiceFrames(v);
  int i = 0;
  if (v.start > blockStart) {
    if (v.start >= blockStart + frames) {  // not yet, unless its end comes first
      if (v.end <= blockStart + frames) {
        releaseVoice(v);
        v.active = false;
      }
      return {};
    }
    // Starts and ends are exact to the frame: in a 256-frame block from 1024, a start at 1100
    // gives i = 76, and an end at 1200 gives a limit of 176. An end before the start is raised to
    // i, so nothing is mixed.
    i = static_cast<int>(v.start - blockStart);
  }
  int limit = frames;
  if (v.end != kNever && v.end < blockStart + frames)
    limit = static_cast<int>(std::max<std::int64_t>(v.end - blockStart, i));

  const Span span{i, limit};
  if (!v.started && i < limit) {
    v.started = true;
    note(MixEvent::Kind::Start, slot, false, blockStart + i, 0, voiceLevel(v, v.pos) * s.gain);
  }
  const bool loops = s.loop && !streamed;  // a stream plays once
  int played = i;
  std::int64_t missed = 0;
  while (i < limit && total > 0) {
    // Checked before mixing rather than after, so a loop switched off at the very end of the clip
    // stops there instead of wrapping once more.
    if (v.pos >= total) {
      if (!loops) break;
      v.pos = 0;  // wrap on the very next frame: no gap
    }
    const int n = static_cast<int>(std::min<std::int64_t>(limit - i, total - v.pos));
    float* to = mix + i * kChannels;
    if (streamed) {
      // mixInto() returns how many frames it had; the rest are silence. The position moves on by n
      // either way, so a late decoder loses sound but does not shift what follows.
      missed += n - v.stream->mixInto(to, v.pos, n);
    } else {
      const float* from = v.clip->samples().data() + v.pos * kChannels;
      for (int k = 0; k < n * kChannels; ++k) to[k] += from[k];
    }
    v.pos += n;
    i += n;
    played = i;
  }
  // A looping voice ends by itself only when it is empty. The end test below includes the block's
  // last frame, so a voice whose end falls exactly on the border is released now and not carried
  // into the next block.
  const bool ended = total == 0 || (v.pos >= total && !loops);
  const bool cut = v.end != kNever && v.end <= blockStart + frames;
  if (ended || cut) {
    if (v.started) {
      if (ended)
        note(MixEvent::Kind::End, slot, false, blockStart + played, 0,
             voiceLevel(v, total - 1) * s.gain);
      else
        note(MixEvent::Kind::Cut, slot, false, blockStart + played, total - v.pos,
             voiceLevel(v, v.pos) * s.gain);
    }
  }
  // After the levels above: the frames played may be refilled from here on.
  if (streamed) v.stream->played(v.pos, missed);
  if (ended || cut) {
    releaseVoice(v);
    v.active = false;
    v.started = false;
    v.pos = 0;
  }
  // The span stops at the last frame mixed, not at the limit: a clip with 100 frames left at the
  // start of a 256-frame block is heard from 0 to 100.
  return {span.from, played};
}

Mixer::Span Mixer::mixOneShot(OneShot& o, float* mix, int frames, std::int64_t blockStart) {
  const std::int64_t total = static_cast<std::int64_t>(o.clip->frames());
  const float gain = rt_[o.slot].gain;
  // A one-shot has no start time of its own: it begins with the first block mixed after its
  // command, or later if the source is held by a pause.
  if (!o.started) {
    o.started = true;
    note(MixEvent::Kind::Start, o.slot, true, blockStart, 0, levelAt(*o.clip, 0) * o.scale * gain);
  }
  const int n = static_cast<int>(std::min<std::int64_t>(frames, total - o.pos));
  const float* from = o.clip->samples().data() + o.pos * kChannels;
  for (int k = 0; k < n * kChannels; ++k) mix[k] += from[k] * o.scale;
  o.pos += n;
  if (o.pos >= total) {
    note(MixEvent::Kind::End, o.slot, true, blockStart + n, 0,
         levelAt(*o.clip, total - 1) * o.scale * gain);
    release(o.clip);
    o.active = false;
    --rt_[o.slot].oneShots;
  }
  return {0, n};
}

// Which frames of the block want the ducked buses down, and the gain that follows from it.
void Mixer::duckGains(int frames, std::int64_t blockStart) {
  const std::int64_t blockEnd = blockStart + frames;
  std::fill(duckWanted_.begin(), duckWanted_.begin() + frames, std::uint8_t{0});
  // Marks the part of a range that lies in this block, so callers can pass ranges that begin
  // before it or reach far beyond.
  auto want = [&](std::int64_t from, std::int64_t to) {
    from = std::max(from, blockStart);
    to = std::min(to, blockEnd);
    for (std::int64_t f = from; f < to; ++f)
      duckWanted_[static_cast<std::size_t>(f - blockStart)] = 1;
  };
  for (int slot = 0; slot < kMaxSources; ++slot) {
    const SourceRt& s = rt_[static_cast<std::size_t>(slot)];
    if (!s.alive || !(duckKeys_ >> s.bus & 1u)) continue;
    if (rtPaused_ && !s.ignorePause) continue;  // held: silent
    if (s.voice.active) {
      const Voice& v = s.voice;
      const std::int64_t start = std::max(v.start, blockStart);
      std::int64_t end = kNever;
      // The end is counted from what is left to play, so a voice in the middle of its clip gets
      // the right one. A looping clip has none unless a scheduled end sets it.
      if (!s.loop || v.stream) end = start + voiceFrames(v) - v.pos;
      end = std::min(end, v.end);
      // The range begins one attack early, so the bed is already down when the sound starts: a
      // start at frame 48000 with an attack of 4800 frames lowers the gain from 43200 on.
      want(start - duckAttack_, end);
      // Once it sounds, the duck holds on past its end.
      if (start < blockEnd && end != kNever)
        duckHoldUntil_ = std::max(duckHoldUntil_, end + duckHold_);
      // A loop without an end renews the hold with each block, so the hold runs from the last
      // block it played in.
      if (start < blockEnd && end == kNever)
        duckHoldUntil_ = std::max(duckHoldUntil_, blockEnd + duckHold_);
    }
    if (s.oneShots > 0) {
      for (const OneShot& o : oneShots_) {
        if (!o.active || o.slot != slot) continue;
        const std::int64_t end = blockStart + static_cast<std::int64_t>(o.clip->frames()) - o.pos;
        want(blockStart, end);
        duckHoldUntil_ = std::max(duckHoldUntil_, end + duckHold_);
      }
    }
  }
  if (duckHoldUntil_ > blockStart) want(blockStart, duckHoldUntil_);
  float g = duckGain_;
  for (int f = 0; f < frames; ++f) {
    // The step is taken per frame and limited at both ends, so a key that returns during the
    // release turns the gain around from where it is, without a jump.
    g = duckWanted_[static_cast<std::size_t>(f)] ? std::max(duckDepth_, g * duckDown_)
                                                 : std::min(1.0f, g * duckUp_);
    duckGains_[static_cast<std::size_t>(f)] = g;
  }
  duckGain_ = g;
}

void Mixer::renderBlock(float* out, int frames) {
  const int samples = frames * kChannels;
  const std::int64_t blockStart = timeline();
  tapOn_ = tap_.load(std::memory_order_acquire) != nullptr;
  // busUsed_ says that a bus buffer was cleared and written in this block, busSounding_ that a
  // voice was heard in it. Buffers of other buses still hold old samples and must not be read.
  busUsed_.fill(false);
  busSounding_.fill(false);

  const bool ducking = duckKeys_ != 0 && duckDucked_ != 0;
  if (ducking) duckGains(frames, blockStart);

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
    // A voice with an end set is not skipped here, because mixVoice() has to drop it when that end
    // comes before its start.
    if (s.oneShots == 0 && s.voice.start >= blockStart + frames && s.voice.end == kNever) {
      s.gain = s.target;  // nothing sounds in this block: no glide to hear
      continue;
    }

    float* mix = scratch_.data();
    std::fill(mix, mix + samples, 0.0f);
    Span heard;
    if (s.voice.active) heard = mixVoice(s, slot, mix, frames, blockStart);
    if (s.oneShots > 0) {
      for (OneShot& o : oneShots_) {
        if (!o.active || o.slot != slot) continue;
        const Span one = mixOneShot(o, mix, frames, blockStart);
        // An empty span must not take part in the union: its 0 would pull the start forward to the
        // beginning of the block.
        if (heard.from >= heard.to)
          heard = one;
        else
          heard = {std::min(heard.from, one.from), std::max(heard.to, one.to)};
      }
    }

    const auto b = static_cast<std::size_t>(s.bus);
    float* bus = busMix_[b].data();
    if (!busUsed_[b]) {
      std::fill(bus, bus + samples, 0.0f);
      busUsed_[b] = true;
    }
    if (heard.from < heard.to) {
      if (tapOn_) {
        // The counts are cleared by the first source heard on the bus and added to by the ones
        // after it, so a frame with two sources sounding holds 2. One source counts once, however
        // many one-shots it plays.
        if (!busSounding_[b]) std::fill(sounding_[b].begin(), sounding_[b].begin() + frames, 0);
        for (int f = heard.from; f < heard.to; ++f) ++sounding_[b][static_cast<std::size_t>(f)];
      }
      busSounding_[b] = true;
    }
    float g = s.gain;
    const float t = s.target;
    if (g == t) {
      for (int k = 0; k < samples; ++k) bus[k] += mix[k] * g;
    } else {
      const float step = s.step;
      for (int f = 0; f < frames; ++f) {
        // Limiting to the target makes the gain land on it exactly, which is what lets the
        // comparison above choose the plain loop from the next block on.
        g = g < t ? std::min(t, g + step) : std::max(t, g - step);
        bus[2 * f] += mix[2 * f] * g;
        bus[2 * f + 1] += mix[2 * f + 1] * g;
      }
      s.gain = g;
    }
  }

  // Buses into the master, each at its gain, the ducked ones under the duck.
  float* master = master_.data();
  std::fill(master, master + samples, 0.0f);
  for (int b = 0; b < kMaxBuses; ++b) {
    const auto i = static_cast<std::size_t>(b);
    const float t = busTarget_[i];
    // Nothing passes through this bus, so its gain can jump to the target unheard; a ramp would
    // otherwise start late, with the next sound.
    if (!busUsed_[i]) {
      busGain_[i] = t;
      continue;
    }
    float* bus = busMix_[i].data();
    const bool ducked = ducking && (duckDucked_ >> b & 1u);
    float g = busGain_[i];
    for (int f = 0; f < frames; ++f) {
      if (g != t) g = g < t ? std::min(t, g + busStep_[i]) : std::max(t, g - busStep_[i]);
      const float k = ducked ? g * duckGains_[static_cast<std::size_t>(f)] : g;
      // The gain is written back into the bus buffer, so a tap gets the buses after their gain and
      // duck but before the master volume.
      bus[2 * f] *= k;
      bus[2 * f + 1] *= k;
      master[2 * f] += bus[2 * f];
      master[2 * f + 1] += bus[2 * f + 1];
    }
    busGain_[i] = g;
  }

  float g = masterGain_;
  const float t = masterTarget_;
  constexpr float kStep = 1.0f / kGainRampFrames;
  for (int f = 0; f < frames; ++f) {
    if (g != t) g = g < t ? std::min(t, g + kStep) : std::max(t, g - kStep);
    master[2 * f] *= g;
    master[2 * f + 1] *= g;
  }
  masterGain_ = g;
  // Limiter and clamp work on the copy, which leaves master_ as the mix before the limiter for the
  // tap.
  std::copy(master, master + samples, out);
  if (rtLimiter_) limiter_.process(out, frames);
  for (int k = 0; k < samples; ++k) out[k] = std::clamp(out[k], -1.0f, 1.0f);

  // Going by tapOn_ keeps a tap that was set during this block waiting for the next one, since the
  // sounding counts and events were not collected for it. The second load notices one that was
  // taken away.
  if (Tap* tap = tapOn_ ? tap_.load(std::memory_order_acquire) : nullptr) {
    TapBlock block;
    block.frame = blockStart;
    block.outputFrame = rtFrames_;
    block.frames = frames;
    block.paused = rtPaused_;
    for (int b = 0; b < kMaxBuses; ++b) {
      const auto i = static_cast<std::size_t>(b);
      block.buses[i] = busUsed_[i] ? busMix_[i].data() : nullptr;
      block.sounding[i] = busSounding_[i] ? sounding_[i].data() : nullptr;
    }
    block.mix = master;
    block.output = out;
    block.events = std::span<const MixEvent>(events_.data(), static_cast<std::size_t>(eventCount_));
    block.lostEvents = lostEvents_;
    tap->onBlock(block);
  }
  // The tap's spans point into these buffers, which the next block writes over, so a tap has to
  // copy what it wants to keep.
  eventCount_ = 0;
  lostEvents_ = 0;
  // This count goes on during a pause; the paused frames are counted apart, so both are known.
  rtFrames_ += frames;
  if (rtPaused_) rtPausedFrames_ += frames;
}

void Mixer::applyCommands() {
  // Events of commands belong to the block that follows; only a tap collects them.
  tapOn_ = tap_.load(std::memory_order_acquire) != nullptr;
  while (Command* c = commands_.front()) {
    apply(*c, timeline());
    commands_.pop();
  }
}

void Mixer::renderOnMainThread(float* out, int frames) {
  collect();
  // The ring takes only part of a long queue, so applying and refilling alternate until nothing
  // waits. This is possible because the calling thread also does the rendering here; with a
  // callback running, both would read the command ring.
  while (!overflow_.empty()) {
    applyCommands();
    collect();
  }
  render(out, frames);
}

bool Mixer::advanceIfSilentOnMainThread(int frames) {
  collect();
  // A tap hears the silence too; the limiter may still hold the end of a sound.
  if (!overflow_.empty() || deferredCount_ > 0 || deferredStreamCount_ > 0 ||
      tap_.load(std::memory_order_acquire))
    return false;
  if (rtLimiter_ && limiter_.holdsSound()) return false;
  // From here on a false result still leaves the commands applied. The render() that follows finds
  // them done, and events noted by them wait in the list for its first block.
  applyCommands();
  if (eventCount_ > 0) return false;
  for (int slot = 0; slot < kMaxSources; ++slot) {
    const SourceRt& s = rt_[slot];
    if (s.alive && (s.voice.active || s.oneShots > 0)) return false;
  }
  if (rtLimiter_) limiter_.reset();  // silence in, silence out: only the delay line's phase moves
  rtFrames_ += frames;
  if (rtPaused_) rtPausedFrames_ += frames;
  // The clocks are published but status_ is not, so for commands applied here isPlaying() goes on
  // answering with the predicted state.
  pausedFrames_.store(rtPausedFrames_, std::memory_order_release);
  frames_.store(rtFrames_, std::memory_order_release);
  return true;
}

void Mixer::render(float* out, int frames) {
  for (int i = 0; i < deferredCount_;) {
    // The last entry moves into the gap, so i stays where it is to look at it next. When the ring
    // is full, the rest wait for the next call.
    if (!returns_.push(std::move(deferred_[i]))) break;
    deferred_[i] = std::move(deferred_[--deferredCount_]);
  }
  for (int i = 0; i < deferredStreamCount_;) {
    if (!streamReturns_.push(std::move(deferredStreams_[i]))) break;
    deferredStreams_[i] = std::move(deferredStreams_[--deferredStreamCount_]);
  }
  applyCommands();
  // Commands were applied once before this loop, so they take effect at the start of a render()
  // call and not between its blocks.
  for (int done = 0; done < frames;) {
    const int n = std::min(kBlock, frames - done);
    renderBlock(out + done * kChannels, n);
    done += n;
  }
  for (int slot = 0; slot < kMaxSources; ++slot) {
    const SourceRt& s = rt_[slot];
    if (!s.alive) continue;
    const bool playing = s.voice.active || s.oneShots > 0;
    // The position is written before the state, whose release store pairs with the acquire load in
    // playPosition(). A reader that sees the new sequence number therefore does not get a position
    // from before it.
    status_[slot].position.store(s.voice.pos, std::memory_order_relaxed);
    status_[slot].state.store((std::uint64_t{s.seq} << 1) | (playing ? 1 : 0),
                              std::memory_order_release);
  }
  pausedFrames_.store(rtPausedFrames_, std::memory_order_release);
  frames_.store(rtFrames_, std::memory_order_release);
}

}  // namespace engine::audio
