// What a window reports: one plain event record for every kind of input and window change, so
// that a test can script a stream of them and a UI tree can take them without knowing where they
// came from. Positions are window coordinates (the units of Window::size(), y down from the
// top-left corner); the screen has Window::drawableSize() pixels, Window::displayScale() of them
// to a reference pixel.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine::platform {

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

/// A rectangle in window coordinates (the text-input area an IME places its candidates beside).
struct Rect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

/// Keys by what they mean, independent of the backend. Letters and digits are their upper-case
/// ASCII code, so that Key('A') reads as it should.
enum class Key : std::uint16_t {
  Unknown = 0,
  Backspace = 8,
  Tab = 9,
  Enter = 13,
  Escape = 27,
  Space = 32,
  Digit0 = '0',
  Digit9 = '9',
  A = 'A',
  C = 'C',
  V = 'V',
  X = 'X',
  Y = 'Y',
  Z = 'Z',
  // Keys without a character.
  Delete = 0x100,
  Insert,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  F1,
  F12 = F1 + 11,
  LeftShift,
  RightShift,
  LeftCtrl,
  RightCtrl,
  LeftAlt,
  RightAlt,
  LeftSuper,
  RightSuper,
  Back,  ///< the system's back action (Android's back button, the mouse's back button)
};

/// Modifier keys held, as a bit set.
enum Modifier : int { kShift = 1, kCtrl = 2, kAlt = 4, kSuper = 8 };

enum class MouseButton : std::uint8_t { Left, Middle, Right, Back, Forward };

enum class EventType : std::uint8_t {
  Quit,         ///< the user closed the window or the system asks the app to end
  Resized,      ///< window size, drawable size or display scale changed (all three are given)
  FocusGained,  ///< keyboard focus came to the window
  FocusLost,
  MouseMove,
  MouseDown,
  MouseUp,
  MouseWheel,
  MouseLeave,  ///< the mouse left the window
  TouchDown,
  TouchMove,
  TouchUp,
  KeyDown,
  KeyUp,
  TextInput,    ///< committed text: typed characters or an IME's result, UTF-8
  TextEditing,  ///< an IME composition in progress
};

struct Event {
  EventType type = EventType::Quit;
  /// Mouse and touch: where, in window coordinates.
  Point position;
  /// MouseWheel: notches, y > 0 away from the user (scroll toward the top), x > 0 to the right.
  Point wheel;
  MouseButton button = MouseButton::Left;
  /// MouseDown/Up: 1 for a single click, 2 for a double click, ...
  int clicks = 1;
  /// Touch: the finger, stable from its TouchDown to its TouchUp.
  std::int64_t finger = 0;
  Key key = Key::Unknown;
  /// Keys, mouse buttons and wheel: the Modifier bits held.
  int modifiers = 0;
  /// KeyDown: held down and repeating.
  bool repeat = false;
  /// TextInput: the text; TextEditing: the whole composition.
  std::string text;
  /// TextEditing: the cursor and the length of the selected part, both in bytes of `text`.
  int cursor = 0;
  int selection = 0;
  /// Resized: the new sizes and scale.
  Size size;
  Size drawable;
  float scale = 1;

  static Event quit() { return {}; }
  static Event resized(Size size, Size drawable, float scale = 1);
  static Event focus(bool gained);
  static Event mouseMove(Point at, int modifiers = 0);
  static Event mouseDown(Point at, MouseButton button = MouseButton::Left, int clicks = 1);
  static Event mouseUp(Point at, MouseButton button = MouseButton::Left, int clicks = 1);
  static Event mouseWheel(Point at, Point notches, int modifiers = 0);
  static Event mouseLeave();
  static Event touchDown(std::int64_t finger, Point at);
  static Event touchMove(std::int64_t finger, Point at);
  static Event touchUp(std::int64_t finger, Point at);
  static Event keyDown(Key key, int modifiers = 0, bool repeat = false);
  static Event keyUp(Key key, int modifiers = 0);
  static Event textInput(std::string_view text);
  static Event textEditing(std::string_view text, int cursor, int selection = 0);
};

/// "MouseDown", "KeyUp", ...: for logs and test messages.
std::string_view eventTypeName(EventType type);

}  // namespace engine::platform
