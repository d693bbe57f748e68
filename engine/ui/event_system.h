// The event system: routes platform input to the widget tree. Pointers hit the topmost widget
// that takes hits (within its ancestors' clips); presses go to the nearest control above the
// hit, drags to the nearest widget that drags once the pointer moves past the threshold, the
// wheel to the nearest scroller. The keyboard goes to the focused widget: Tab and Shift+Tab walk
// the focus order, Enter and Space press, arrows move focus to the nearest control that way when
// the focused one does not use them, Escape goes back.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/signal.h"
#include "engine/ui/input.h"
#include "engine/ui/widget.h"

namespace engine::ui {

class Canvas;

class EventSystem {
 public:
  explicit EventSystem(Canvas& canvas);

  void handle(const InputEvent& e);

  /// Distance a pressed pointer moves before it drags, in canvas units.
  float dragThreshold = 8;

  /// The topmost widget taking hits at a canvas point, or null.
  Widget* hitTest(Vec2 canvasPoint) const;

  // --- Focus ------------------------------------------------------------------------------

  Widget* focused() const { return focused_.get(); }
  /// Whether the focus ring shows: the focus came from the keyboard.
  bool focusVisible() const { return focusVisible_ && focused(); }
  /// Moves focus (null clears it); `fromKeyboard` shows the ring and scrolls it into view.
  void setFocus(Widget* w, bool fromKeyboard = false);
  /// Every widget Tab reaches now, in order: inside the topmost shown focus scope (a dialog)
  /// when there is one, positive tab indexes first.
  std::vector<Widget*> focusOrder() const;
  void focusNext(bool backwards);
  /// Focus to the nearest focusable widget in a direction from the focused one.
  bool focusToward(Vec2 direction);

  /// Escape that no focused widget used: panels bind their back action here.
  Signal<> onBack;
  /// Text input starts (true, with the caret's rect in canvas units) or stops: the platform
  /// turns its text input and IME window on and off.
  std::function<void(bool on, Rect caret)> onTextInputChanged;

  Clipboard& clipboard() { return *clipboard_; }
  /// The system clipboard (the canvas keeps a memory one until given another).
  void setClipboard(Clipboard* c) { clipboard_ = c ? c : &memoryClipboard_; }

  Widget* hovered() const { return hoverChain_.empty() ? nullptr : hoverChain_.front().get(); }
  /// The widget a pointer pressed and still holds, or null.
  Widget* pressed(int pointerId = kMousePointer) const;
  /// Whether a pointer is held down now.
  bool isPointerDown(int pointerId = kMousePointer) const {
    return pointers_.count(pointerId) != 0;
  }
  /// Whether a pointer is dragging now.
  bool dragging(int pointerId = kMousePointer) const;

  /// Drops every reference into a subtree leaving the tree.
  void forget(const Widget& subtree);
  /// Clears hover, presses and drags of hidden widgets (run each frame).
  void dropHidden();

 private:
  struct PointerState {
    WidgetRef press;
    WidgetRef drag;
    Vec2 pressPos;
    Vec2 lastPos;
    InputEvent::Button button = InputEvent::Button::Left;
    bool touch = false;
    bool dragging = false;
    bool eligibleForClick = false;
  };

  PointerEvent makeEvent(const InputEvent& e, Vec2 pos, const PointerState* st) const;
  void pointerDown(const InputEvent& e, Vec2 pos);
  void pointerMove(const InputEvent& e, Vec2 pos);
  void pointerUp(const InputEvent& e, Vec2 pos, bool cancelled);
  void updateHover(const InputEvent& e, Vec2 pos, bool leave);
  void key(const InputEvent& e);
  Widget* topScope() const;

  Canvas& canvas_;
  std::map<int, PointerState> pointers_;
  std::vector<WidgetRef> hoverChain_;  // hit first, then its ancestors
  WidgetRef focused_;
  bool focusVisible_ = false;
  Vec2 mousePos_;
  MemoryClipboard memoryClipboard_;
  Clipboard* clipboard_ = &memoryClipboard_;
};

}  // namespace engine::ui
