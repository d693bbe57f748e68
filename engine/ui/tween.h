// Tweens addressed by id ("ShowFinishWindow"): each id names a set of tracks that move, scale
// or fade widgets over time, eased, on real or scaled time. An id plays forward, backward or
// from the start again; with reduced motion every slide and pop becomes a short fade. The set
// records what was played, so presenters can be checked without frames.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/signal.h"
#include "engine/ui/theme.h"
#include "engine/ui/widget.h"

namespace engine::ui {

enum class TweenProperty { Move, Scale, Fade };

struct TweenTrack {
  WidgetRef target;
  TweenProperty property = TweenProperty::Move;
  /// Move: the translation; Scale: the scale; Fade: alpha in x.
  Vec2 from, to;
  double delay = 0;
  double duration = 0.3;
  Easing easing = Easing::easeOut();
};

struct TweenSpec {
  std::vector<TweenTrack> tracks;
  /// Scaled time stops while the training is paused; panels use real time.
  bool realTime = true;
  /// Shown when played forward, hidden when played back to the start (a panel that slides).
  WidgetRef activate;
};

class Tweens {
 public:
  /// How long a slide or pop lasts as a fade under reduced motion.
  static constexpr double kReducedMotionSeconds = 0.15;

  Tweens() = default;
  Tweens(const Tweens&) = delete;
  Tweens& operator=(const Tweens&) = delete;

  void define(std::string id, TweenSpec spec);
  bool has(std::string_view id) const { return runs_.count(id) != 0; }
  std::vector<std::string> ids() const;

  /// Plays forward from where it stands (the start when it never played).
  void play(std::string_view id);
  void playBackwards(std::string_view id);
  /// From the start again, forward.
  void restart(std::string_view id);
  /// Jumps to the end (forward) and stops there.
  void complete(std::string_view id);
  bool isPlaying(std::string_view id) const;
  /// Seconds into the id's timeline.
  double position(std::string_view id) const;

  /// Advances every playing id by the frame's scaled or real seconds.
  void update(double dt, double realDt, bool reducedMotion = false);

  const std::vector<std::string>& played() const { return played_; }
  const std::vector<std::string>& playedBackwards() const { return backwards_; }
  const std::vector<std::string>& restarted() const { return restarted_; }
  Signal<std::string_view> onPlay;
  /// An id reached its end (forward) or start (backward).
  Signal<std::string_view> onComplete;

 private:
  struct Run {
    TweenSpec spec;
    double t = 0;
    int direction = 0;  // +1 forward, -1 backward, 0 stopped
    double length = 0;
  };
  void start(Run& run, int direction);
  static void apply(Run& run, bool reducedMotion);
  static double lengthOf(const Run& run, bool reducedMotion);

  std::map<std::string, Run, std::less<>> runs_;
  std::vector<std::string> played_;
  std::vector<std::string> backwards_;
  std::vector<std::string> restarted_;
  bool reduced_ = false;
};

}  // namespace engine::ui
