// The mixer: sources that play clips, scheduled to the sample on the audio clock, with one-shots
// over them, volumes, buses, ducking, a global pause, a master volume and a true-peak limiter.
//
// Two threads meet here. The main thread calls everything but render(); the device's audio
// callback calls render(). Main-thread calls only record the change and post a command into a
// fixed lock-free ring (no system calls, no waiting); render() applies the commands at the start
// of its block, mixes, and reports back through atomics. The callback never locks, allocates,
// waits or frees: the clips it is done with travel back through a second ring and are released on
// the main thread (collect(), also done by every main-thread call).
//
// The audio clock counts the frames rendered: dspTime() = frames / 48000, so it moves exactly
// with the sound.
//
// Semantics the callers rely on:
// - play()/playScheduled() start the source's current clip from its beginning and take the clip
//   as it is at that call; setClip() alone changes nothing that already sounds.
// - A source may play a stream instead of a clip (setStream): each play() opens a new playing
//   of it, decoded ahead of the play position by feedStreams() on the main thread (the devices
//   call it once a frame), never by the callback. A streamed sound plays once (no loop); frames
//   not decoded by the time they sound are silence and the sound goes on in time.
// - playScheduled(t) outputs the clip's first sample at frame round(t × 48000). A time already
//   past when the callback sees the command starts at the next rendered frame.
// - stop() silences the source (its one-shots too) from the next rendered frame.
// - playOneShot() plays a clip once over whatever the source plays, at the source's volume times
//   `volumeScale`; several overlap. It does not disturb the source's own clip or schedule.
// - isPlaying() is true from play()/playScheduled()/playOneShot() until every sound of the source
//   has ended or been stopped, including while it waits for its scheduled start or is held by
//   the global pause.
// - setPaused(true) holds every source not marked ignoreListenerPause: no sound, play positions
//   held, and a scheduled start or end that has not come yet moves later by the length of the
//   pause (it keeps its distance to the source's own position). Marked sources play on. The
//   audio clock runs on during a pause.
// - Volume changes glide (full scale in 5 ms, or over the time asked for) so that changes do not
//   click; a source that starts from silence starts at its volume.
// - Every source sounds through one bus; each bus has a gain, so the levels of a whole kind of
//   sound are set in one place. Ducking lowers some buses while a source of other buses sounds,
//   with attack (begun before a scheduled start), hold and release, to the sample.
// - With the limiter on, the master goes through a look-ahead true-peak limiter: sources run
//   TruePeakLimiter::kDelay frames ahead of the output, so a scheduled sound still comes out on
//   its frame, and a play() "at once" is heard that much later. Either way the output is clamped
//   to full scale.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include <span>

#include "engine/audio/clip.h"
#include "engine/audio/limiter.h"
#include "engine/audio/spsc_queue.h"
#include "engine/audio/stream.h"

namespace engine::audio {

/// A handle to a mixer source; the default one is invalid and every call ignores it.
struct SourceId {
  std::uint32_t value = 0;
  bool valid() const { return value != 0; }
  friend bool operator==(SourceId, SourceId) = default;
};

/// What the mixer tells an analysis tap about a source's sound, at the frame it happens.
struct MixEvent {
  enum class Kind : std::uint8_t {
    Start,  ///< a clip or one-shot sounds its first frame
    End,    ///< it played to its end
    Cut,    ///< it was stopped, replaced or cut by a scheduled end before its end
  };
  Kind kind = Kind::Start;
  std::uint8_t bus = 0;
  std::uint8_t source = 0;  ///< the source's slot
  bool oneShot = false;
  std::int64_t frame = 0;      ///< on the sources' timeline (see TapBlock)
  std::int64_t remaining = 0;  ///< Cut: frames of the clip that were not played
  float level = 0;             ///< the jump to or from silence: |sample| × source gain
  float gain = 1;              ///< the source's gain then (0 after a fade out)
};

class Mixer {
 public:
  static constexpr int kMaxSources = 64;
  static constexpr int kMaxOneShots = 64;  // over all sources; the oldest gives way when full
  static constexpr int kGainRampFrames = 240;
  static constexpr int kMaxBuses = 8;
  static constexpr int kBlock = 1024;  // frames mixed at a time
  static constexpr int kMaxEventsPerBlock = 64;
  /// Frames a streamed sound holds decoded ahead of its play position: how long the main thread
  /// may stall before it is heard.
  static constexpr std::int64_t kStreamRingFrames = 6 * kSampleRate;
  /// feedStreams() without a limit.
  static constexpr std::int64_t kUnlimited = INT64_MAX;

  /// What the streamed sounds cost and how they kept up.
  struct StreamStats {
    std::int64_t decoded = 0;  ///< frames decoded so far, over all streams
    std::int64_t missed = 0;   ///< frames that sounded as silence, not decoded in time
    int playing = 0;           ///< streams playing or waiting to start
    std::size_t bytes = 0;     ///< memory they hold: rings, decoders and their sources' bytes
  };

  struct Ducking {
    std::uint32_t keys = 0;    ///< bit b: a source of bus b sounding lowers the ducked buses
    std::uint32_t ducked = 0;  ///< bit b: bus b is lowered
    float depth = 1;           ///< gain of the ducked buses while lowered
    double attack = 0.08;      ///< seconds to go down, begun that long before a scheduled start
    double hold = 0.8;         ///< seconds kept down after the last key sound ended
    double release = 0.5;      ///< seconds to come back up
  };

  /// One mixed block, for an analysis tap. The bus and mix signals are on the sources' timeline
  /// (`frame` is the clock frame at which they come out); `output` is what left the mixer in the
  /// same call, starting at `outputFrame` (earlier by the limiter's delay).
  struct TapBlock {
    std::int64_t frame = 0;
    std::int64_t outputFrame = 0;
    int frames = 0;
    bool paused = false;
    /// Per bus: interleaved stereo after the bus gain and ducking; null when the bus was silent.
    std::array<const float*, kMaxBuses> buses{};
    /// Per bus and frame: how many of its sources sounded; null when none did.
    std::array<const std::uint8_t*, kMaxBuses> sounding{};
    const float* mix = nullptr;     ///< the master before the limiter and the clamp
    const float* output = nullptr;  ///< what was put out
    std::span<const MixEvent> events;
    int lostEvents = 0;  ///< events beyond kMaxEventsPerBlock
  };
  /// Receives every mixed block. Called on the thread that renders: only for devices that render
  /// on the main thread (the null device).
  class Tap {
   public:
    virtual ~Tap() = default;
    virtual void onBlock(const TapBlock& block) = 0;
  };

  Mixer();
  ~Mixer();
  Mixer(const Mixer&) = delete;
  Mixer& operator=(const Mixer&) = delete;

  // ---- main thread ----

  /// A new source (volume 1, no loop, no clip); invalid when all kMaxSources are in use.
  SourceId createSource();
  /// Stops the source and frees its handle; later calls with it are ignored.
  void destroySource(SourceId id);

  void setClip(SourceId id, ClipPtr clip);
  ClipPtr clip(SourceId id) const;
  /// The source plays `source` streamed from its next play() on, in place of a clip (and
  /// setClip() in place of the stream).
  void setStream(SourceId id, StreamSourcePtr source);
  StreamSourcePtr stream(SourceId id) const;
  /// Decodes ahead for the streams that play or wait to play, the one closest to running dry
  /// first, `budgetFrames` frames at most in all; returns the frames decoded.
  std::int64_t feedStreams(std::int64_t budgetFrames);
  /// How far the source's current stream is decoded ahead: 0 … 1 of `frames` (of the rest of
  /// the sound when that is shorter); 1 for a source that plays no stream.
  double streamPrepared(SourceId id, std::int64_t frames = kStreamRingFrames) const;
  StreamStats streamStats() const;
  /// 0 … 1 (clamped).
  void setVolume(SourceId id, float volume);
  /// The same, gliding from the present gain to the new one over `glideSeconds` (a fade).
  void setVolume(SourceId id, float volume, double glideSeconds);
  float volume(SourceId id) const;
  /// The bus the source sounds through, 0 … kMaxBuses-1 (new sources: 0).
  void setBus(SourceId id, int bus);
  int bus(SourceId id) const;
  /// Applies to the sound playing now as well.
  void setLoop(SourceId id, bool loop);
  bool loop(SourceId id) const;
  /// A marked source keeps playing while the mixer is paused (the bells' player).
  void setIgnoreListenerPause(SourceId id, bool ignore);
  bool ignoreListenerPause(SourceId id) const;

  void play(SourceId id);
  void playScheduled(SourceId id, double dspTime);
  /// The source's own clip ends at frame round(dspTime × 48000): its last sample is the one
  /// before. Applies to what plays or waits now; call it after play()/playScheduled(), which
  /// clear it.
  void setScheduledEndTime(SourceId id, double dspTime);
  void stop(SourceId id);
  void playOneShot(SourceId id, ClipPtr clip, float volumeScale = 1.0f);
  bool isPlaying(SourceId id) const;
  /// Play position in the source's own clip, in seconds, as of the last rendered block.
  double playPosition(SourceId id) const;

  void setPaused(bool paused);
  bool paused() const { return paused_; }
  /// 0 … 1 (clamped).
  void setMasterVolume(float volume);
  float masterVolume() const { return masterVolume_; }
  /// A bus's gain, 0 … 16 (clamped; above 1 raises quiet material). Changes glide.
  void setBusGain(int bus, float gain);
  float busGain(int bus) const;
  void setDucking(const Ducking& ducking);
  const Ducking& ducking() const { return ducking_; }
  /// Turns the master's true-peak limiter on or off. Meant for set-up, before anything plays:
  /// turning it on moves the sources' timeline kDelay frames ahead.
  void setLimiter(bool enabled, const TruePeakLimiter::Settings& settings = {});
  bool limiterEnabled() const { return limiterOn_; }
  /// Frames between mixing and output: TruePeakLimiter::kDelay with the limiter, else 0.
  int outputDelay() const { return limiterOn_ ? TruePeakLimiter::kDelay : 0; }
  /// The analysis tap, or null. Only for devices that render on the main thread.
  void setTap(Tap* tap) { tap_.store(tap, std::memory_order_release); }

  /// The audio clock in seconds: frames rendered so far / 48000.
  double dspTime() const { return static_cast<double>(dspFrames()) / kSampleRate; }
  std::int64_t dspFrames() const { return frames_.load(std::memory_order_acquire); }
  /// Frames rendered while the global pause held the sources, as of the last rendered block:
  /// how far held sources and their scheduled starts have moved against the audio clock.
  std::int64_t pausedFrames() const { return pausedFrames_.load(std::memory_order_acquire); }

  /// Releases the clips the callback has finished with and posts commands that did not fit into
  /// the ring. Cheap when there is nothing to do.
  void collect();

  // ---- audio thread ----

  /// Mixes `frames` frames of interleaved stereo into `out` (overwriting it) and advances the
  /// clock. Lock-, wait- and allocation-free.
  void render(float* out, int frames);
  /// render() for a device that renders on the main thread (the null device): every command
  /// posted so far applies, even those that did not fit into the ring.
  void renderOnMainThread(float* out, int frames);
  /// For the null device without a listener: when nothing plays (and nothing waits to start),
  /// moves the clock on by `frames` without mixing and returns true; else changes nothing.
  bool advanceIfSilentOnMainThread(int frames);

 private:
  enum class Op : std::uint8_t {
    Create,
    Destroy,
    Play,
    Stop,
    SetEnd,
    SetVolume,
    SetLoop,
    SetIgnorePause,
    OneShot,
    SetPaused,
    SetMaster,
    SetBus,
    SetBusGain,
    SetDucking,
    SetLimiter,
  };
  struct Command {
    Op op = Op::Stop;
    std::uint8_t slot = 0;  // SetBusGain: the bus
    bool flag = false;
    std::uint32_t seq = 0;
    // Play: start frame (-1 = at once); SetEnd: end frame; SetVolume: glide frames (-1: the
    // standard glide); SetBus: the bus; SetDucking: keys << 32 | ducked
    std::int64_t frame = 0;
    float value = 0;
    ClipPtr clip;
    double a = 0, b = 0, c = 0;  // SetDucking: attack, hold, release; SetLimiter: release
    StreamPtr stream;            // Play of a streamed source
  };

  // Main-thread view of a source.
  struct SourceState {
    bool alive = false;
    std::uint32_t generation = 0;
    std::uint32_t seq = 0;  // counts the commands that change whether the source plays
    bool predictedPlaying = false;
    bool positionReset = false;
    ClipPtr clip;
    StreamSourcePtr streamSource;
    StreamPtr stream;              // its newest playing, until the callback is done with it
    std::int64_t streamStart = 0;  // where that playing is scheduled to start
    float volume = 1;
    int bus = 0;
    bool loop = false;
    bool ignorePause = false;
  };

  // What the callback reports per source: (seq << 1) | playing, and the play position.
  struct Status {
    std::atomic<std::uint64_t> state{0};
    std::atomic<std::int64_t> position{0};
  };

  struct Voice {
    ClipPtr clip;
    StreamPtr stream;  // in place of the clip
    bool active = false;
    bool started = false;  // has sounded its first frame
    std::int64_t pos = 0;
    std::int64_t start = 0;  // first frame to sound; the past means "now"
    std::int64_t end = kNever;
  };
  struct SourceRt {
    bool alive = false;
    Voice voice;
    float target = 1, gain = 1, step = 1.0f / kGainRampFrames;
    int bus = 0;
    bool loop = false;
    bool ignorePause = false;
    int oneShots = 0;
    std::uint32_t seq = 0;
  };
  struct OneShot {
    ClipPtr clip;
    bool active = false;
    std::uint8_t slot = 0;
    std::int64_t pos = 0;
    float scale = 1;
    std::uint64_t order = 0;
    bool started = false;
  };
  // Sounding frames of one source in a block: [from, to).
  struct Span {
    int from = 0, to = 0;
  };

  static constexpr std::int64_t kNever = INT64_MAX;
  static constexpr std::size_t kCommandCapacity = 1024;
  // Every clip reference the callback can hold (voices, one-shots, the ring) fits, with room.
  static constexpr std::size_t kReturnCapacity = 2048;
  static_assert(kReturnCapacity > kCommandCapacity + kMaxSources + kMaxOneShots + 1);
  static constexpr std::size_t kStreamReturnCapacity = 2048;
  static_assert(kStreamReturnCapacity > kCommandCapacity + kMaxSources + 1);

  SourceState* state(SourceId id);
  const SourceState* state(SourceId id) const;
  void post(Command command);
  void postState(SourceId id, SourceState& s, Op op, bool playing, bool resetsPosition,
                 std::int64_t frame = 0, float value = 0, ClipPtr clip = nullptr,
                 StreamPtr stream = nullptr);
  void playAt(SourceId id, std::int64_t frame);
  std::int64_t frameAt(double dspTime) const;

  // audio thread
  void applyCommands();
  void apply(Command& c, std::int64_t now);
  void release(ClipPtr& clip);
  void release(StreamPtr& stream);
  void releaseVoice(Voice& v);
  void stopVoices(SourceRt& s, int slot, std::int64_t now);
  void renderBlock(float* out, int frames);
  Span mixVoice(SourceRt& s, int slot, float* mix, int frames, std::int64_t blockStart);
  Span mixOneShot(OneShot& o, float* mix, int frames, std::int64_t blockStart);
  void duckGains(int frames, std::int64_t blockStart);
  void note(MixEvent::Kind kind, int slot, bool oneShot, std::int64_t frame, std::int64_t remaining,
            float level);
  std::int64_t timeline() const { return rtFrames_ + rtLead_; }

  // main thread
  std::array<SourceState, kMaxSources> sources_{};
  std::deque<Command> overflow_;
  bool paused_ = false;
  float masterVolume_ = 1;
  std::array<float, kMaxBuses> busGains_{};
  Ducking ducking_;
  bool limiterOn_ = false;
  std::int64_t streamsDecoded_ = 0;
  std::int64_t streamsMissed_ = 0;  // of the streams that are done

  // shared
  SpscQueue<Command, kCommandCapacity> commands_;
  SpscQueue<ClipPtr, kReturnCapacity> returns_;
  SpscQueue<StreamPtr, kStreamReturnCapacity> streamReturns_;
  std::array<Status, kMaxSources> status_{};
  std::atomic<std::int64_t> frames_{0};
  std::atomic<std::int64_t> pausedFrames_{0};
  std::atomic<Tap*> tap_{nullptr};
  static_assert(std::atomic<std::int64_t>::is_always_lock_free &&
                std::atomic<std::uint64_t>::is_always_lock_free &&
                std::atomic<Tap*>::is_always_lock_free);

  // audio thread
  std::array<SourceRt, kMaxSources> rt_{};
  std::array<OneShot, kMaxOneShots> oneShots_{};
  std::array<ClipPtr, kMaxSources + kMaxOneShots> deferred_{};  // returns that did not fit
  int deferredCount_ = 0;
  std::array<StreamPtr, kMaxSources> deferredStreams_{};
  int deferredStreamCount_ = 0;
  std::uint64_t oneShotOrder_ = 0;
  bool rtPaused_ = false;
  float masterTarget_ = 1, masterGain_ = 1;
  std::int64_t rtFrames_ = 0;  // frames put out
  std::int64_t rtLead_ = 0;    // how far the sources run ahead of the output
  std::int64_t rtPausedFrames_ = 0;
  std::array<float, kBlock * kChannels> scratch_{};
  std::array<std::array<float, kBlock * kChannels>, kMaxBuses> busMix_{};
  std::array<std::array<std::uint8_t, kBlock>, kMaxBuses> sounding_{};
  std::array<bool, kMaxBuses> busUsed_{}, busSounding_{};
  std::array<float, kMaxBuses> busTarget_{}, busGain_{}, busStep_{};
  std::array<float, kBlock * kChannels> master_{};
  // Ducking
  std::uint32_t duckKeys_ = 0, duckDucked_ = 0;
  float duckDepth_ = 1, duckDown_ = 1, duckUp_ = 1, duckGain_ = 1;
  std::int64_t duckAttack_ = 0, duckHold_ = 0, duckHoldUntil_ = INT64_MIN;
  std::array<std::uint8_t, kBlock> duckWanted_{};
  std::array<float, kBlock> duckGains_{};
  // Limiter
  bool rtLimiter_ = false;
  TruePeakLimiter limiter_;
  // Events for the tap
  std::array<MixEvent, kMaxEventsPerBlock> events_{};
  int eventCount_ = 0, lostEvents_ = 0;
  bool tapOn_ = false;
};

}  // namespace engine::audio
