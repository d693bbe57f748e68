/*
 * Plays one current state at a time and keeps a finished pose ready for it. play() and crossFade()
 * look the state up and pass it to start(), which sets up or drops fade_, replaces current_ and
 * evaluates. update() collects events, adds root motion, advances the clocks, evaluates and calls
 * the handlers last. evaluate() samples the current state into pose_ and blends it with the
 * outgoing one held in scratch_. Playing keeps plain pointers into states_; map nodes do not move
 * and no state is erased here, so they stay valid.
 */
#include "engine/anim/animator.h"

#include <algorithm>
#include <cmath>

namespace engine::anim {

namespace {

const std::string kNoState;

// An event at fraction 0 lies inside the first update of a state; starting the interval just
// below 0 makes it count there and only there.
constexpr float kBeforeStart = -1e-6f;

}  // namespace

void Animator::addState(std::string name, std::shared_ptr<const Clip> clip) {
  // Read before the move below empties the pointer.
  bool loop = clip && clip->loop;
  addState(std::move(name), std::move(clip), loop);
}

void Animator::addState(std::string name, std::shared_ptr<const Clip> clip, bool loop) {
  // With null clips turned away here, the rest of the class can dereference state->clip unchecked.
  if (!clip) return;
  // A replaced state keeps its address and its mirrorParameter; a Playing that points at it goes
  // on with the new clip.
  State& s = states_[name];
  s.name = std::move(name);
  s.clip = std::move(clip);
  s.loop = loop;
}

bool Animator::setMirrorParameter(std::string_view state, std::string parameter) {
  auto it = states_.find(state);
  if (it == states_.end()) return false;
  it->second.mirrorParameter = std::move(parameter);
  // Resampling at the same time lets currentPose() show the change without an update().
  if (current_) evaluate();
  return true;
}

bool Animator::hasState(std::string_view name) const {
  return find(name) != nullptr;
}

const Animator::State* Animator::find(std::string_view name) const {
  auto it = states_.find(name);
  return it == states_.end() ? nullptr : &it->second;
}

bool Animator::play(std::string_view state) {
  const State* s = find(state);
  if (!s) return false;
  start(s, 0.0f);
  return true;
}

bool Animator::crossFade(std::string_view state, float transitionFraction, float startTime) {
  const State* s = find(state);
  if (!s) return false;
  start(s, std::isfinite(transitionFraction) ? transitionFraction : 0.0f,
        std::isfinite(startTime) ? std::max(0.0f, startTime) : 0.0f);
  return true;
}

void Animator::start(const State* s, float transitionFraction, float startTime) {
  // Measured on the state being left, so it must come before current_ is replaced: 0.1 of a 2 s
  // clip gives 0.2 s. A zero or negative result switches at once.
  float duration = current_ ? transitionFraction * currentLength() : 0.0f;
  if (duration > 0.0f) {
    Fade f;
    f.duration = duration;
    if (fade_) {
      // A fade cut short: fade on from exactly what is shown, so nothing jumps.
      f.frozen = pose_;
    } else {
      Playing from = *current_;
      from.mirror = mirrored();
      f.from = from;
    }
    fade_ = std::move(f);
  } else {
    fade_.reset();
  }
  // A start further in is not fresh, so its first interval opens just after startTime and skips an
  // event at that very point.
  current_ = Playing{s, startTime, false, startTime <= 0.0f};
  evaluate();
}

const std::string& Animator::currentState() const {
  return current_ ? current_->state->name : kNoState;
}

float Animator::normalizedTime() const {
  if (!current_) return 0.0f;
  return current_->time / current_->state->clip->length;
}

float Animator::currentLength() const {
  return current_ ? current_->state->clip->length : 0.0f;
}

std::optional<float> Animator::clipLength(std::string_view clipName) const {
  // Matches the clip's own name, not the state's; among several matches the first in state-name
  // order wins.
  for (const auto& [name, s] : states_)
    if (s.clip->name == clipName) return s.clip->length;
  return std::nullopt;
}

float Animator::transitionWeight() const {
  if (!fade_) return 1.0f;
  return std::clamp(fade_->elapsed / fade_->duration, 0.0f, 1.0f);
}

void Animator::setBool(std::string_view name, bool value) {
  auto it = bools_.find(name);
  if (it == bools_.end())
    bools_.emplace(std::string(name), value);
  else
    it->second = value;
  if (current_) evaluate();
}

bool Animator::getBool(std::string_view name) const {
  auto it = bools_.find(name);
  return it != bools_.end() && it->second;
}

bool Animator::mirrored() const {
  return current_ && getBool(current_->state->mirrorParameter);
}

void Animator::setEventHandler(std::string name, EventHandler handler) {
  if (handler)
    handlers_[std::move(name)] = std::move(handler);
  else
    handlers_.erase(name);
}

// Not wrapped, so it can pass 1; Clip::sample() wraps or clamps it.
float Animator::fraction(const Playing& p) const {
  return p.time / p.state->clip->length;
}

void Animator::samplePlaying(const Playing& p, bool mirror, Pose& out) const {
  p.state->clip->sample(fraction(p), p.state->loop, out);
  // The anim:: is needed because the member mirrored() hides the free function.
  if (mirror) out = anim::mirrored(out);
}

Vec3 Animator::rootDelta(const Playing& p, float t0, float t1, bool mirror) const {
  const Clip& c = *p.state->clip;
  if (c.root.empty()) return {};
  // rootAt wraps a loop's fractions; a loop's root closes on itself, so whole passes add nothing.
  Vec3 d = c.rootAt(t1 / c.length, p.state->loop) - c.rootAt(t0 / c.length, p.state->loop);
  if (mirror) d.x = -d.x;
  return d;
}

void Animator::update(float dt) {
  if (!current_) return;
  // A zero, negative or non-finite dt becomes a step of 0, yet the update still runs and a fresh
  // state's event at fraction 0 fires.
  float step = std::isfinite(dt) && dt > 0.0f ? dt * speed_ : 0.0f;
  Playing& cur = *current_;
  const Clip& clip = *cur.state->clip;
  float t0 = cur.time;
  float t1 = t0 + step;

  // Events passed in (t0, t1]; a fresh state's interval includes its start.
  firing_.clear();
  float f0 = cur.fresh ? kBeforeStart : t0 / clip.length;
  float f1 = t1 / clip.length;
  for (const auto& e : clip.events) {
    long passes;
    // Counts every pass, even several in one long step: for an event at 0.25, going from 0.2 to
    // 2.3 gives floor(2.05) - floor(-0.05) = 2 + 1 = 3.
    if (cur.state->loop)
      passes = static_cast<long>(std::floor(f1 - e.t) - std::floor(f0 - e.t));
    else
      passes = (f0 < e.t && e.t <= f1) ? 1 : 0;
    for (long i = 0; i < passes; ++i) firing_.push_back(e.name);
  }

  if (rootMotion_) {
    Vec3 d = rootDelta(cur, t0, t1, mirrored());
    if (fade_) {
      // Weighs by the fade as it will stand after this step. A frozen pose has no motion, so its
      // share is zero.
      float w = std::clamp((fade_->elapsed + step) / fade_->duration, 0.0f, 1.0f);
      Vec3 dFrom{};
      if (fade_->from)
        dFrom = rootDelta(*fade_->from, fade_->from->time, fade_->from->time + step,
                          fade_->from->mirror);
      d = lerp(dFrom, d, w);
    }
    position_ += d;
  }

  cur.time = t1;
  cur.fresh = false;
  if (fade_) {
    if (fade_->from) fade_->from->time += step;
    fade_->elapsed += step;
    // Dropped before evaluate(), so the last step of a fade shows the new state alone.
    if (fade_->elapsed >= fade_->duration) fade_.reset();
  }
  evaluate();

  // Handlers run last: one may start another state, which must not disturb this update.
  std::vector<std::string> fired;
  fired.swap(firing_);
  for (const auto& name : fired) {
    // Looked up only now, so a handler removed by an earlier one in the same update is not called.
    auto it = handlers_.find(name);
    if (it == handlers_.end()) continue;
    EventHandler h = it->second;  // a copy: the handler may replace itself
    h();
  }
  fired.clear();
  if (firing_.empty()) firing_.swap(fired);  // keep the buffer for the next update
}

// Needs current_ to be set; callers check or set it first.
void Animator::evaluate() {
  samplePlaying(*current_, mirrored(), pose_);
  if (fade_) {
    if (fade_->from)
      samplePlaying(*fade_->from, fade_->from->mirror, scratch_);
    else
      scratch_ = fade_->frozen;
    blendInto(scratch_, pose_, transitionWeight(), pose_);
  }
  // The root translation is either taken into position() or ignored: the pose stays in place.
  pose_.root = {};
}

}  // namespace engine::anim
