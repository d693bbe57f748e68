// Event constructors and names.
#include "engine/platform/input.h"

namespace engine::platform {

namespace {
// Builds the event records that windows and test scripts hand to the app, and names event types
// for printing. Each constructor starts from a default Event, sets the type and fills only the
// fields that type uses, so the rest keep the defaults from the struct. Mouse and touch events
// that carry a position go through one shared helper. Arguments are stored as given, without any
// range check.
Event at(EventType type, Point position) {
  Event e;
  e.type = type;
  e.position = position;
  return e;
}
}  // namespace

Event Event::resized(Size size, Size drawable, float scale) {
  Event e;
  e.type = EventType::Resized;
  e.size = size;
  e.drawable = drawable;
  e.scale = scale;
  return e;
}

Event Event::focus(bool gained) {
  Event e;
  e.type = gained ? EventType::FocusGained : EventType::FocusLost;
  return e;
}

Event Event::mouseMove(Point p, int modifiers) {
  Event e = at(EventType::MouseMove, p);
  e.modifiers = modifiers;
  return e;
}

// Takes no modifier keys, so `modifiers` stays 0 unless the caller sets it on the returned event,
// as the SDL translation does. The same holds for mouseUp.
Event Event::mouseDown(Point p, MouseButton button, int clicks) {
  Event e = at(EventType::MouseDown, p);
  e.button = button;
  e.clicks = clicks;
  return e;
}

Event Event::mouseUp(Point p, MouseButton button, int clicks) {
  Event e = at(EventType::MouseUp, p);
  e.button = button;
  e.clicks = clicks;
  return e;
}

Event Event::mouseWheel(Point p, Point notches, int modifiers) {
  Event e = at(EventType::MouseWheel, p);
  e.wheel = notches;
  e.modifiers = modifiers;
  return e;
}

Event Event::mouseLeave() {
  Event e;
  e.type = EventType::MouseLeave;
  return e;
}

Event Event::touchDown(std::int64_t finger, Point p) {
  Event e = at(EventType::TouchDown, p);
  e.finger = finger;
  return e;
}

Event Event::touchMove(std::int64_t finger, Point p) {
  Event e = at(EventType::TouchMove, p);
  e.finger = finger;
  return e;
}

Event Event::touchUp(std::int64_t finger, Point p) {
  Event e = at(EventType::TouchUp, p);
  e.finger = finger;
  return e;
}

Event Event::keyDown(Key key, int modifiers, bool repeat) {
  Event e;
  e.type = EventType::KeyDown;
  e.key = key;
  e.modifiers = modifiers;
  e.repeat = repeat;
  return e;
}

Event Event::keyUp(Key key, int modifiers) {
  Event e;
  e.type = EventType::KeyUp;
  e.key = key;
  e.modifiers = modifiers;
  return e;
}

// The text is copied into the event, so the caller's buffer may be freed or reused as soon as this
// returns.
Event Event::textInput(std::string_view text) {
  Event e;
  e.type = EventType::TextInput;
  e.text = std::string(text);
  return e;
}

// `cursor` and `selection` count bytes, not characters. With the text "é" (two bytes in UTF-8), a
// cursor after the letter is 2.
Event Event::textEditing(std::string_view text, int cursor, int selection) {
  Event e;
  e.type = EventType::TextEditing;
  e.text = std::string(text);
  e.cursor = cursor;
  e.selection = selection;
  return e;
}

// The switch has no default, which lets compilers warn when a new EventType lacks a name. The "?"
// is reached only by a value outside the listed enumerators. The views point to string literals,
// so they stay valid for the whole run.
std::string_view eventTypeName(EventType type) {
  switch (type) {
    case EventType::Quit:
      return "Quit";
    case EventType::Resized:
      return "Resized";
    case EventType::FocusGained:
      return "FocusGained";
    case EventType::FocusLost:
      return "FocusLost";
    case EventType::MouseMove:
      return "MouseMove";
    case EventType::MouseDown:
      return "MouseDown";
    case EventType::MouseUp:
      return "MouseUp";
    case EventType::MouseWheel:
      return "MouseWheel";
    case EventType::MouseLeave:
      return "MouseLeave";
    case EventType::TouchDown:
      return "TouchDown";
    case EventType::TouchMove:
      return "TouchMove";
    case EventType::TouchUp:
      return "TouchUp";
    case EventType::KeyDown:
      return "KeyDown";
    case EventType::KeyUp:
      return "KeyUp";
    case EventType::TextInput:
      return "TextInput";
    case EventType::TextEditing:
      return "TextEditing";
  }
  return "?";
}

}  // namespace engine::platform
