// The three window backends answer alike: sizes and scale, scripted or real events in order, text
// input, clipboard, and a screen that is drawn into and read back.
#include "engine/platform/window.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace engine::platform {
namespace {

// Fills the screen with one colour the way any drawing code would: bind its framebuffer, draw.
void clearScreen(GlContext& gl, float r, float g, float b) {
  // A failed ASSERT returns from this helper only; the calling test goes on, with the failure
  // recorded.
  ASSERT_TRUE(gl.makeCurrent());
  glBindFramebuffer(GL_FRAMEBUFFER, gl.screenFramebuffer());
  glViewport(0, 0, gl.screenSize().width, gl.screenSize().height);
  glClearColor(r, g, b, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

void expectPixel(const Pixels& p, int x, int y, int r, int g, int b) {
  // Four bytes per pixel, row after row: in a 128 wide picture, pixel (127, 63) starts at byte (63
  // * 128 + 127) * 4 = 32764. The cast comes first so that the product is worked out in
  // std::size_t.
  const auto* px = p.rgba.data() + (static_cast<std::size_t>(y) * p.width + x) * 4;
  EXPECT_NEAR(px[0], r, 2) << x << "," << y;
  EXPECT_NEAR(px[1], g, 2) << x << "," << y;
  EXPECT_NEAR(px[2], b, 2) << x << "," << y;
}

// Polls until the queue is empty and keeps the types in order; the rest of each event is lost.
std::vector<EventType> drain(Window& w) {
  std::vector<EventType> types;
  while (auto e = w.pollEvent()) types.push_back(e->type);
  return types;
}

TEST(NullWindow, ScriptedEventsComeOutInOrderAndAResizeChangesTheSizes) {
  NullWindow w({400, 300}, 2);
  EXPECT_EQ(w.backend(), "null");
  // Window size times scale: 400 * 2 by 300 * 2.
  EXPECT_EQ(w.drawableSize(), (Size{800, 600}));
  EXPECT_EQ(w.gl(), nullptr);

  w.push(Event::mouseDown({10, 20}));
  w.push(Event::resized({500, 400}, {500, 400}, 1));
  w.push(Event::textInput("ü"));
  auto first = w.pollEvent();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->type, EventType::MouseDown);
  EXPECT_EQ(first->position, (Point{10, 20}));
  EXPECT_EQ(w.size(), (Size{400, 300})) << "a resize counts once the app has seen it";
  // The poll that hands out the resize also applies it: size, drawable size and scale change
  // together, not at push().
  EXPECT_EQ(w.pollEvent()->type, EventType::Resized);
  EXPECT_EQ(w.size(), (Size{500, 400}));
  EXPECT_EQ(w.drawableSize(), (Size{500, 400}));
  EXPECT_EQ(w.displayScale(), 1);
  EXPECT_EQ(w.pollEvent()->text, "ü");
  EXPECT_FALSE(w.pollEvent());
}

TEST(NullWindow, RecordsWhatTheAppAskedOfIt) {
  NullWindow w;
  EXPECT_FALSE(w.textInputActive());
  w.startTextInput({5, 6, 100, 20});
  EXPECT_TRUE(w.textInputActive());
  EXPECT_EQ(w.textInputRect(), (Rect{5, 6, 100, 20}));
  w.stopTextInput();
  EXPECT_FALSE(w.textInputActive());
  ASSERT_TRUE(w.setClipboardText("copied"));
  EXPECT_EQ(w.clipboardText(), "copied");
  w.setKeepAwake(true);
  EXPECT_TRUE(w.keepAwake());
  EXPECT_TRUE(w.present());
  EXPECT_TRUE(w.present());
  EXPECT_EQ(w.presents(), 2);
}

TEST(NullWindow, ItsScreenIsDrawnReadBackAndFollowsAResize) {
  auto w = NullWindow::withScreen({{64, 32}, 2});
  if (!w) GTEST_SKIP() << "no headless OpenGL here: " << w.message();
  // The same context is used after the resize below, so resizing has to keep this object and
  // change only its screen.
  GlContext& gl = *w.value()->gl();
  EXPECT_EQ(gl.screenSize(), (Size{128, 64}));
  clearScreen(gl, 1, 0, 0);
  auto red = gl.readScreen();
  ASSERT_TRUE(red) << red.message();
  ASSERT_EQ(red->width, 128);
  ASSERT_EQ(red->height, 64);
  expectPixel(*red, 0, 0, 255, 0, 0);
  // The last column of the last row: together with (0, 0) it shows that the clear reached opposite
  // corners.
  expectPixel(*red, 127, 63, 255, 0, 0);

  w.value()->push(Event::resized({50, 40}, {100, 80}, 2));
  (void)w.value()->pollEvent();
  // The screen takes the event's second size, the one in pixels, not the 50 x 40 window size.
  EXPECT_EQ(gl.screenSize(), (Size{100, 80}));
  auto fresh = gl.readScreen();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->width, 100);
  // The resized screen starts black; the red drawn before is not carried over.
  expectPixel(*fresh, 50, 40, 0, 0, 0);
}

TEST(HeadlessWindow, AFixedOffscreenScreenWithoutInput) {
  // Stands before the skip because opening has to fail here with or without OpenGL.
  EXPECT_FALSE(openHeadlessWindow({{0, 10}, 1})) << "a screen needs a size";
  auto w = openHeadlessWindow({{80, 60}, 1.5f});
  if (!w) GTEST_SKIP() << "no headless OpenGL here: " << w.message();
  Window& win = *w.value();
  EXPECT_EQ(win.backend(), "headless");
  EXPECT_EQ(win.size(), (Size{80, 60}));
  // 80 * 1.5 = 120 and 60 * 1.5 = 90.
  EXPECT_EQ(win.drawableSize(), (Size{120, 90}));
  EXPECT_EQ(win.displayScale(), 1.5f);
  EXPECT_FALSE(win.pollEvent());

  clearScreen(*win.gl(), 0, 1, 0);
  auto shot = win.gl()->readScreen();
  ASSERT_TRUE(shot) << shot.message();
  EXPECT_EQ(shot->width, 120);
  // Rows come top first: draw a blue top half and look at both halves.
  glEnable(GL_SCISSOR_TEST);
  // GL counts rows from the bottom, so y 45 to 89 is the upper half of the 90 rows. The clear
  // relies on the screen's framebuffer still being bound after readScreen().
  glScissor(0, 45, 120, 45);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  auto halves = win.gl()->readScreen();
  ASSERT_TRUE(halves);
  // Row 10 from the top is GL row 79, inside the scissor box; row 80 is GL row 9, below it, and
  // keeps the green.
  expectPixel(*halves, 60, 10, 0, 0, 255);
  expectPixel(*halves, 60, 80, 0, 255, 0);
  EXPECT_TRUE(win.present());
}

TEST(HeadlessGlContext, HasNoScreen) {
  auto gl = createHeadlessGlContext();
  if (!gl) GTEST_SKIP() << "no headless OpenGL here: " << gl.message();
  EXPECT_FALSE(gl.value()->hasScreen());
  EXPECT_FALSE(gl.value()->readScreen());
  // Resizing changes an existing offscreen screen; it does not give one to a context that has
  // none.
  EXPECT_FALSE(resizeOffscreenScreen(*gl.value(), {10, 10}));
}

// SDL's offscreen video driver makes real SDL windows with GL contexts without a display.
class SdlWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value is copied into old_ before setenv(), which may invalidate the pointer from
    // getenv(). The driver has to be chosen before the window opens, since SDL reads the variable
    // when its video starts.
    const char* old = std::getenv("SDL_VIDEODRIVER");
    if (old) old_ = old;
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    WindowOptions options;
    options.size = {320, 200};
    options.hidden = true;
    options.vsync = false;
    options.scale = 1.5f;
    auto w = openSdlWindow(options);
    // A skip in SetUp leaves out the test body, but TearDown still runs and restores the variable;
    // window is null then, which reset() accepts.
    if (!w) GTEST_SKIP() << "no SDL offscreen video here: " << w.message();
    window = std::move(w).value();
  }
  void TearDown() override {
    // The window goes first, while the variable still names the driver it was opened with.
    window.reset();
    if (old_.empty())
      ::unsetenv("SDL_VIDEODRIVER");
    else
      ::setenv("SDL_VIDEODRIVER", old_.c_str(), 1);
  }
  std::unique_ptr<Window> window;
  std::string old_;
};

TEST_F(SdlWindowTest, SizesScaleAndAScreenThatReadsBack) {
  EXPECT_EQ(window->backend(), "sdl");
  EXPECT_EQ(window->size(), (Size{320, 200}));
  // Unlike in the headless window, the scale of 1.5 does not enlarge the drawable: it stays at 320
  // x 200.
  EXPECT_EQ(window->drawableSize(), (Size{320, 200}));
  EXPECT_EQ(window->displayScale(), 1.5f) << "the scale asked for wins over the display's";
  ASSERT_NE(window->gl(), nullptr);
  clearScreen(*window->gl(), 0, 0, 1);
  auto shot = window->gl()->readScreen();
  ASSERT_TRUE(shot) << shot.message();
  EXPECT_EQ(shot->width, 320);
  expectPixel(*shot, 160, 100, 0, 0, 255);
  EXPECT_TRUE(window->present());
}

TEST_F(SdlWindowTest, EventsTextInputAndClipboard) {
  (void)drain(*window);  // what the window's creation reported
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_ESCAPE;
  // SDL copies the event into its queue, so e can be cleared and used again at once.
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  // Compares the whole list, so any further event in the queue fails the test; that is why it was
  // drained first.
  EXPECT_EQ(drain(*window), (std::vector<EventType>{EventType::KeyDown, EventType::Quit}));

  EXPECT_FALSE(window->textInputActive()) << "text input is off until a field asks for it";
  window->startTextInput({10, 10, 100, 20});
  EXPECT_TRUE(window->textInputActive());
  window->stopTextInput();
  EXPECT_FALSE(window->textInputActive());

  ASSERT_TRUE(window->setClipboardText("a line"));
  EXPECT_EQ(window->clipboardText(), "a line");
}

}  // namespace
}  // namespace engine::platform
