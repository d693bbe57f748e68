// SDL's events read as the platform's: positions, buttons, keys, modifiers, touches in window
// coordinates, the mouse copies of touches dropped, IME cursors in bytes.
#include "engine/platform/sdl_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace engine::platform::sdl {
namespace {

// Feeds hand-built SDL_Event values to translate() with a window size, so no SDL window or event
// queue takes part. The result may be empty, which means the event is dropped; otherwise it holds
// the platform's event. Each SDL_Event starts zeroed, and a test sets type plus the union member
// that belongs to it, so fields left alone read as 0. Keys, text offsets and display scale are
// also checked through tables of their own.
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}

// The scancode stays 0, so the expected keys have to come from keysym.sym.
SDL_Event key(Uint32 type, SDL_Keycode code, Uint16 mod, Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.sym = code;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat;
  return e;
}

TEST(SdlEvents, TouchesAreInWindowCoordinatesAndTheirMouseCopiesAreDropped) {
  const Size window{800, 600};
  auto down = translate(finger(SDL_FINGERDOWN, 7, 0.25f, 0.5f), window);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->type, EventType::TouchDown);
  EXPECT_EQ(down->finger, 7);
  // SDL gives touch positions as fractions of the window: 0.25 * 800 = 200 and 0.5 * 600 = 300.
  EXPECT_EQ(down->position, (Point{200, 300}));
  // A finger dragged past the edge stays on the window's edge.
  auto moved = translate(finger(SDL_FINGERMOTION, 7, 1.2f, -0.1f), window);
  ASSERT_TRUE(moved);
  // 1.2 * 800 = 960 is cut to 800, and -0.1 * 600 = -60 is raised to 0.
  EXPECT_EQ(moved->position, (Point{800, 0}));
  EXPECT_EQ(translate(finger(SDL_FINGERUP, 7, 1, 1), window)->type, EventType::TouchUp);

  SDL_Event copy{};
  copy.type = SDL_MOUSEBUTTONDOWN;
  // SDL marks the mouse events it makes from touches with this id; it is the one thing that tells
  // them from a real mouse's.
  copy.button.which = SDL_TOUCH_MOUSEID;
  copy.button.button = SDL_BUTTON_LEFT;
  EXPECT_FALSE(translate(copy, window)) << "a touch must not also press the mouse";
  copy.type = SDL_MOUSEMOTION;
  copy.motion.which = SDL_TOUCH_MOUSEID;
  EXPECT_FALSE(translate(copy, window));
}

TEST(SdlEvents, MouseButtonsClicksAndWheel) {
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONUP;
  e.button.button = SDL_BUTTON_RIGHT;
  // button.which stays 0, which is not SDL_TOUCH_MOUSEID, so this counts as a real mouse.
  e.button.clicks = 2;
  e.button.x = 10;
  e.button.y = 20;
  auto up = translate(e, {100, 100});
  ASSERT_TRUE(up);
  EXPECT_EQ(up->type, EventType::MouseUp);
  EXPECT_EQ(up->button, MouseButton::Right);
  EXPECT_EQ(up->clicks, 2);
  EXPECT_EQ(up->position, (Point{10, 20}));

  SDL_Event w{};
  w.type = SDL_MOUSEWHEEL;
  // The whole-step fields wheel.x and wheel.y stay 0, so the expected fractions can only come from
  // the precise ones.
  w.wheel.preciseX = 0.5f;
  w.wheel.preciseY = 1.5f;
  w.wheel.mouseX = 30;
  w.wheel.mouseY = 40;
  auto wheel = translate(w, {100, 100});
  ASSERT_TRUE(wheel);
  EXPECT_EQ(wheel->wheel, (Point{0.5f, 1.5f}));
  EXPECT_EQ(wheel->position, (Point{30, 40}));
  // "Natural" scrolling reports flipped values: the event says where the content goes.
  w.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  EXPECT_EQ(translate(w, {100, 100})->wheel, (Point{-0.5f, -1.5f}));
}

TEST(SdlEvents, KeysAndModifiers) {
  struct Case {
    SDL_Keycode sdl;
    Key key;
  };
  // Digits and punctuation use their character as the Key value. Both Enter keys become one Key,
  // while a key without a counterpart, such as caps lock, gives Unknown.
  const Case cases[] = {
      {SDLK_a, Key::A},
      {SDLK_z, Key::Z},
      {SDLK_5, static_cast<Key>('5')},
      {SDLK_MINUS, Key('-')},
      {SDLK_RETURN, Key::Enter},
      {SDLK_KP_ENTER, Key::Enter},
      {SDLK_BACKSPACE, Key::Backspace},
      {SDLK_DELETE, Key::Delete},
      {SDLK_LEFT, Key::Left},
      {SDLK_PAGEDOWN, Key::PageDown},
      {SDLK_F1, Key::F1},
      {SDLK_F12, Key::F12},
      {SDLK_AC_BACK, Key::Back},
      {SDLK_RGUI, Key::RightSuper},
      {SDLK_CAPSLOCK, Key::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(keyFromSdl(c.sdl), c.key) << SDL_GetKeyName(c.sdl);

  // Left and right modifiers fold into one flag each: left Ctrl gives kCtrl and right Shift gives
  // kShift.
  auto down = translate(key(SDL_KEYDOWN, SDLK_v, KMOD_LCTRL | KMOD_RSHIFT, 1), {1, 1});
  ASSERT_TRUE(down);
  EXPECT_EQ(down->type, EventType::KeyDown);
  EXPECT_EQ(down->key, Key::V);
  EXPECT_EQ(down->modifiers, kCtrl | kShift);
  EXPECT_TRUE(down->repeat);
  auto up = translate(key(SDL_KEYUP, SDLK_LALT, KMOD_LALT | KMOD_LGUI), {1, 1});
  ASSERT_TRUE(up);
  EXPECT_EQ(up->type, EventType::KeyUp);
  EXPECT_EQ(up->modifiers, kAlt | kSuper);
  EXPECT_FALSE(up->repeat);
}

TEST(SdlEvents, CompositionCursorIsInBytes) {
  // SDL counts the cursor in characters; "日本" is six bytes.
  SDL_Event e{};
  e.type = SDL_TEXTEDITING;
  std::strcpy(e.edit.text, "日本語");
  e.edit.start = 2;
  e.edit.length = 1;
  auto editing = translate(e, {1, 1});
  ASSERT_TRUE(editing);
  EXPECT_EQ(editing->type, EventType::TextEditing);
  EXPECT_EQ(editing->text, "日本語");
  EXPECT_EQ(editing->cursor, 6);
  // The selection is a byte length too: the one selected character takes three bytes, from byte 6
  // to byte 9.
  EXPECT_EQ(editing->selection, 3);

  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  std::strcpy(t.text.text, "é");
  EXPECT_EQ(translate(t, {1, 1})->text, "é");

  struct Case {
    const char* text;
    int chars;
    int bytes;
  };
  // "ä" takes two bytes and the emoji four. A count past the end stops at the text's length: 5
  // characters of "äb" give 3.
  const Case cases[] = {{"abc", 2, 2}, {"äb", 1, 2}, {"äb", 5, 3}, {"", 1, 0}, {"😀x", 1, 4}};
  for (const auto& c : cases) EXPECT_EQ(utf8Offset(c.text, c.chars), c.bytes) << c.text;
}

TEST(SdlEvents, DisplayScaleFromDotsPerInch) {
  struct Case {
    float dpi;
    float scale;
  };
  // 96 dpi is scale 1, so 144 gives 1.5. 110 stays at 1 although 110 / 96 is about 1.15, 1000 is
  // capped at 4, and zero or negative values fall back to 1.
  const Case cases[] = {{96, 1},  {110, 1},  {120, 1.25f}, {144, 1.5f},
                        {192, 2}, {1000, 4}, {0, 1},       {-5, 1}};
  for (const auto& c : cases) EXPECT_EQ(scaleFromDpi(c.dpi), c.scale) << c.dpi;
}

TEST(SdlEvents, QuitAndUnknownEvents) {
  SDL_Event q{};
  q.type = SDL_QUIT;
  EXPECT_EQ(translate(q, {1, 1})->type, EventType::Quit);
  SDL_Event other{};
  other.type = SDL_JOYAXISMOTION;
  EXPECT_FALSE(translate(other, {1, 1}));
}

}  // namespace
}  // namespace engine::platform::sdl
