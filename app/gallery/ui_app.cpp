// UiHost and the windowed or headless run of the UI.
#include "app/gallery/ui_app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/shell/run_loop.h"
#include "app/ui/ui_registry.h"
#include "engine/core/log.h"
#include "engine/draw2d/gl/renderer2d.h"
#include "engine/platform/clock.h"

namespace kavro {

namespace ui = engine::ui;
namespace platform = engine::platform;
using engine::Result;

namespace {

// The window's clipboard, for the input fields.
class WindowClipboard final : public ui::Clipboard {
 public:
  // Keeps a reference, so the window must outlive the clipboard.
  explicit WindowClipboard(platform::Window& w) : w_(w) {}
  std::string text() const override { return w_.clipboardText(); }
  void setText(std::string_view text) override {
    // The interface returns nothing, so a failed copy can only be logged; the input field is not
    // told.
    if (auto r = w_.setClipboardText(text); !r)
      engine::log::warn("UiHost.Clipboard -- {}", r.message());
  }

 private:
  platform::Window& w_;
};

// Named keys are mapped one by one and letters by value. The rest become Unknown, which handle()
// drops instead of sending to the canvas.
ui::Key toUi(platform::Key k) {
  using P = platform::Key;
  switch (k) {
    case P::Tab:
      return ui::Key::Tab;
    case P::Enter:
      return ui::Key::Enter;
    case P::Space:
      return ui::Key::Space;
    case P::Escape:
    case P::Back:  // the system's back action is Escape's
      return ui::Key::Escape;
    case P::Backspace:
      return ui::Key::Backspace;
    case P::Delete:
      return ui::Key::Delete;
    case P::Left:
      return ui::Key::Left;
    case P::Right:
      return ui::Key::Right;
    case P::Up:
      return ui::Key::Up;
    case P::Down:
      return ui::Key::Down;
    case P::Home:
      return ui::Key::Home;
    case P::End:
      return ui::Key::End;
    case P::PageUp:
      return ui::Key::PageUp;
    case P::PageDown:
      return ui::Key::PageDown;
    default:
      break;
  }
  const auto code = static_cast<std::uint16_t>(k);
  // The cast needs both enums to give the letters their ASCII values: 'C' is 67 on either side.
  if (code >= 'A' && code <= 'Z') return static_cast<ui::Key>(code);
  return ui::Key::Unknown;
}

ui::InputEvent::Button toUi(platform::MouseButton b) {
  switch (b) {
    case platform::MouseButton::Middle:
      return ui::InputEvent::Button::Middle;
    case platform::MouseButton::Right:
      return ui::InputEvent::Button::Right;
    // handle() converts the button for moves and touches as well as clicks, so whatever is neither
    // Middle nor Right comes out as Left.
    default:
      return ui::InputEvent::Button::Left;
  }
}

}  // namespace

std::filesystem::path UiFolder(const engine::Resources& resources) {
  // A non-empty KAVRO_UI wins without a check that the folder exists; a wrong path shows up later,
  // when the theme fails to load.
  if (const char* env = std::getenv("KAVRO_UI"); env && *env) return env;
  // With an error code, is_directory() reports a failure as false instead of throwing, and the
  // search goes on to the folder beside the resources.
  std::error_code ec;
  if (std::filesystem::is_directory(resources.root() / "ui", ec)) return resources.root() / "ui";
  return resources.root().parent_path() / "ui";
}

UiHost::UiHost(platform::Window& window) : window_(window) {}

UiHost::~UiHost() {
  // The GL objects go while the context is current.
  if (renderer_ && window_.gl()) window_.gl()->makeCurrent();
  // Released here, while the context made current above still is; the other members are destroyed
  // only after this body.
  renderer_.reset();
}

Result<std::unique_ptr<UiHost>> UiHost::create(platform::Window& window, const UiHostOptions& o) {
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<UiHost> h(new UiHost(window));
  h->resources_ = std::make_unique<engine::Resources>(
      o.resourcesDir.empty() ? engine::Resources::defaultRoot() : o.resourcesDir);
  h->uiDir_ = UiFolder(*h->resources_);
  auto fonts = engine::text::Fonts::load(engine::text::Fonts::defaultDir(*h->resources_));
  if (!fonts) return fonts.error();
  h->fonts_ = std::move(fonts.value());
  h->measurer_ = std::make_unique<ui::FontMeasurer>(*h->fonts_);
  // The canvas gets a bare pointer. measurer_ is declared before canvas_ and so is destroyed after
  // it.
  h->canvas_.setTextMeasurer(h->measurer_.get());
  h->canvas_.textScale = o.textScale;
  h->canvas_.reducedMotion = o.reducedMotion;
  h->variant_ = o.themeVariant;
  // Localization is optional: if the text is missing or does not parse, localization_ stays empty
  // and the gallery shows no language cells.
  if (auto text = h->resources_->loadText("Localization"))
    if (auto loc = engine::Localization::parse(*text)) h->localization_ = std::move(loc.value());

  // A window without a GL context leaves renderer_ null. Layout and input still work; only drawing
  // is skipped.
  if (platform::GlContext* gl = window.gl()) {
    gl->makeCurrent();
    auto r = engine::draw2d::GlRenderer::create(h->resources_.get());
    if (!r) return r.error();
    h->renderer_ = std::move(r.value());
  }
  // The callback below copies this pointer, which may be null; picture sizes are then reported as
  // unknown.
  engine::draw2d::GlRenderer* renderer = h->renderer_.get();
  RegisterAppUi(h->loader_);
  h->loader_.pictureSize = [renderer](std::string_view name) -> std::optional<ui::Vec2> {
    if (!renderer) return std::nullopt;
    auto s = renderer->textureSize(name);
    if (!s) return std::nullopt;
    return ui::Vec2{s->x, s->y};
  };
  // The theme comes first because loadPanel() dereferences it. The loader's widgets and picture
  // sizes are also set up before the first panel is read.
  if (auto r = h->loadTheme(); !r) return r.error();
  if (auto r = h->loadPanel(); !r) return r.error();

  h->clipboard_ = std::make_unique<WindowClipboard>(window);
  h->canvas_.input().setClipboard(h->clipboard_.get());
  // The host lives on the heap, so this pointer stays good when the unique_ptr is returned to the
  // caller.
  UiHost* self = h.get();
  h->canvas_.input().onTextInputChanged = [self](bool on, ui::Rect caret) {
    if (!on) {
      self->window_.stopTextInput();
      return;
    }
    // The corners are converted separately, and the one at yMax becomes the origin. Canvas y runs
    // upwards and pixel y downwards, so this order keeps the height b.y - a.y positive.
    const ui::Vec2 a = self->canvas_.toPixels({caret.x, caret.yMax()});
    const ui::Vec2 b = self->canvas_.toPixels({caret.xMax(), caret.y});
    self->window_.startTextInput({a.x, a.y, b.x - a.x, b.y - a.y});
  };
  h->applyWindowSize();
  return h;
}

Result<void> UiHost::loadTheme() {
  auto t = ui::Theme::load(uiDir_ / "theme.json");
  if (!t) return t.error();
  // Reloaded into the same object: the presenter and the loader keep pointing at it.
  if (theme_)
    *theme_ = std::move(t.value());
  else
    theme_ = std::make_unique<ui::Theme>(std::move(t.value()));
  // A variant the theme file does not have falls back to "dark" instead of failing the load.
  if (!theme_->setVariant(variant_)) theme_->setVariant("dark");
  loader_.theme = theme_.get();
  return {};
}

Result<void> UiHost::loadPanel() {
  auto p = loader_.load(uiDir_ / "gallery.json");
  if (!p) return p.error();
  // The presenter holds a reference to the Panel itself. Moving the unique_ptr into panel_ later
  // does not move that object, so the reference stays valid.
  auto gallery = std::make_unique<GalleryPresenter>(**p, (*p)->root(), canvas_, *theme_,
                                                    localization_ ? &*localization_ : nullptr);
  // Everything that can fail happens before this point. An error returns with the old panel,
  // presenter and canvas root still in place.
  if (auto r = gallery->Bind(); !r) return r.error();
  // The old panel's tweens leave the canvas before the panel that owns them is destroyed by the
  // assignment below.
  if (panel_) canvas_.removeTweens(panel_->tweens());
  // The presenter keeps the panel's root; the canvas owns it from here.
  canvas_.setRoot((*p)->takeRoot());
  panel_ = std::move(p.value());
  gallery_ = std::move(gallery);
  canvas_.addTweens(panel_->tweens());
  canvas_.setTheme(theme_.get(), false);
  return {};
}

void UiHost::watchFiles() {
  // These are the same two files that loadTheme() and loadPanel() read. Further layout files need
  // an entry here to be reloaded.
  watcher_.watch(uiDir_ / "theme.json");
  watcher_.watch(uiDir_ / "gallery.json");
}

bool UiHost::reloadChanged() {
  const auto changed = watcher_.poll();
  if (changed.empty()) return false;
  // Saves the variant chosen while running, so that loadTheme() applies it again instead of the
  // one from the options.
  variant_ = theme_->variant();
  // A broken file keeps what was loaded and says why: layout work goes on after a typo (a
  // theme is parsed whole before it replaces the old one).
  for (const auto& f : changed) {
    // Themes are handled before the panel, since the new presenter reads its colours and text
    // styles from the theme.
    if (f.filename() != "theme.json") continue;
    if (auto r = loadTheme(); !r) engine::log::warn("UiHost.Reload -- {}", r.message());
  }
  // The tree is built again either way: styles come with the file's own members over them.
  if (auto r = loadPanel(); !r) engine::log::warn("UiHost.Reload -- {}", r.message());
  // True means that a file changed, not that it loaded; failures are only logged. A rebuilt panel
  // has a new presenter, so its round length is back at 30.
  return true;
}

void UiHost::applyWindowSize() {
  const auto size = window_.size();
  const auto drawable = window_.drawableSize();
  canvas_.setPixelSize({static_cast<float>(drawable.width), static_cast<float>(drawable.height)});
  // The ratio of drawable to window width: 2560 pixels over 1280 points gives 2. A width of zero,
  // which could not be divided by, gives 1.
  canvas_.pixelsPerPoint =
      size.width > 0 ? static_cast<float>(drawable.width) / static_cast<float>(size.width) : 1;
}

void UiHost::handle(const platform::Event& e) {
  using T = platform::EventType;
  using IT = ui::InputEvent::Type;
  // Shared by mouse and touch events; the id keeps simultaneous pointers apart.
  auto pointer = [&](IT type, int id, bool touch) {
    ui::InputEvent ie = ui::InputEvent::pointer(type, {e.position.x, e.position.y}, id);
    ie.touch = touch;
    ie.button = toUi(e.button);
    ie.modifiers = e.modifiers;
    canvas_.handle(ie);
  };
  switch (e.type) {
    case T::Resized:
      applyWindowSize();
      break;
    case T::MouseMove:
      pointer(IT::PointerMove, ui::kMousePointer, false);
      break;
    case T::MouseDown:
      pointer(IT::PointerDown, ui::kMousePointer, false);
      break;
    case T::MouseUp:
      pointer(IT::PointerUp, ui::kMousePointer, false);
      break;
    case T::MouseLeave:
      pointer(IT::PointerLeave, ui::kMousePointer, false);
      break;
    case T::FocusLost:
      // A press the window will never see released ends here.
      pointer(IT::PointerCancel, ui::kMousePointer, false);
      break;
    case T::MouseWheel: {
      ui::InputEvent ie;
      ie.type = IT::Wheel;
      ie.position = {e.position.x, e.position.y};
      ie.wheel = {e.wheel.x, e.wheel.y};
      ie.modifiers = e.modifiers;
      canvas_.handle(ie);
      break;
    }
    case T::TouchDown:
    case T::TouchMove:
    case T::TouchUp: {
      // Fingers take the ids above the mouse's.
      const int id = static_cast<int>(e.finger % 1000) + 1;
      pointer(e.type == T::TouchDown ? IT::PointerDown
              : e.type == T::TouchUp ? IT::PointerUp
                                     : IT::PointerMove,
              id, true);
      break;
    }
    case T::KeyDown: {
      ui::InputEvent ie = ui::InputEvent::keyDown(toUi(e.key), e.modifiers);
      ie.repeat = e.repeat;
      // Only keys the UI knows are passed on. Typed characters arrive separately as TextInput
      // events, so nothing typed is lost here.
      if (ie.key != ui::Key::Unknown) canvas_.handle(ie);
      break;
    }
    case T::TextInput:
      canvas_.handle(ui::InputEvent::textInput(e.text));
      break;
    case T::TextEditing: {
      ui::InputEvent ie;
      ie.type = IT::TextEditing;
      ie.text = e.text;
      ie.cursor = e.cursor;
      canvas_.handle(ie);
      break;
    }
    default:
      break;
  }
}

void UiHost::frame(double dt) {
  time_ += dt;
  canvas_.update({dt, dt, time_, time_});
  // The list is built even when nothing can be drawn, so drawList() is also current for a window
  // without a screen.
  ui::emitDrawList(canvas_, list_, measurer_.get());
  platform::GlContext* gl = window_.gl();
  if (!renderer_ || !gl) return;
  gl->makeCurrent();
  const auto screen = gl->screenSize();
  const ui::Color bg = theme_->colorOr("background", {0.055f, 0.059f, 0.071f, 1});
  // The frame is cleared with alpha forced to 1, whatever alpha the theme's background has.
  renderer_->draw(list_, {gl->screenFramebuffer(), screen.width, screen.height,
                          engine::draw2d::Color{bg.r, bg.g, bg.b, 1}});
  fonts_->beginFrame();
}

Result<void> UiHost::screenshot(const std::filesystem::path& png) {
  return RunLoop::Screenshot(window_, png);
}

int RunUiApp(const UiAppOptions& o) {
  // A picture without a script needs no window: it is drawn offscreen.
  const bool offscreen = o.headless || (!o.screenshot.empty() && o.script.empty());
  // Declared before the host and the loop, so it is destroyed after them; the host's destructor
  // still uses its GL context.
  std::unique_ptr<platform::Window> window;
  if (!offscreen) {
    platform::WindowOptions wo;
    wo.size = o.size;
    auto w = platform::openSdlWindow(wo);
    if (w)
      window = std::move(w.value());
    else
      std::fprintf(stderr, "kavro: no window (%s); drawing offscreen\n", w.message().c_str());
  }
  // Reached by offscreen runs and also when the window could not be opened. In the second case
  // `offscreen` is still false, and the backend test below is what switches to simulated time.
  if (!window) {
    auto w = platform::openHeadlessWindow({o.size, 1});
    if (!w) {
      std::fprintf(stderr, "kavro: no screen: %s\n", w.message().c_str());
      return 1;
    }
    window = std::move(w.value());
  }
  auto host = UiHost::create(*window, o.host);
  if (!host) {
    std::fprintf(stderr, "kavro: %s\n", host.message().c_str());
    return 1;
  }
  UiHost& h = **host;
  // Watching starts after the first load, so errors in the initial files end the program instead
  // of being logged.
  if (o.watch) h.watchFiles();

  // Scripts and pictures run on simulated time, so they come out the same every run.
  const bool simulated = offscreen || !o.script.empty() || window->backend() != "sdl";
  engine::SteadyClock clock;
  double last = clock.seconds();
  double elapsed = 0;
  std::filesystem::path pendingShot;
  Result<void> shotResult;
  // The loop calls back in the order draw, then drawn: onDraw advances and renders the UI, and
  // onDrawn takes a waiting picture of that frame.
  RunLoop loop({nullptr, nullptr, window.get(), nullptr, 1.0 / 60});
  loop.onEvent = [&](const platform::Event& e) { h.handle(e); };
  loop.onDraw = [&] {
    double dt = 1.0 / 60;
    if (!simulated) {
      const double now = clock.seconds();
      // The step is limited to 0.1 seconds, so after a stall of two seconds animations advance by
      // 0.1 instead of jumping to their end.
      dt = std::clamp(now - last, 0.0, 0.1);
      last = now;
    }
    elapsed += dt;
    // Polls the files on every 30th frame, about twice a second at 60 frames per second. It comes
    // before frame(), so a new panel is drawn at once.
    if (o.watch && loop.frames() % 30 == 0) h.reloadChanged();
    h.frame(dt);
  };
  loop.onDrawn = [&] {
    if (pendingShot.empty()) return;
    shotResult = h.screenshot(pendingShot);
    pendingShot.clear();
  };

  // The driver's time argument is ignored, because onDraw decides how long each step lasts.
  ui::UiDriver driver(h.canvas(), [&](double) { loop.step(); });
  // In a window, input may come from outside the app (a person, a test's input tool).
  if (window->backend() == "sdl") driver.realSeconds = [&clock] { return clock.seconds(); };
  driver.screenshot = [&](const std::filesystem::path& png) -> Result<void> {
    // The picture is not taken here: the path is left for onDrawn, one loop step draws the frame
    // and saves it, and the result comes back through shotResult.
    pendingShot = png;
    loop.step();
    return shotResult;
  };
  driver.extension = [&](std::string_view cmd,
                         std::string_view rest) -> Result<ui::UiDriver::Handled> {
    // Commands other than "theme" are declined, so the driver can deal with them itself.
    if (cmd != "theme") return ui::UiDriver::Handled::No;
    std::string name(rest);
    // Leading spaces are removed from the argument: "  light" becomes "light". Trailing ones stay
    // and would be part of the name.
    name.erase(0, name.find_first_not_of(' '));
    if (!h.theme().setVariant(name)) return engine::fail("no theme \"" + name + "\"");
    h.canvas().applyTheme();
    return ui::UiDriver::Handled::Yes;
  };

  // The first frames lay out, start the components and settle the entrance motion.
  driver.frames(30);
  if (!o.script.empty()) {
    if (auto r = driver.runFile(o.script); !r) {
      std::fprintf(stderr, "kavro: %s\n", r.message().c_str());
      return 1;
    }
  }
  if (!o.screenshot.empty()) {
    if (auto r = driver.screenshot(o.screenshot); !r) {
      std::fprintf(stderr, "kavro: %s\n", r.message().c_str());
      return 1;
    }
  }
  // A scripted run in a window ends with its script unless quitAfter is set; without a script the
  // window stays open. Headless runs always end here.
  const bool keepRunning = window->backend() == "sdl" && (o.script.empty() || o.quitAfter > 0);
  if (!keepRunning) return 0;
  // Restarted so that quitAfter does not count the settling frames, the script or the screenshot.
  elapsed = 0;
  while (loop.step())
    if (o.quitAfter > 0 && elapsed >= o.quitAfter) break;
  return 0;
}

}  // namespace kavro
