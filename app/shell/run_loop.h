// The app's one frame loop, the same for windowed, headless and picture runs: take the window's
// input, bring the audio up to the frame's time, run the frame, draw, present. What differs
// between runs is only what they plug in: a window or none, real or simulated time, a scene
// runtime or none, and what is drawn.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "engine/core/result.h"
#include "engine/platform/input.h"

namespace engine {
class ManualClock;
class Runtime;
namespace platform {
class Window;
}
}  // namespace engine

namespace kavro {

class AppServices;

class RunLoop {
 public:
  struct Parts {
    /// Runs the frame (scenes, routines); none for a run without scenes (a picture).
    engine::Runtime* runtime = nullptr;
    /// Polled before each frame: analytics, crash keys, and the audio up to the frame's time.
    AppServices* services = nullptr;
    /// Input comes from it and frames are drawn into it; none for a run without a screen.
    engine::platform::Window* window = nullptr;
    /// Simulated time: moved on by `frameSeconds` before each frame. Without it the runtime's
    /// own clock (real time) is used.
    engine::ManualClock* simulatedClock = nullptr;
    double frameSeconds = 1.0 / 60;
    /// Keeps to the runtime's target frame rate (30 with reduced graphics) by sleeping out the
    /// rest of each frame: a run on real time that would otherwise draw as fast as it can.
    bool paced = false;
    /// Seconds on a steady clock, and a wait; none: the system's.
    std::function<double()> now;
    std::function<void(double)> sleep;
  };

  explicit RunLoop(Parts parts);

  /// Each input event, in order, after the loop took what is its own (a quit, a new size).
  std::function<void(const engine::platform::Event&)> onEvent;
  /// Draws the frame into the window's screen, after the frame ran.
  std::function<void()> onDraw;
  /// After drawing, before presenting: the screen holds this frame (read it back here).
  std::function<void()> onDrawn;

  /// One frame: input, audio, the frame, drawing, presenting. False once the run should end: the
  /// window was closed or a quit was asked for (here or in the runtime).
  bool step();

  void requestQuit() { quit_ = true; }
  bool quitRequested() const;
  std::int64_t frames() const { return frames_; }

  /// Writes the window's screen to a PNG file: call it from onDrawn. Fails without a screen.
  static engine::Result<void> Screenshot(engine::platform::Window& window,
                                         const std::filesystem::path& png);

 private:
  void takeInput();
  void applyScreen();
  void pace();

  Parts parts_;
  bool quit_ = false;
  bool presentFailed_ = false;
  std::int64_t frames_ = 0;
  /// When the current frame was due to begin; negative before the first.
  double frameStart_ = -1;
};

}  // namespace kavro
