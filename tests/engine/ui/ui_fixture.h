// A canvas for tests: 1 unit per pixel on a 1280 × 720 screen (or any size), frames of a set
// length, and pointer and key input given in canvas units (y up), as widgets see them.
#pragma once

#include "engine/ui/widgets.h"

namespace engine::ui::testing {

struct UiFixture {
  Canvas canvas;
  double now = 0;

  explicit UiFixture(Vec2 size = {1280, 720}) { resize(size); }

  void resize(Vec2 size) {
    canvas.setPixelSize(size);
    canvas.scaler.referenceResolution = size;
    canvas.scaler.matchWidthOrHeight = 0;
  }
  Widget& root() { return canvas.root(); }

  /// One frame of `dt` seconds, real and scaled alike (a time scale of 0 holds scaled time).
  void frame(double dt = 1.0 / 60, double timeScale = 1) {
    now += dt;
    canvas.update({dt * timeScale, dt, now, now});
  }
  void frames(int n, double dt = 1.0 / 60) {
    for (int i = 0; i < n; ++i) frame(dt);
  }

  Vec2 toWindow(Vec2 p) const { return canvas.toPixels(p); }
  void pointer(InputEvent::Type t, Vec2 p, int id = kMousePointer) {
    canvas.handle(InputEvent::pointer(t, toWindow(p), id));
  }
  void down(Vec2 p, int id = kMousePointer) { pointer(InputEvent::Type::PointerDown, p, id); }
  void move(Vec2 p, int id = kMousePointer) { pointer(InputEvent::Type::PointerMove, p, id); }
  void up(Vec2 p, int id = kMousePointer) { pointer(InputEvent::Type::PointerUp, p, id); }
  void click(Vec2 p) {
    move(p);
    down(p);
    up(p);
  }
  /// Presses at `from`, moves in `steps` frames to `to` and releases there.
  void drag(Vec2 from, Vec2 to, int steps = 10, int id = kMousePointer, double dt = 1.0 / 60) {
    down(from, id);
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      move({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}, id);
      frame(dt);
    }
    up(to, id);
  }
  void key(Key k, int mods = 0) { canvas.handle(InputEvent::keyDown(k, mods)); }
  void type(std::string_view s) { canvas.handle(InputEvent::textInput(s)); }
  void wheel(Vec2 at, Vec2 notches) {
    move(at);
    InputEvent e;
    e.type = InputEvent::Type::Wheel;
    e.position = toWindow(at);
    e.wheel = notches;
    canvas.handle(e);
  }
};

/// A fixed-size widget placed by its lower-left corner in its parent.
template <class W = Widget>
W& placed(Widget& parent, std::string name, Rect r) {
  W& w = parent.add<W>(std::move(name));
  w.place({0, 0}, {0, 0}, {r.x, r.y}, {r.w, r.h});
  return w;
}

}  // namespace engine::ui::testing
