// The scenes' widget trees on the screen.
#include "app/shell/ui_screen.h"

#include <algorithm>

#include "engine/core/resources.h"
#include "engine/draw2d/gl/renderer2d.h"
#include "engine/scene/runtime.h"
#include "engine/text/fonts.h"
#include "engine/ui/draw.h"

namespace kavro {

namespace {

using engine::ui::InputEvent;
namespace platform = engine::platform;

// Connects the window's events and the scene's frames to the widget trees. An event is translated
// by toUiInput() and handed by dispatch() to the topmost shown host, while each host lays its tree
// out in lateUpdate() and UiScreen::draw() paints the shown ones from the bottom up. They share
// one sorted list of borrowed host pointers, joined in awake() and left on destruction, and the
// text measurer and pixel scale set by setScreen(). UiScreen::install() must run before hosts can
// measure text with that screen's fonts.
std::vector<CanvasHost*>& allHosts() {
  static std::vector<CanvasHost*> hosts;
  return hosts;
}

// Borrowed from the installed UiScreen, whose destructor sets it back to null.
const engine::ui::TextMeasurer* g_measurer = nullptr;
float g_pixelsPerPoint = 1;

engine::ui::Key toUiKey(platform::Key k) {
  using P = platform::Key;
  using U = engine::ui::Key;
  switch (k) {
    case P::Tab:
      return U::Tab;
    case P::Enter:
      return U::Enter;
    case P::Space:
      return U::Space;
    case P::Escape:
      return U::Escape;
    case P::Backspace:
      return U::Backspace;
    case P::Delete:
      return U::Delete;
    case P::Left:
      return U::Left;
    case P::Right:
      return U::Right;
    case P::Up:
      return U::Up;
    case P::Down:
      return U::Down;
    case P::Home:
      return U::Home;
    case P::End:
      return U::End;
    case P::PageUp:
      return U::PageUp;
    case P::PageDown:
      return U::PageDown;
    // The system's back action is the tree's back too.
    case P::Back:
      return U::Escape;
    default:
      break;
  }
  // Letters rely on both enums using the character codes: 'A' is 65 on either side. Other keys not
  // listed above become Unknown, and toUiInput() drops them.
  const auto code = static_cast<std::uint16_t>(k);
  if (code >= 'A' && code <= 'Z') return static_cast<U>(code);
  return U::Unknown;
}

InputEvent::Button toUiButton(platform::MouseButton b) {
  switch (b) {
    case platform::MouseButton::Middle:
      return InputEvent::Button::Middle;
    case platform::MouseButton::Right:
      return InputEvent::Button::Right;
    default:
      return InputEvent::Button::Left;
  }
}

// Fingers are pointers above the mouse's id; platform finger ids can be any number.
int pointerOfFinger(std::int64_t finger) {
  // The unsigned cast keeps the remainder from being negative, so the result lies between 1 and
  // 1000003 and fits an int. Finger 0 becomes pointer 1.
  return 1 + static_cast<int>(static_cast<std::uint64_t>(finger) % 1000003u);
}

}  // namespace

std::optional<InputEvent> toUiInput(const platform::Event& e) {
  InputEvent out;
  out.position = {e.position.x, e.position.y};
  out.modifiers = e.modifiers;
  switch (e.type) {
    case platform::EventType::MouseMove:
      out.type = InputEvent::Type::PointerMove;
      return out;
    case platform::EventType::MouseDown:
    case platform::EventType::MouseUp:
      // The back and forward buttons are keys to the tree, not pointers.
      if (e.button == platform::MouseButton::Back) {
        // Only the press counts, so one click of the back button gives one Escape.
        if (e.type != platform::EventType::MouseDown) return std::nullopt;
        return InputEvent::keyDown(engine::ui::Key::Escape);
      }
      if (e.button == platform::MouseButton::Forward) return std::nullopt;
      out.type = e.type == platform::EventType::MouseDown ? InputEvent::Type::PointerDown
                                                          : InputEvent::Type::PointerUp;
      out.button = toUiButton(e.button);
      return out;
    case platform::EventType::MouseWheel:
      out.type = InputEvent::Type::Wheel;
      out.wheel = {e.wheel.x, e.wheel.y};
      return out;
    case platform::EventType::MouseLeave:
      out.type = InputEvent::Type::PointerLeave;
      return out;
    case platform::EventType::TouchDown:
    case platform::EventType::TouchMove:
    case platform::EventType::TouchUp:
      out.type = e.type == platform::EventType::TouchDown ? InputEvent::Type::PointerDown
                 : e.type == platform::EventType::TouchUp ? InputEvent::Type::PointerUp
                                                          : InputEvent::Type::PointerMove;
      out.pointerId = pointerOfFinger(e.finger);
      out.touch = true;
      return out;
    case platform::EventType::KeyDown:
    case platform::EventType::KeyUp:
      out.type = e.type == platform::EventType::KeyDown ? InputEvent::Type::KeyDown
                                                        : InputEvent::Type::KeyUp;
      out.key = toUiKey(e.key);
      out.repeat = e.repeat;
      // Typed characters are not lost here: they arrive separately as TextInput events.
      if (out.key == engine::ui::Key::Unknown) return std::nullopt;
      return out;
    case platform::EventType::TextInput:
      return InputEvent::textInput(e.text);
    case platform::EventType::TextEditing:
      out.type = InputEvent::Type::TextEditing;
      out.text = e.text;
      out.cursor = e.cursor;
      return out;
    case platform::EventType::FocusLost: {
      // Presses held while the window loses focus never see their release.
      InputEvent cancel;
      // A fresh event is used, so the position and modifiers copied at the top do not go with the
      // cancel.
      cancel.type = InputEvent::Type::PointerCancel;
      return cancel;
    }
    default:
      return std::nullopt;
  }
}

// ---------------------------------------------------------------------------------------------

CanvasHost::CanvasHost(int sortingOrder) : sortingOrder_(sortingOrder) {
  // Numbers hosts in the order they are constructed, which settles ties between equal sorting
  // orders whatever order they awake in.
  static long serial = 0;
  serial_ = ++serial;
}

// Covers a host that goes away without onDestroy(). Removing a pointer that is no longer in the
// list changes nothing.
CanvasHost::~CanvasHost() {
  auto& hosts = allHosts();
  hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
}

void CanvasHost::awake() {
  auto& hosts = allHosts();
  hosts.push_back(this);
  // Hosts with orders 0, 10, 0 and serials 1, 2, 3 end up as serials 1, 3, 2. Drawing walks this
  // order forwards and input walks it backwards, so both depend on the sort.
  std::stable_sort(hosts.begin(), hosts.end(), [](const CanvasHost* a, const CanvasHost* b) {
    return a->sortingOrder_ != b->sortingOrder_ ? a->sortingOrder_ < b->sortingOrder_
                                                : a->serial_ < b->serial_;
  });
}

// Takes the host out of drawing and input as soon as the scene destroys it, without waiting for
// its destructor.
void CanvasHost::onDestroy() {
  auto& hosts = allHosts();
  hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
}

bool CanvasHost::shown() const {
  if (!gameObject().activeSelf()) return false;
  const auto& root = canvas_.root();
  if (!root.activeSelf()) return false;
  // Looks at the root's direct children only: an active root whose children are all inactive
  // counts as not shown.
  return std::any_of(root.children().begin(), root.children().end(),
                     [](const auto& c) { return c->activeSelf(); });
}

void CanvasHost::setScreen(const engine::ui::TextMeasurer* measurer, float pixelsPerPoint) {
  g_measurer = measurer;
  g_pixelsPerPoint = pixelsPerPoint > 0 ? pixelsPerPoint : 1;
}

bool CanvasHost::dispatch(const engine::ui::InputEvent& event) {
  CanvasHost* target = inputTarget();
  if (!target) return false;
  target->canvas().handle(event);
  // True means that a shown host was there to receive the event, not that one of its widgets used
  // it.
  return true;
}

void CanvasHost::lateUpdate() {
  // The screen as the scenes know it, before this frame's layout.
  const auto& screen = runtime().screen();
  // A screen without a size yet leaves the canvas at the size it had.
  if (screen.width > 0 && screen.height > 0)
    canvas_.setPixelSize({static_cast<float>(screen.width), static_cast<float>(screen.height)});
  canvas_.pixelsPerPoint = g_pixelsPerPoint;
  if (g_measurer) canvas_.setTextMeasurer(g_measurer);
  if (shorterSide) {
    // With a square reference, matching the longer direction's opposite picks the shorter side. A
    // 1080x1920 screen matches its width (0) and 1920x1080 its height (1), and both give 1080 /
    // 720 = 1.5 pixels per unit.
    canvas_.scaler.referenceResolution = {720, 720};
    const auto px = canvas_.pixelSize();
    canvas_.scaler.matchWidthOrHeight = px.x > px.y ? 1.0f : 0.0f;
  }
  const auto& time = runtime().time();
  engine::ui::FrameTime t;
  // Both the scaled and the real clock are passed on, so the tree can keep moving on real time
  // while the scene's own time is slowed or stopped.
  t.dt = time.deltaTime();
  t.realDt = time.unscaledDeltaTime();
  t.time = time.time();
  t.realTime = time.realTime();
  canvas_.update(t);
}

// Returns a copy, so hosts that join or leave do not disturb a caller's loop. The pointers are
// borrowed and hold only while their hosts live.
std::vector<CanvasHost*> CanvasHost::live() {
  return allHosts();
}

CanvasHost* CanvasHost::inputTarget() {
  const auto& hosts = allHosts();
  // Walks from the end, so the host drawn last is asked first and hidden ones are passed over.
  for (auto it = hosts.rbegin(); it != hosts.rend(); ++it)
    if ((*it)->shown()) return *it;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------

engine::Result<std::unique_ptr<UiScreen>> UiScreen::create(const engine::Resources& resources) {
  // The constructor is private, which std::make_unique cannot call. An early return below frees
  // whatever was built so far.
  std::unique_ptr<UiScreen> s(new UiScreen());
  auto fonts = engine::text::Fonts::load(engine::text::Fonts::defaultDir(resources));
  if (!fonts) return fonts.error();
  s->fonts_ = std::move(fonts).value();
  // Built on the fonts, so they have to be loaded first. The member order in the class matters
  // too: the measurer is declared after the fonts and is therefore destroyed before them.
  s->measurer_ = std::make_unique<engine::ui::FontMeasurer>(*s->fonts_);
  auto renderer = engine::draw2d::GlRenderer::create(&resources);
  if (!renderer) return renderer.error();
  s->renderer_ = std::move(renderer).value();
  return s;
}

UiScreen::~UiScreen() {
  // Runs before the members are freed, so the shared pointer is cleared while the measurer still
  // exists.
  CanvasHost::setScreen(nullptr, 1);
}

void UiScreen::install(float pixelsPerPoint) {
  // Hosts pick the measurer and scale up in their next lateUpdate(), not at once.
  CanvasHost::setScreen(measurer_.get(), pixelsPerPoint);
}

void UiScreen::draw(unsigned framebuffer, int pixelWidth, int pixelHeight) {
  fonts_->beginFrame();
  for (CanvasHost* host : CanvasHost::live()) {
    if (!host->shown()) continue;
    // One draw list serves all hosts, so each tree is drawn before the next is emitted, and higher
    // hosts paint over lower ones.
    engine::ui::emitDrawList(host->canvas(), list_, measurer_.get());
    renderer_->draw(list_, {framebuffer, pixelWidth, pixelHeight, std::nullopt});
  }
}

}  // namespace kavro
