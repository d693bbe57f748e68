// Tweens: timelines by id, advanced per frame, applied to their widgets.
#include "engine/ui/tween.h"

#include <algorithm>

namespace engine::ui {

namespace {

// Moves, scales and fades widgets along timelines stored by id. The play calls set a direction and
// show the current position at once; update then advances the running timelines by the frame's
// seconds, writes their widgets and reports those that reached an end. A timeline keeps its
// position when it stops, so playing it the other way continues from there. Under reduced motion a
// timeline with a move or scale track runs as a short fade, and length and drawing must make that
// choice by the same test.
bool slidesOrPops(const TweenSpec& spec) {
  return std::any_of(spec.tracks.begin(), spec.tracks.end(),
                     [](const TweenTrack& t) { return t.property != TweenProperty::Fade; });
}

void set(Widget& w, TweenProperty p, Vec2 v) {
  switch (p) {
    case TweenProperty::Move:
      w.translation = v;
      break;
    case TweenProperty::Scale:
      w.scale = v;
      break;
    case TweenProperty::Fade:
      // An easing that overshoots, such as pop, gives values outside 0 to 1; alpha is cut to that
      // range while moves and scales keep the overshoot.
      w.alpha = std::clamp(v.x, 0.0f, 1.0f);
      break;
  }
}

Vec2 lerp(Vec2 a, Vec2 b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

}  // namespace

void Tweens::define(std::string id, TweenSpec spec) {
  Run run;
  run.spec = std::move(spec);
  // Defining an id again replaces its run, so the new one is stopped at position 0. No widget is
  // touched until it is played or completed.
  runs_[std::move(id)] = std::move(run);
}

std::vector<std::string> Tweens::ids() const {
  std::vector<std::string> out;
  for (const auto& [id, run] : runs_) out.push_back(id);
  return out;
}

double Tweens::lengthOf(const Run& run, bool reducedMotion) {
  if (reducedMotion && slidesOrPops(run.spec)) return kReducedMotionSeconds;
  double len = 0;
  // The latest track end counts, not the sum: tracks of 0.1 + 0.3 and 0.2 + 0.5 seconds give 0.7.
  for (const auto& t : run.spec.tracks) len = std::max(len, t.delay + t.duration);
  return len;
}

void Tweens::apply(Run& run, bool reduced) {
  const bool faded = reduced && slidesOrPops(run.spec);
  if (!faded) {
    for (const auto& tr : run.spec.tracks) {
      Widget* w = tr.target.get();
      if (!w) continue;
      float lt;
      // A track without duration jumps from its start to its end value at the delay, which also
      // keeps the division below from dividing by zero.
      if (tr.duration <= 0)
        lt = run.t >= tr.delay ? 1.0f : 0.0f;
      else
        lt = static_cast<float>(std::clamp((run.t - tr.delay) / tr.duration, 0.0, 1.0));
      set(*w, tr.property, lerp(tr.from, tr.to, tr.easing.apply(lt)));
    }
    return;
  }
  // Reduced motion: the widgets stand where the slide ends and fade in (or out, backward);
  // at the very start they are back where the slide begins.
  const float p = static_cast<float>(std::clamp(run.t / kReducedMotionSeconds, 0.0, 1.0));
  for (const auto& tr : run.spec.tracks) {
    Widget* w = tr.target.get();
    if (!w) continue;
    if (tr.property == TweenProperty::Fade) {
      set(*w, tr.property, lerp(tr.from, tr.to, p));
      continue;
    }
    set(*w, tr.property, p <= 0 ? tr.from : tr.to);
    const bool ownFade =
        std::any_of(run.spec.tracks.begin(), run.spec.tracks.end(), [&](const TweenTrack& o) {
          return o.property == TweenProperty::Fade && o.target == tr.target;
        });
    // A widget with a fade track of its own takes its alpha from that track; writing p here would
    // overwrite it.
    if (!ownFade) w->alpha = p;
  }
}

void Tweens::start(Run& run, int direction) {
  run.length = lengthOf(run, reduced_);
  run.t = std::clamp(run.t, 0.0, run.length);
  run.direction = direction;
  if (direction > 0)
    if (Widget* a = run.spec.activate.get()) a->setActive(true);
  apply(run, reduced_);
}

void Tweens::play(std::string_view id) {
  // Recorded and signalled before the lookup, so an undefined id still shows up in the record.
  played_.emplace_back(id);
  onPlay.emit(id);
  auto it = runs_.find(id);
  if (it == runs_.end()) return;
  start(it->second, +1);
}

void Tweens::playBackwards(std::string_view id) {
  backwards_.emplace_back(id);
  auto it = runs_.find(id);
  if (it == runs_.end()) return;
  start(it->second, -1);
}

void Tweens::restart(std::string_view id) {
  restarted_.emplace_back(id);
  auto it = runs_.find(id);
  if (it == runs_.end()) return;
  it->second.t = 0;
  start(it->second, +1);
}

void Tweens::complete(std::string_view id) {
  auto it = runs_.find(id);
  if (it == runs_.end()) return;
  Run& run = it->second;
  run.length = lengthOf(run, reduced_);
  run.t = run.length;
  // With direction 0 the next update skips this run, so a completed timeline does not emit
  // onComplete.
  run.direction = 0;
  if (Widget* a = run.spec.activate.get()) a->setActive(true);
  apply(run, reduced_);
}

bool Tweens::isPlaying(std::string_view id) const {
  auto it = runs_.find(id);
  return it != runs_.end() && it->second.direction != 0;
}

double Tweens::position(std::string_view id) const {
  auto it = runs_.find(id);
  return it == runs_.end() ? 0 : it->second.t;
}

void Tweens::update(double dt, double realDt, bool reducedMotion) {
  if (reducedMotion != reduced_) {
    // Keep the same fraction of the timeline when the setting flips mid-way.
    for (auto& [id, run] : runs_) {
      const double oldLen = lengthOf(run, reduced_);
      const double newLen = lengthOf(run, reducedMotion);
      // Halfway through 0.7 seconds, 0.35 becomes 0.075 of the 0.15 second fade. Stopped runs are
      // converted too, so that they can resume correctly.
      run.t = oldLen > 0 ? run.t / oldLen * newLen : 0;
      run.length = newLen;
    }
    reduced_ = reducedMotion;
  }
  std::vector<std::string> finished;
  for (auto& [id, run] : runs_) {
    if (run.direction == 0) continue;
    const double step = run.spec.realTime ? realDt : dt;
    run.length = lengthOf(run, reduced_);
    run.t = std::clamp(run.t + step * run.direction, 0.0, run.length);
    apply(run, reduced_);
    const bool atEnd = run.direction > 0 ? run.t >= run.length : run.t <= 0;
    if (!atEnd) continue;
    if (run.direction < 0)
      if (Widget* a = run.spec.activate.get()) a->setActive(false);
    run.direction = 0;
    finished.push_back(id);
  }
  // Emitted after the loop, so a handler that defines or plays timelines does not change the map
  // while it is being walked.
  for (const auto& id : finished) onComplete.emit(id);
}

}  // namespace engine::ui
