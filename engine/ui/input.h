// Input as the widget tree takes it: one plain event struct that any platform layer fills from
// its own event stream (pointer, touch, wheel, keys, text and IME composition), and the views
// of it that widgets receive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/ui/types.h"

namespace engine::ui {

enum class Key : std::uint16_t {
  Unknown = 0,
  Tab,
  Enter,
  Space,
  Escape,
  Backspace,
  Delete,
  Left,
  Right,
  Up,
  Down,
  Home,
  End,
  PageUp,
  PageDown,
  // Letters, for editing shortcuts (Ctrl+A/C/V/X/Z).
  A = 'A',
  C = 'C',
  V = 'V',
  X = 'X',
  Y = 'Y',
  Z = 'Z',
};

/// Modifier keys held, as a bit set.
enum Modifier : int { kShift = 1, kCtrl = 2, kAlt = 4, kSuper = 8 };

/// The mouse is pointer 0; each finger has its own id above it.
constexpr int kMousePointer = 0;

struct InputEvent {
  enum class Type {
    PointerDown,
    PointerUp,
    PointerMove,
    /// A pointer's press ended without a release (a touch cancelled, the window lost focus).
    PointerCancel,
    /// The mouse left the window.
    PointerLeave,
    Wheel,
    KeyDown,
    KeyUp,
    /// Committed text (typed characters, an IME's result).
    Text,
    /// An IME composition in progress: `text` with the cursor at `cursor` bytes.
    TextEditing,
  };
  enum class Button { Left, Middle, Right };

  Type type = Type::PointerMove;
  int pointerId = kMousePointer;
  bool touch = false;
  Button button = Button::Left;
  Vec2 position;  ///< in window pixels, y down from the top-left corner
  Vec2 wheel;     ///< notches; y > 0 scrolls toward the top, x > 0 toward the right
  Key key = Key::Unknown;
  int modifiers = 0;
  bool repeat = false;
  std::string text;
  int cursor = 0;

  static InputEvent pointer(Type t, Vec2 pos, int id = kMousePointer) {
    InputEvent e;
    e.type = t;
    e.position = pos;
    e.pointerId = id;
    e.touch = id != kMousePointer;
    return e;
  }
  static InputEvent keyDown(Key k, int mods = 0) {
    InputEvent e;
    e.type = Type::KeyDown;
    e.key = k;
    e.modifiers = mods;
    return e;
  }
  static InputEvent textInput(std::string_view s) {
    InputEvent e;
    e.type = Type::Text;
    e.text = std::string(s);
    return e;
  }
};

/// A pointer event as a widget sees it, in canvas units (y-up).
struct PointerEvent {
  int pointerId = kMousePointer;
  bool touch = false;
  InputEvent::Button button = InputEvent::Button::Left;
  Vec2 position;
  Vec2 pressPosition;
  Vec2 delta;        ///< movement since the previous event of this pointer
  Vec2 scrollDelta;  ///< wheel, in notches (y > 0: toward the top)
  int clickCount = 1;
  int modifiers = 0;

  /// The left mouse button; every other pointer counts as a finger for fling measurement.
  bool leftMouse() const { return !touch && button == InputEvent::Button::Left; }
};

struct KeyEvent {
  Key key = Key::Unknown;
  int modifiers = 0;
  bool repeat = false;
  bool shift() const { return (modifiers & kShift) != 0; }
  /// Ctrl, or Super (the command key) for the editing shortcuts.
  bool command() const { return (modifiers & (kCtrl | kSuper)) != 0; }
};

/// The system clipboard as the input fields use it.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::string text() const = 0;
  virtual void setText(std::string_view text) = 0;
};

/// A clipboard held in memory: headless runs and tests.
class MemoryClipboard final : public Clipboard {
 public:
  std::string text() const override { return text_; }
  void setText(std::string_view text) override { text_ = std::string(text); }

 private:
  std::string text_;
};

}  // namespace engine::ui
