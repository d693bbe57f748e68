// Confetti.
#include "app/training/confetti.h"

#include <cmath>
#include <random>

#include "engine/ui/canvas.h"
#include "engine/ui/draw.h"

namespace kavro {

namespace {

// Ember and its lighter tones, the cool information colour, greys: the app's own colours.
constexpr engine::ui::Color kColours[] = {{1.0f, 0.478f, 0.102f, 1},   {1.0f, 0.573f, 0.271f, 1},
                                          {0.898f, 0.396f, 0.039f, 1}, {0.247f, 0.78f, 0.894f, 1},
                                          {0.957f, 0.961f, 0.969f, 1}, {0.718f, 0.741f, 0.784f, 1},
                                          {0.976f, 0.82f, 0.686f, 1},  {0.541f, 0.569f, 0.62f, 1}};

// Falls fast at first and slows into place: halfway through, at 0.5, the result is already 1 -
// 0.125 = 0.875.
float easeOutCubic(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  const float u = 1 - t;
  return 1 - u * u * u;
}

}  // namespace

Confetti::Confetti(std::string name) : Widget(std::move(name)) {
  raycastTarget = false;
  make();
}

// The draws come from one seeded generator in a fixed order, so adding, dropping or moving a
// single draw changes the pieces that follow.
void Confetti::make() {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0, 1);
  pieces_.clear();
  for (int i = 0; i < pieces; ++i) {
    Piece p;
    // Mostly round the edges of the screen, thinner over the middle where the window sits.
    p.x = u(rng);
    const float edge = std::abs(p.x - 0.5f) * 2;
    // edge is 0 in the middle and 1 at either side. With x under 0.225 or over 0.775 a piece may
    // rest as low as 95% of the height, otherwise in the upper half.
    p.y = u(rng) * (edge > 0.55f ? 0.95f : 0.5f);
    const bool strip = u(rng) < 0.55f;
    p.round = !strip && u(rng) < 0.4f;
    p.w = strip ? 5 + u(rng) * 5 : 6 + u(rng) * 6;
    p.h = strip ? 9 + u(rng) * 9 : p.w * (p.round ? 0.7f + u(rng) * 0.3f : 1.0f);
    p.turn = u(rng) * 360;
    p.spin = 180 + u(rng) * 360;
    p.delay = u(rng) * 0.3f;
    // The factor is just under 8, so even a draw of 1.0 gives index 7, the last of the colours.
    p.colour = static_cast<int>(u(rng) * 7.999f);
    // The accent carries the burst.
    if (u(rng) < 0.35f) p.colour = 0;
    pieces_.push_back(p);
  }
}

// paint() works out each position from t_ alone, so setting it to 0 replays the same fall.
void Confetti::restart() {
  t_ = 0;
}

void Confetti::tick(const engine::ui::FrameTime& t) {
  if (t_ < kFallSeconds + 1) t_ += t.realDt;
}

void Confetti::paint(engine::ui::Painter& p) const {
  const engine::ui::Rect r = rect();
  if (r.w <= 0 || r.h <= 0) return;
  const bool still = p.canvas.reducedMotion;
  const float progress = still ? 1.0f : static_cast<float>(t_ / kFallSeconds);
  const auto box = p.toList(r);
  for (const Piece& piece : pieces_) {
    // A piece with delay 0.2 is at (0.6 - 0.2) / 0.8 = 0.5 of its own fall when progress is 0.6.
    // However late they start, the pieces land together at progress 1.
    const float local = std::clamp((progress - piece.delay) / (1 - piece.delay), 0.0f, 1.0f);
    const float e = easeOutCubic(local);
    const float restX = box.x + piece.x * box.w;
    const float restY = box.y + piece.y * box.h;
    // From above the top edge, drifting a little sideways on the way.
    const float startY = box.y - 40 - piece.y * box.h * 0.3f;
    // Sway and spin shrink with 1 - e, so a landed piece sits exactly at its rest place and angle.
    const float x = restX + std::sin((1 - e) * 6.0f + piece.turn) * 18 * (1 - e);
    const float y = startY + (restY - startY) * e;
    const float angle = (piece.turn + piece.spin * (1 - e)) * 3.14159265f / 180;
    const float c = std::cos(angle), s = std::sin(angle);
    // Turns about the piece's centre: the offsets are chosen so that (x, y) maps to itself.
    engine::draw2d::Transform tr{c, s, -s, c, x - c * x + s * y, y - s * x - c * y};
    p.list.pushTransform(tr);
    engine::draw2d::BoxStyle st;
    const auto& col = kColours[piece.colour];
    st.fill = engine::ui::Painter::color(col.withAlpha(0.9f));
    st.radii = engine::draw2d::CornerRadii::all(piece.round ? std::min(piece.w, piece.h) : 1.5f);
    p.list.box({x - piece.w / 2, y - piece.h / 2, piece.w, piece.h}, st);
    p.list.popTransform();
  }
}

}  // namespace kavro
