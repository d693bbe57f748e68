// SDL events as platform events.
#include "engine/platform/sdl_events.h"

#include <algorithm>
#include <cmath>

namespace engine::platform::sdl {

// Turns SDL's key codes, modifier masks and input events into the platform's own types.
// translate() is the entry point: it picks the event kind, uses the small converters for keys,
// modifiers, buttons, touch points and text offsets, and returns nothing for events the app should
// not see. The converters keep no state of their own, though mouse events read SDL's current
// modifier state.
Key keyFromSdl(SDL_Keycode code) {
  // SDL reports letter keys by their lower-case code while Key uses upper case, so SDLK_c, two
  // past SDLK_a, becomes 'A' + 2 = 'C'. This must come before the printable range below, which
  // would pass lower-case codes through unchanged.
  if (code >= SDLK_a && code <= SDLK_z) return static_cast<Key>('A' + (code - SDLK_a));
  // Other printable ASCII keys (digits, punctuation) are their character.
  if (code > SDLK_SPACE && code < 127) return static_cast<Key>(code);
  // Relies on F1 to F12 being consecutive in both SDL and Key: SDLK_F5 is four past SDLK_F1 and
  // becomes Key::F1 + 4.
  if (code >= SDLK_F1 && code <= SDLK_F12)
    return static_cast<Key>(static_cast<int>(Key::F1) + (code - SDLK_F1));
  switch (code) {
    case SDLK_BACKSPACE:
      return Key::Backspace;
    case SDLK_TAB:
      return Key::Tab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return Key::Enter;
    case SDLK_ESCAPE:
      return Key::Escape;
    case SDLK_SPACE:
      return Key::Space;
    case SDLK_DELETE:
      return Key::Delete;
    case SDLK_INSERT:
      return Key::Insert;
    case SDLK_LEFT:
      return Key::Left;
    case SDLK_RIGHT:
      return Key::Right;
    case SDLK_UP:
      return Key::Up;
    case SDLK_DOWN:
      return Key::Down;
    case SDLK_HOME:
      return Key::Home;
    case SDLK_END:
      return Key::End;
    case SDLK_PAGEUP:
      return Key::PageUp;
    case SDLK_PAGEDOWN:
      return Key::PageDown;
    case SDLK_LSHIFT:
      return Key::LeftShift;
    case SDLK_RSHIFT:
      return Key::RightShift;
    case SDLK_LCTRL:
      return Key::LeftCtrl;
    case SDLK_RCTRL:
      return Key::RightCtrl;
    case SDLK_LALT:
      return Key::LeftAlt;
    case SDLK_RALT:
      return Key::RightAlt;
    case SDLK_LGUI:
      return Key::LeftSuper;
    case SDLK_RGUI:
      return Key::RightSuper;
    case SDLK_AC_BACK:
      return Key::Back;
    default:
      return Key::Unknown;
  }
}

// Each KMOD mask covers the left and right key, so either side sets the same bit.
int modifiersFromSdl(Uint16 mod) {
  int m = 0;
  if (mod & KMOD_SHIFT) m |= kShift;
  if (mod & KMOD_CTRL) m |= kCtrl;
  if (mod & KMOD_ALT) m |= kAlt;
  if (mod & KMOD_GUI) m |= kSuper;
  return m;
}

// Steps over one lead byte and its continuation bytes per code point. In "aéb", whose é takes two
// bytes, chars = 2 gives offset 3. Zero or negative counts give 0.
int utf8Offset(std::string_view text, int chars) {
  std::size_t i = 0;
  for (int n = 0; n < chars && i < text.size(); ++n) {
    ++i;
    // Continuation bytes (10xxxxxx) belong to the code point before them.
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return static_cast<int>(i);
}

float scaleFromDpi(float dpi) {
  // Desktop monitors of up to ~115 dpi are meant to be used at 1.
  if (!std::isfinite(dpi) || dpi < 120) return 1;
  // Multiplying by 4, rounding and dividing by 4 snaps to quarters: 163 dpi is 1.698 times 96,
  // which becomes 6.79, then 7, then 1.75. The result is capped at 4, reached around 384 dpi.
  return std::min(std::round(dpi / 96.0f * 4.0f) / 4.0f, 4.0f);
}

namespace {

MouseButton buttonFromSdl(Uint8 button) {
  switch (button) {
    case SDL_BUTTON_MIDDLE:
      return MouseButton::Middle;
    case SDL_BUTTON_RIGHT:
      return MouseButton::Right;
    case SDL_BUTTON_X1:
      return MouseButton::Back;
    case SDL_BUTTON_X2:
      return MouseButton::Forward;
    // Covers the left button and also any button number without a case above.
    default:
      return MouseButton::Left;
  }
}

// Fractions outside 0 to 1 are clamped, so a touch never lies beyond the window. In a window 800
// wide, 0.25 gives 200 and 1.2 gives 800.
Point touchPoint(const SDL_TouchFingerEvent& f, Size window) {
  return {std::clamp(f.x, 0.0f, 1.0f) * static_cast<float>(window.width),
          std::clamp(f.y, 0.0f, 1.0f) * static_cast<float>(window.height)};
}

// SDL counts start and length in code points, while the event wants bytes, so both ends are
// converted and subtracted. For three characters of three bytes each, start 1 and length 2 give
// cursor 3, end 9 and selection 6. Negative values count as 0, and a null text as empty.
Event textEditing(const char* text, int start, int length) {
  std::string_view t = text ? text : "";
  const int cursor = utf8Offset(t, std::max(start, 0));
  const int end = utf8Offset(t, std::max(start, 0) + std::max(length, 0));
  return Event::textEditing(t, cursor, end - cursor);
}

}  // namespace

// Text is copied into the result and nothing in the SDL event is freed here, so the caller still
// owns any memory the event carries.
std::optional<Event> translate(const SDL_Event& e, Size window) {
  switch (e.type) {
    case SDL_QUIT:
    case SDL_APP_TERMINATING:
      return Event::quit();
    case SDL_MOUSEMOTION:
      // Touches arrive as touch events; SDL's mouse copies of them would count twice.
      if (e.motion.which == SDL_TOUCH_MOUSEID) return std::nullopt;
      return Event::mouseMove({static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)},
                              modifiersFromSdl(static_cast<Uint16>(SDL_GetModState())));
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) return std::nullopt;
      const Point at{static_cast<float>(e.button.x), static_cast<float>(e.button.y)};
      Event out = e.type == SDL_MOUSEBUTTONDOWN
                      ? Event::mouseDown(at, buttonFromSdl(e.button.button), e.button.clicks)
                      : Event::mouseUp(at, buttonFromSdl(e.button.button), e.button.clicks);
      out.modifiers = modifiersFromSdl(static_cast<Uint16>(SDL_GetModState()));
      return out;
    }
    case SDL_MOUSEWHEEL: {
      if (e.wheel.which == SDL_TOUCH_MOUSEID) return std::nullopt;
      Point notches{e.wheel.preciseX, e.wheel.preciseY};
      // A flipped direction means the system has reversed the wheel values ("natural" scrolling);
      // negating them restores the sign convention of Event::wheel.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = {-notches.x, -notches.y};
      const Point at{static_cast<float>(e.wheel.mouseX), static_cast<float>(e.wheel.mouseY)};
      return Event::mouseWheel(at, notches,
                               modifiersFromSdl(static_cast<Uint16>(SDL_GetModState())));
    }
    case SDL_FINGERDOWN:
      return Event::touchDown(e.tfinger.fingerId, touchPoint(e.tfinger, window));
    case SDL_FINGERMOTION:
      return Event::touchMove(e.tfinger.fingerId, touchPoint(e.tfinger, window));
    case SDL_FINGERUP:
      return Event::touchUp(e.tfinger.fingerId, touchPoint(e.tfinger, window));
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const Key key = keyFromSdl(e.key.keysym.sym);
      // Key events carry their own modifier state, so it is taken from the event instead of
      // SDL_GetModState().
      const int mods = modifiersFromSdl(e.key.keysym.mod);
      return e.type == SDL_KEYDOWN ? Event::keyDown(key, mods, e.key.repeat != 0)
                                   : Event::keyUp(key, mods);
    }
    case SDL_TEXTINPUT:
      return Event::textInput(e.text.text);
    case SDL_TEXTEDITING:
      return textEditing(e.edit.text, e.edit.start, e.edit.length);
    case SDL_TEXTEDITING_EXT:
      return textEditing(e.editExt.text, e.editExt.start, e.editExt.length);
    default:
      return std::nullopt;
  }
}

}  // namespace engine::platform::sdl
