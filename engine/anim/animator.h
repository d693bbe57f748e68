// Animator: a state machine of clips with cross-fades, playback speed, bool parameters,
// left-right mirroring, root motion and clip events. Deterministic and headless: it advances
// only in update(dt) and never looks at a clock.
//
//   Animator a;
//   a.addState("GUARD", guardClip);          // one clip per state, looping as the clip says
//   a.play("GUARD");
//   a.crossFade("JAB", 0.1f);                // fade over 0.1 x GUARD's length; JAB from its start
//   a.setEventHandler("hit", [] { ... });    // fired once per pass over the event's fraction
//   a.update(dt);
//   const Pose& p = a.currentPose();
//
// Mirroring: each state is mirrored left-right (Pose mirrored()) while its mirror parameter, a
// bool parameter, is true: "Mirror" unless setMirrorParameter() names another. A stance switch
// plays under a parameter of its own, so that flipping "Mirror" after it (the coach now stands
// the other way) leaves the switch itself as it was. A state fading out keeps the mirroring it
// had when the fade began, so flipping "Mirror" right after a cross-fade changes only the new
// state.
//
// Root motion: with it on, the change of the clip's root translation (X negated when mirrored)
// is added to position() each update and the pose's root stays at the origin; with it off the
// root translation is ignored and position() stays where it is.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/clip.h"

namespace engine::anim {

class Animator {
 public:
  using EventHandler = std::function<void()>;

  /// Adds or replaces a state playing `clip`; it loops when the clip does.
  void addState(std::string name, std::shared_ptr<const Clip> clip);
  /// Adds or replaces a state with its own loop setting.
  void addState(std::string name, std::shared_ptr<const Clip> clip, bool loop);
  bool hasState(std::string_view name) const;
  /// The bool parameter that mirrors a state ("Mirror" by default); false for an unknown state.
  bool setMirrorParameter(std::string_view state, std::string parameter);

  /// Switches to a state at once, from its beginning; false (and nothing changes) when unknown.
  bool play(std::string_view state);
  /// Fades from what is shown now to `state`, which starts at its beginning. The fade lasts
  /// transitionFraction x the length of the state being left (in clip time, so it follows the
  /// speed); 0 switches at once, as does a fade with no state playing. Crossing into the state
  /// already playing restarts it. False (and nothing changes) when the state is unknown.
  /// `startTime` (clip seconds) begins the state further in, where it would be had it started
  /// that long ago; events before that point do not fire.
  bool crossFade(std::string_view state, float transitionFraction, float startTime = 0.0f);

  /// Advances playback by dt seconds (times speed), fires the events passed and updates the pose.
  void update(float dt);

  /// The pose of the last update (or of the last play/crossFade), mirrored when set so.
  const Pose& currentPose() const { return pose_; }

  /// Name of the current state (the one faded to); empty before the first play.
  const std::string& currentState() const;
  /// Time of the current state over its length: 0 at its start, 1 at its end; goes on past 1
  /// (a single motion holds its last frame, a loop counts its passes).
  float normalizedTime() const;
  /// Length in seconds of the current state's clip; 0 before the first play.
  float currentLength() const;
  /// Length in seconds of the clip named `clipName` among the states' clips.
  std::optional<float> clipLength(std::string_view clipName) const;

  bool inTransition() const { return fade_.has_value(); }
  /// Weight of the current state in the fade (0 at its start, 1 when done; 1 outside a fade).
  float transitionWeight() const;

  void setSpeed(float speed) { speed_ = speed < 0.0f ? 0.0f : speed; }
  float speed() const { return speed_; }

  void setBool(std::string_view name, bool value);
  /// False for a parameter never set.
  bool getBool(std::string_view name) const;
  /// Whether the current state plays mirrored (its mirror parameter is true).
  bool mirrored() const;

  void setApplyRootMotion(bool on) { rootMotion_ = on; }
  bool applyRootMotion() const { return rootMotion_; }
  /// Where root motion has moved the figure, in its own model space.
  Vec3 position() const { return position_; }
  void setPosition(Vec3 p) { position_ = p; }

  /// The handler of an event name, replacing the previous one; an empty function removes it.
  void setEventHandler(std::string name, EventHandler handler);

 private:
  struct State {
    std::string name;
    std::shared_ptr<const Clip> clip;
    bool loop = false;
    std::string mirrorParameter = "Mirror";
  };
  struct Playing {
    const State* state = nullptr;
    float time = 0;       // seconds of clip time since the state started
    bool mirror = false;  // used while fading out; the current state follows the parameters
    bool fresh = true;    // no update yet: an event at fraction 0 is still ahead
  };
  struct Fade {
    std::optional<Playing> from;  // the state fading out, still playing
    Pose frozen;                  // or, when a fade was cut short, the pose shown at that moment
    float duration = 0;
    float elapsed = 0;
  };

  const State* find(std::string_view name) const;
  void start(const State* s, float transitionFraction, float startTime = 0.0f);
  float fraction(const Playing& p) const;
  void samplePlaying(const Playing& p, bool mirror, Pose& out) const;
  Vec3 rootDelta(const Playing& p, float t0, float t1, bool mirror) const;
  void evaluate();

  std::map<std::string, State, std::less<>> states_;
  std::optional<Playing> current_;
  std::optional<Fade> fade_;
  std::map<std::string, bool, std::less<>> bools_;
  std::map<std::string, EventHandler, std::less<>> handlers_;
  float speed_ = 1.0f;
  bool rootMotion_ = false;
  Vec3 position_{};
  Pose pose_{};
  Pose scratch_{};
  std::vector<std::string> firing_;
};

}  // namespace engine::anim
