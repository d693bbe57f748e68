// The UI test driver: feeds input to a canvas by widget name or by position — press, type,
// keys, drag, wait, screenshot, asserts — the same from C++ tests and from script files, so
// whole journeys run headless and deterministic. Waiting runs frames of a fixed length through
// the step function the owner gives (a test's canvas update, the app's whole frame).
//
// A script has one command a line; "#" starts a comment; texts are in double quotes:
//   press continueButton          press-at 640 360        (window points, y down)
//   type "maya@example.com"       key Tab | key Shift+Tab | key Ctrl+A | key Enter
//   drag galleryScroll 0 -400 0.3 (by window points over seconds)
//   drag-at 100 200 100 600 0.5   wait 0.5                frames 3
//   focus emailField              scroll galleryScroll 0 -3   (wheel notches over a widget)
//   assert-text stepValue "01:00" assert-visible name     assert-hidden name
//   assert-focus name             assert-on toggleName    screenshot out.png
//   await-text name "text" 10     await-on name 10        await-focus name 10
//     (frames until it holds, at most that many seconds: of real time where the owner gives a
//      real clock — input from outside the app — else of frames)
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/result.h"
#include "engine/ui/canvas.h"

namespace engine::ui {

class UiDriver {
 public:
  /// `step(dt)` runs one frame of `dt` seconds (update, and drawing when there is a screen).
  UiDriver(Canvas& canvas, std::function<void(double dt)> step, double frameSeconds = 1.0 / 60);
  /// For an owner with several canvases (scenes that come and go, overlays above them):
  /// `canvas()` names the one that takes the input at the moment of each command.
  UiDriver(std::function<Canvas&()> canvas, std::function<void(double dt)> step,
           double frameSeconds = 1.0 / 60);

  /// Writes the screen to a PNG; set by owners that draw (absent: screenshots fail).
  std::function<Result<void>(const std::filesystem::path&)> screenshot;
  /// Real seconds, for awaiting input that comes from outside (a windowed run); unset, awaits
  /// count frames.
  std::function<double()> realSeconds;
  /// Extra commands an owner understands ("theme light"); Handled::No for others.
  enum class Handled { Yes, No };
  std::function<Result<Handled>(std::string_view command, std::string_view rest)> extension;

  /// A shown widget by name or "/" path; an error naming it when absent.
  Result<Widget*> find(std::string_view name) const;
  /// Where a widget is drawn now, in window points (its centre).
  Result<Vec2> centreOf(std::string_view name) const;

  Result<void> press(std::string_view name);
  void pressAt(Vec2 windowPoint);
  void type(std::string_view text);
  /// "Tab", "Shift+Tab", "Ctrl+A", "Enter", "Escape", "Left", "Alt+Down", "Backspace", ...
  Result<void> key(std::string_view combo);
  Result<void> drag(std::string_view name, Vec2 byPoints, double seconds = 0.3);
  void dragAt(Vec2 from, Vec2 to, double seconds = 0.3);
  Result<void> scroll(std::string_view name, Vec2 notches);
  Result<void> focus(std::string_view name);
  void wait(double seconds);
  void frames(int n);

  Result<void> assertText(std::string_view name, std::string_view expected) const;
  Result<void> assertVisible(std::string_view name, bool visible) const;
  Result<void> assertFocus(std::string_view name) const;
  Result<void> assertOn(std::string_view name, bool on = true) const;
  /// Runs frames until `check` passes or `seconds` are over; the last failure when they are.
  Result<void> await(const std::function<Result<void>()>& check, double seconds);

  /// Runs a script; errors name the file and the line ("journey.txt:12: no widget named …").
  Result<void> run(std::string_view script, std::string_view fileName);
  Result<void> runFile(const std::filesystem::path& file);

 private:
  Result<void> command(std::string_view line);
  void send(const InputEvent& e);

  Canvas& canvas() const { return canvas_(); }
  std::function<Canvas&()> canvas_;
  std::function<void(double)> step_;
  double dt_;
  Vec2 mouse_;
  std::filesystem::path scriptDir_;
};

}  // namespace engine::ui
