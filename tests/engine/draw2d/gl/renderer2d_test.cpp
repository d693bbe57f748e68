#include "engine/draw2d/gl/renderer2d.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "engine/core/files.h"
#include "engine/core/resources.h"
#include "engine/platform/gl_context.h"
#include "engine/platform/window.h"
#include "engine/render/renderer.h"
#include "engine/text/fonts.h"
#include "engine/text/text_layout.h"
#include "tests/support/test_runtime.h"

namespace engine::draw2d {
namespace {

constexpr Color kNight = Color::hex(0x0E0F12);
constexpr Color kEmber = Color::hex(0xFF7A1A);
constexpr Color kSnow = Color::hex(0xF4F5F7);

struct Rgba {
  int r, g, b, a;
};

// A headless GL context with the 2D renderer on it; each test draws on small canvases.
class Renderer2DTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto ctx = platform::createHeadlessGlContext();
    if (!ctx) {
      skipReason() = ctx.message();
      return;
    }
    context() = std::move(ctx.value());
    ASSERT_TRUE(context()->makeCurrent());
    auto r = GlRenderer::create();
    ASSERT_TRUE(r) << r.message();
    renderer() = std::move(r.value());
  }
  static void TearDownTestSuite() {
    renderer().reset();
    context().reset();
  }
  void SetUp() override {
    if (!renderer()) GTEST_SKIP() << "no headless OpenGL here: " << skipReason();
    // A test with a window of its own leaves that window's context current.
    ASSERT_TRUE(context()->makeCurrent());
  }

  static std::unique_ptr<platform::GlContext>& context() {
    static std::unique_ptr<platform::GlContext> c;
    return c;
  }
  static std::unique_ptr<GlRenderer>& renderer() {
    static std::unique_ptr<GlRenderer> r;
    return r;
  }
  static std::string& skipReason() {
    static std::string s;
    return s;
  }

  // Draws the list on a canvas cleared to `clear` and reads it back.
  render::Image draw(const DrawList& list, int w = 64, int h = 64, Color clear = kNight) {
    auto canvas = renderer()->createCanvas(w, h);
    EXPECT_TRUE(canvas) << canvas.message();
    renderer()->draw(list, GlRenderer::targetOf(*canvas, clear));
    auto img = renderer()->readPixels(*canvas);
    EXPECT_TRUE(img) << img.message();
    renderer()->destroyCanvas(*canvas);
    return img ? std::move(img.value()) : render::Image();
  }

  static Rgba at(const render::Image& img, int x, int y) {
    const std::uint8_t* p = img.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
  }
  static void expectColor(const render::Image& img, int x, int y, Color c, int tolerance = 2) {
    const Rgba p = at(img, x, y);
    const Rgba want{static_cast<int>(std::lround(c.r * 255)),
                    static_cast<int>(std::lround(c.g * 255)),
                    static_cast<int>(std::lround(c.b * 255)), 255};
    EXPECT_NEAR(p.r, want.r, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(p.g, want.g, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(p.b, want.b, tolerance) << "at " << x << "," << y;
  }
};

TEST_F(Renderer2DTest, RoundedBoxWithBorderHasCleanEdges) {
  DrawList list;
  list.box({8, 8, 48, 48},
           BoxStyle{.fill = kEmber, .radii = CornerRadii::all(16), .border = {3, kSnow}});
  const render::Image img = draw(list);
  expectColor(img, 32, 32, kEmber);  // inside
  expectColor(img, 32, 9, kSnow);    // in the border band
  expectColor(img, 9, 32, kSnow);
  expectColor(img, 4, 32, kNight);  // outside
  expectColor(img, 9, 9, kNight);   // cut off by the rounded corner
  // The straight edge at x = 8 falls between pixels: the pixel left of it is untouched, the
  // one right of it fully covered.
  expectColor(img, 7, 32, kNight);
  expectColor(img, 8, 32, kSnow);
  // Along the corner's curve the coverage is partial: some pixel lies strictly between.
  bool partial = false;
  for (int d = 9; d < 16; ++d) {
    const Rgba p = at(img, d, d);
    if (p.r > 40 && p.r < 200) partial = true;
  }
  EXPECT_TRUE(partial);
}

TEST_F(Renderer2DTest, PerCornerRadiiAndGradients) {
  DrawList list;
  // Only the top right corner rounded; a left-to-right gradient.
  list.box({0, 0, 64, 64},
           BoxStyle{.fill = Paint::linear(90, Color::hex(0x000000), Color::hex(0xFFFFFF)),
                    .radii = {0, 30, 0, 0}});
  const render::Image img = draw(list, 64, 64, Color::hex(0xFF0000));
  expectColor(img, 0, 0, Color::hex(0x000000), 6);    // square corner, dark end
  expectColor(img, 63, 0, Color::hex(0xFF0000));      // the rounded corner
  expectColor(img, 63, 63, Color::hex(0xFFFFFF), 6);  // square corner, light end
  EXPECT_NEAR(at(img, 32, 40).g, 128, 8);             // halfway along
  EXPECT_LT(at(img, 16, 40).g, at(img, 48, 40).g);
  // A gradient whose stops stand inside the box holds its colours beyond them.
  DrawList stops;
  stops.rect({0, 0, 64, 64},
             Paint::linear(180, Color::hex(0xFFFFFF), Color::hex(0x000000), 0.25f, 0.5f));
  const render::Image s = draw(stops);
  expectColor(s, 32, 4, Color::hex(0xFFFFFF), 3);
  expectColor(s, 32, 60, Color::hex(0x000000), 3);
}

TEST_F(Renderer2DTest, SoftShadowsFallOffAndStayOutsideTheirBox) {
  const std::array<Shadow, 1> shadow{Shadow{{0, 8}, 16, 0, {0, 0, 0, 0.8f}}};
  DrawList list;
  // A glass panel: translucent, so a shadow under it would show.
  list.box({16, 8, 32, 24},
           BoxStyle{.fill = Color::white(0.2f), .radii = CornerRadii::all(4), .shadows = shadow});
  const render::Image img = draw(list, 64, 64, Color::hex(0xFFFFFF));
  // Below the panel: darkest near it, fading further down, gone well below.
  const int near = at(img, 32, 34).r, mid = at(img, 32, 42).r, far = at(img, 32, 62).r;
  EXPECT_LT(near, 200);
  EXPECT_LT(near, mid);
  EXPECT_LT(mid, far);
  EXPECT_GT(far, 245);
  // Inside the panel only the panel's own white shows: no shadow beneath it.
  expectColor(img, 32, 20, Color::hex(0xFFFFFF), 1);
  // Shadows spread sideways too, symmetric about the box.
  EXPECT_NEAR(at(img, 12, 30).r, at(img, 51, 30).r, 2);
}

TEST_F(Renderer2DTest, ClipsCutAndRoundedClipsRound) {
  DrawList list;
  list.pushClip({16, 16, 32, 32}, 12);
  list.rect({0, 0, 64, 64}, kEmber);
  list.pushClip({0, 0, 24, 64});  // nested: intersects
  list.rect({0, 0, 64, 64}, kSnow);
  list.popClip();
  list.popClip();
  list.rect({0, 60, 64, 4}, kSnow);  // after the clip: whole
  const render::Image img = draw(list);
  expectColor(img, 10, 32, kNight);  // outside the clip
  expectColor(img, 40, 32, kEmber);  // inside it
  expectColor(img, 20, 32, kSnow);   // inside both
  expectColor(img, 30, 32, kEmber);  // outside the inner one
  expectColor(img, 17, 17, kNight);  // the clip's rounded corner
  expectColor(img, 46, 46, kNight);
  expectColor(img, 2, 62, kSnow);
}

TEST_F(Renderer2DTest, OpacityGroupsAreOneLayer) {
  DrawList list;
  list.pushOpacity(0.5f);
  list.rect({8, 8, 32, 32}, Color::hex(0xFF0000));
  list.rect({24, 24, 32, 32}, Color::hex(0x0000FF));
  list.popOpacity();
  list.pushOpacity(0);  // nothing of it shows
  list.rect({0, 0, 64, 64}, Color::hex(0x00FF00));
  list.popOpacity();
  const render::Image img = draw(list, 64, 64, Color::hex(0xFFFFFF));
  // Where they overlap only the blue shows at half, not blue over red over white.
  const Rgba overlap = at(img, 32, 32);
  EXPECT_NEAR(overlap.r, 128, 3);
  EXPECT_NEAR(overlap.g, 128, 3);
  EXPECT_NEAR(overlap.b, 255, 3);
  const Rgba red = at(img, 12, 12);
  EXPECT_NEAR(red.r, 255, 3);
  EXPECT_NEAR(red.g, 128, 3);
  expectColor(img, 60, 4, Color::hex(0xFFFFFF), 1);
  EXPECT_EQ(renderer()->lastFrame().layers, 1);
}

TEST_F(Renderer2DTest, TransformsScaleAroundTheirPivot) {
  DrawList list;
  list.pushTransform(Transform::scaleAround({32, 32}, 0.5f));
  list.rect({0, 0, 64, 64}, kEmber);
  list.popTransform();
  // Units at twice the pixels: the same list on a larger canvas.
  const render::Image img = draw(list);
  expectColor(img, 17, 32, kEmber);
  expectColor(img, 46, 32, kEmber);
  expectColor(img, 14, 32, kNight);
  expectColor(img, 49, 32, kNight);

  DrawList doubled(2);
  doubled.rect({4, 4, 8, 8}, kEmber);
  const render::Image big = draw(doubled);
  expectColor(big, 9, 9, kEmber);
  expectColor(big, 22, 22, kEmber);
  expectColor(big, 25, 25, kNight);
}

TEST_F(Renderer2DTest, RadialAndBarFills) {
  DrawList list;
  // The clock ring: a circle with a thick border, a quarter filled clockwise from the top.
  list.box({0, 0, 64, 64}, BoxStyle{.radii = CornerRadii::all(999),
                                    .border = {8, kEmber},
                                    .mask = FillMask::radial(0.25f)});
  list.box({16, 28, 32, 8}, BoxStyle{.fill = kSnow, .mask = FillMask::bar(0.5f)});
  const render::Image img = draw(list);
  expectColor(img, 50, 8, kEmber, 6);  // top right: filled
  expectColor(img, 60, 20, kEmber, 6);
  expectColor(img, 13, 8, kNight, 6);   // top left: not
  expectColor(img, 50, 56, kNight, 6);  // bottom right: not
  expectColor(img, 32, 32, kNight);     // the hole
  expectColor(img, 20, 31, kSnow);      // the bar's first half
  expectColor(img, 44, 31, kNight);
}

TEST_F(Renderer2DTest, PicturesArePremultipliedFittedAndSliced) {
  // Left half opaque red, right half fully transparent black: scaled up, the edge between must
  // fade to transparent red, never to a dark fringe.
  render::Image pic(4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      std::uint8_t* p = pic.pixel(x, y);
      p[0] = 255;
      p[3] = 255;
    }
  renderer()->putTexture("half", pic);
  ASSERT_EQ(renderer()->textureSize("half"), (Vec2{4, 2}));
  DrawList list;
  list.image({0, 0, 64, 32}, "half");
  list.image({0, 32, 64, 32}, "no-such-picture");  // draws nothing
  const render::Image img = draw(list, 64, 64, Color::transparent());
  for (int x = 0; x < 64; ++x) {
    const Rgba p = at(img, x, 16);
    // The straight colour stays red wherever it shows at all.
    if (p.a > 8) {
      EXPECT_GE(p.r, 250) << x;
    }
  }
  EXPECT_EQ(at(img, 4, 16).a, 255);
  EXPECT_LT(at(img, 60, 16).a, 8);
  EXPECT_EQ(at(img, 32, 48).a, 0);

  // Contain keeps the 2:1 picture's shape inside a square: bands above and below stay empty.
  DrawList fit;
  fit.image({0, 0, 64, 64}, "half", ImageStyle{.fit = ImageFit::Contain});
  const render::Image f = draw(fit, 64, 64, Color::transparent());
  EXPECT_EQ(at(f, 8, 8).a, 0);
  EXPECT_EQ(at(f, 8, 32).a, 255);
  // Cover fills the square with the picture's middle (red left, empty right of the middle).
  DrawList cover;
  cover.image({0, 0, 64, 64}, "half", ImageStyle{.fit = ImageFit::Cover});
  const render::Image c = draw(cover, 64, 64, Color::transparent());
  EXPECT_EQ(at(c, 8, 4).a, 255);
  EXPECT_LT(at(c, 56, 60).a, 8);
  renderer()->forgetTexture("half");
  EXPECT_FALSE(renderer()->textureSize("half"));
}

TEST_F(Renderer2DTest, NamedPicturesComeFromTheResources) {
  engine::testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "AnimIcons");
  render::Image green(2, 2);
  green.fill(0, 255, 0);
  ASSERT_TRUE(render::writePng(dir.path() / "AnimIcons" / "JAB.png", green));
  ASSERT_TRUE(files::writeAtomic(dir.path() / "AnimIcons" / "BROKEN.png", "not a png"));
  const Resources resources(dir.path());
  auto own = GlRenderer::create(&resources);
  ASSERT_TRUE(own) << own.message();
  EXPECT_EQ((*own)->textureSize("AnimIcons/JAB"), (Vec2{2, 2}));
  EXPECT_FALSE((*own)->textureSize("AnimIcons/BROKEN"));
  EXPECT_FALSE((*own)->textureSize("../outside"));
  DrawList list;
  list.image({0, 0, 32, 64}, "AnimIcons/JAB");
  list.image({32, 0, 32, 64}, "AnimIcons/BROKEN");
  auto canvas = (*own)->createCanvas(64, 64);
  ASSERT_TRUE(canvas);
  (*own)->draw(list, GlRenderer::targetOf(*canvas, kNight));
  auto img = (*own)->readPixels(*canvas);
  ASSERT_TRUE(img);
  expectColor(*img, 16, 32, Color::hex(0x00FF00));
  expectColor(*img, 48, 32, kNight);
  (*own)->destroyCanvas(*canvas);
}

TEST_F(Renderer2DTest, RenderTexturesAreComposited) {
  // A 3D renderer in the same context draws into its target (here only its background, red at
  // the top, blue at the bottom); the panel shows that target upright, cut to rounded corners.
  auto scene3d = render::Renderer::create(*context());
  ASSERT_TRUE(scene3d) << scene3d.message();
  auto target = (*scene3d)->createTarget(16, 16, 1);
  ASSERT_TRUE(target) << target.message();
  render::Lighting lighting;
  lighting.backgroundTop = {1, 0, 0};
  lighting.backgroundBottom = {0, 0, 1};
  render::Assets assets;
  render::Node root("root");
  (*scene3d)->render(assets, root, render::Camera{}, lighting, *target);
  ASSERT_NE((*scene3d)->colorTexture(*target), 0u);
  renderer()->setRenderTexture(3, (*scene3d)->colorTexture(*target), 16, 16);
  DrawList list;
  list.renderTexture({0, 0, 64, 64}, 3, ImageStyle{.radii = CornerRadii::all(16)});
  const render::Image img = draw(list);
  EXPECT_GT(at(img, 32, 2).r, 200);
  EXPECT_LT(at(img, 32, 2).b, 60);
  EXPECT_GT(at(img, 32, 61).b, 200);
  EXPECT_LT(at(img, 32, 61).r, 60);
  expectColor(img, 1, 1, kNight);  // rounded off
  renderer()->forgetRenderTexture(3);
  DrawList again;
  again.renderTexture({0, 0, 64, 64}, 3);
  expectColor(draw(again), 32, 32, kNight);  // forgotten: nothing drawn
  (*scene3d)->destroyTarget(*target);
}

TEST_F(Renderer2DTest, TextDrawsInkInsideItsBoundsInFewBatches) {
  auto fonts = text::Fonts::load(text::Fonts::defaultDir(Resources(Resources::defaultRoot())));
  ASSERT_TRUE(fonts) << fonts.message();
  text::TextStyle style;
  style.size = 24;
  style.weight = 700;
  style.color = kSnow;
  const text::TextLayout layout = text::layoutText(**fonts, "JAB + CROSS", style, {});
  DrawList list;
  for (int row = 0; row < 4; ++row) {
    list.box({0, row * 32.0f, 4, 4}, BoxStyle{.fill = kEmber, .radii = CornerRadii::all(1)});
    text::drawText(list, **fonts, layout, {4, row * 32.0f});
  }
  const render::Image img = draw(list, 200, 128);
  // Rounded boxes and glyphs share one batch: one program, one atlas page.
  EXPECT_EQ(renderer()->lastFrame().drawCalls, 1);
  int inkInside = 0, inkOutside = 0;
  const Rect b = layout.bounds;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 200; ++x) {
      const bool ink = at(img, x, y).r > 100;
      const bool inside = x >= 4 + b.x - 1 && x <= 4 + b.right() + 1 && y <= b.bottom() + 1;
      if (ink && inside) ++inkInside;
      if (ink && !inside && !(x < 4 && y < 4)) ++inkOutside;
    }
  EXPECT_GT(inkInside, 150);
  EXPECT_EQ(inkOutside, 0);
  // The brightest text pixel is the text's colour.
  int brightest = 0;
  for (int x = 0; x < 200; ++x) brightest = std::max(brightest, at(img, x, 15).g);
  EXPECT_NEAR(brightest, 245, 3);
}

// The same drawing on a window's own screen: SDL's offscreen video driver gives a real SDL
// window and context without a display, the headless backend an offscreen screen. One window
// at a time: SDL does not notice a context made current behind its back.
std::unique_ptr<platform::Window> openWindow(bool sdl) {
  platform::WindowOptions options;
  options.size = {96, 64};
  options.hidden = true;
  options.vsync = false;
  if (!sdl) {
    auto w = platform::openHeadlessWindow({options.size, 1});
    EXPECT_TRUE(w) << w.message();
    return w ? std::move(w.value()) : nullptr;
  }
  const char* old = std::getenv("SDL_VIDEODRIVER");
  const std::string previous = old ? old : "";
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  auto w = platform::openSdlWindow(options);
  if (previous.empty())
    ::unsetenv("SDL_VIDEODRIVER");
  else
    ::setenv("SDL_VIDEODRIVER", previous.c_str(), 1);
  return w ? std::move(w.value()) : nullptr;
}

TEST_F(Renderer2DTest, DrawsOnTheScreensOfWindows) {
  for (bool sdl : {true, false}) {
    auto window = openWindow(sdl);
    if (!window) continue;  // no SDL offscreen video here
    SCOPED_TRACE(std::string(window->backend()));
    platform::GlContext* gl = window->gl();
    ASSERT_NE(gl, nullptr);
    ASSERT_TRUE(gl->makeCurrent());
    auto r = GlRenderer::create();
    ASSERT_TRUE(r) << r.message();
    DrawList list;
    list.box({8, 8, 40, 24}, BoxStyle{.fill = kEmber, .radii = CornerRadii::all(8)});
    const platform::Size size = gl->screenSize();
    (*r)->draw(list, FrameTarget{gl->screenFramebuffer(), size.width, size.height, kNight});
    auto shot = gl->readScreen();
    ASSERT_TRUE(shot) << shot.message();
    render::Image img(shot->width, shot->height);
    img.rgba = shot->rgba;
    expectColor(img, 28, 20, kEmber);  // top left quarter, upright
    expectColor(img, 28, 50, kNight);
    expectColor(img, 9, 9, kNight);
    EXPECT_TRUE(window->present());
    r->reset();
  }
}

}  // namespace
}  // namespace engine::draw2d
