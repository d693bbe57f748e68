// The mixer: sources that play clips, scheduled to the sample on the audio clock, with one-shots
// over them, volumes, a global pause and a master volume.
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
// - Volume changes glide (full scale in 5 ms) so that ducking does not click; a source that
//   starts from silence starts at its volume.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "engine/audio/clip.h"
#include "engine/audio/spsc_queue.h"

namespace engine::audio {

/// A handle to a mixer source; the default one is invalid and every call ignores it.
struct SourceId {
  std::uint32_t value = 0;
  bool valid() const { return value != 0; }
  friend bool operator==(SourceId, SourceId) = default;
};

class Mixer {
 public:
  static constexpr int kMaxSources = 64;
  static constexpr int kMaxOneShots = 64;  // over all sources; the oldest gives way when full
  static constexpr int kGainRampFrames = 240;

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
  /// 0 … 1 (clamped).
  void setVolume(SourceId id, float volume);
  float volume(SourceId id) const;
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
  };
  struct Command {
    Op op = Op::Stop;
    std::uint8_t slot = 0;
    bool flag = false;
    std::uint32_t seq = 0;
    std::int64_t frame = 0;  // Play: start frame (-1 = at once); SetEnd: end frame
    float value = 0;
    ClipPtr clip;
  };

  // Main-thread view of a source.
  struct SourceState {
    bool alive = false;
    std::uint32_t generation = 0;
    std::uint32_t seq = 0;  // counts the commands that change whether the source plays
    bool predictedPlaying = false;
    bool positionReset = false;
    ClipPtr clip;
    float volume = 1;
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
    bool active = false;
    std::int64_t pos = 0;
    std::int64_t start = 0;  // first frame to sound; the past means "now"
    std::int64_t end = kNever;
  };
  struct SourceRt {
    bool alive = false;
    Voice voice;
    float target = 1, gain = 1;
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
  };

  static constexpr std::int64_t kNever = INT64_MAX;
  static constexpr int kBlock = 1024;
  static constexpr std::size_t kCommandCapacity = 1024;
  // Every clip reference the callback can hold (voices, one-shots, the ring) fits, with room.
  static constexpr std::size_t kReturnCapacity = 2048;
  static_assert(kReturnCapacity > kCommandCapacity + kMaxSources + kMaxOneShots + 1);

  SourceState* state(SourceId id);
  const SourceState* state(SourceId id) const;
  void post(Command command);
  void postState(SourceId id, SourceState& s, Op op, bool playing, bool resetsPosition,
                 std::int64_t frame = 0, float value = 0, ClipPtr clip = nullptr);
  std::int64_t frameAt(double dspTime) const;

  // audio thread
  void applyCommands();
  void apply(Command& c, std::int64_t now);
  void release(ClipPtr& clip);
  void stopVoices(SourceRt& s, int slot);
  void renderBlock(float* out, int frames);
  void mixVoice(SourceRt& s, float* mix, int frames, std::int64_t blockStart);
  void mixOneShot(OneShot& o, float* mix, int frames);

  // main thread
  std::array<SourceState, kMaxSources> sources_{};
  std::deque<Command> overflow_;
  bool paused_ = false;
  float masterVolume_ = 1;

  // shared
  SpscQueue<Command, kCommandCapacity> commands_;
  SpscQueue<ClipPtr, kReturnCapacity> returns_;
  std::array<Status, kMaxSources> status_{};
  std::atomic<std::int64_t> frames_{0};
  std::atomic<std::int64_t> pausedFrames_{0};

  // audio thread
  std::array<SourceRt, kMaxSources> rt_{};
  std::array<OneShot, kMaxOneShots> oneShots_{};
  std::array<ClipPtr, kMaxSources + kMaxOneShots> deferred_{};  // returns that did not fit
  int deferredCount_ = 0;
  std::uint64_t oneShotOrder_ = 0;
  bool rtPaused_ = false;
  float masterTarget_ = 1, masterGain_ = 1;
  std::int64_t rtFrames_ = 0;
  std::int64_t rtPausedFrames_ = 0;
  std::array<float, kBlock * kChannels> scratch_{};
};

}  // namespace engine::audio
