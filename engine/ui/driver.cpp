// UiDriver: input by name and position, frames, asserts, scripts.
#include "engine/ui/driver.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "engine/ui/controls.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_file.h"

namespace engine::ui {

namespace {

// Splits a line into words; a word in double quotes keeps its spaces ("\"" and "\\" escape).
Result<std::vector<std::string>> words(std::string_view line) {
  // Quotes count only at the start of a word: ab"c is one plain word. A closing quote ends its
  // word at once, so "a"b gives two.
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // A '#' where a word would start makes the rest a comment; inside a word or quotes it is an
    // ordinary character.
    if (i >= line.size() || line[i] == '#') break;
    std::string w;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char c = line[i++];
        if (c == '\\' && i < line.size()) {
          // The character after a backslash is taken as it is, so \n gives the letter n and not a
          // line break.
          w += line[i++];
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          w += c;
        }
      }
      if (!closed) return fail("a text has no closing quote");
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') w += line[i++];
    }
    // An empty pair of quotes still adds a word, so a script can assert that a text is empty.
    out.push_back(std::move(w));
  }
  return out;
}

Result<float> num(const std::string& s) {
  float v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole word has to be a number, so "1.5s" fails. from_chars also reads "inf" and "nan",
  // which the finite test turns away before they reach positions or frame counts.
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v))
    return fail("not a number: " + s);
  return v;
}

struct KeyName {
  std::string_view name;
  Key key;
};
// Two spellings may lead to the same key. Letters are not listed, as key() takes them from their
// character.
constexpr KeyName kKeys[] = {
    {"Tab", Key::Tab},
    {"Enter", Key::Enter},
    {"Return", Key::Enter},
    {"Space", Key::Space},
    {"Escape", Key::Escape},
    {"Esc", Key::Escape},
    {"Backspace", Key::Backspace},
    {"Delete", Key::Delete},
    {"Left", Key::Left},
    {"Right", Key::Right},
    {"Up", Key::Up},
    {"Down", Key::Down},
    {"Home", Key::Home},
    {"End", Key::End},
    {"PageUp", Key::PageUp},
    {"PageDown", Key::PageDown},
};

// The first shown widget of that name, depth first.
Widget* findShown(Widget& w, std::string_view name) {
  // An inactive widget ends the search of its whole subtree.
  if (!w.activeSelf()) return nullptr;
  if (w.name() == name && w.visible()) return &w;
  for (const auto& c : w.children())
    if (Widget* f = findShown(*c, name)) return f;
  return nullptr;
}

}  // namespace

// Keeps a reference, so the canvas has to outlive the driver.
UiDriver::UiDriver(Canvas& canvas, std::function<void(double)> step, double frameSeconds)
    : UiDriver([&canvas]() -> Canvas& { return canvas; }, std::move(step), frameSeconds) {}

// The canvas is asked for again at each use and not stored, so the function may return a different
// one after a step. A frame time of zero or less becomes 1/60, which keeps the divisions by dt_
// valid.
UiDriver::UiDriver(std::function<Canvas&()> canvas, std::function<void(double dt)> step,
                   double frameSeconds)
    : canvas_(std::move(canvas)),
      step_(std::move(step)),
      dt_(frameSeconds > 0 ? frameSeconds : 1.0 / 60) {}

// A name with a '/' is a path and gives that very widget, hidden or not. A plain name whose first
// match is hidden gives way to a shown one of the same name; if there is none, the hidden widget
// is returned, which lets assert-hidden find it.
Result<Widget*> UiDriver::find(std::string_view name) const {
  Widget& root = canvas().root();
  Widget* w = name.find('/') != std::string_view::npos ? root.findPath(name) : root.find(name);
  if (!w && root.name() == name) w = &root;
  // Panels reuse names ("backButton"): the one shown now is the one meant.
  if (w && !w->visible() && name.find('/') == std::string_view::npos)
    if (Widget* shown = findShown(root, name)) w = shown;
  if (!w) return fail("no widget named \"" + std::string(name) + "\"");
  return w;
}

// Where a pointer has to go to hit a widget, in pixels. The widget's transform is applied first,
// so one that is scaled or moved is met where it is drawn.
Result<Vec2> UiDriver::centreOf(std::string_view name) const {
  auto w = find(name);
  if (!w) return w.error();
  if (!(*w)->visible()) return fail("\"" + std::string(name) + "\" is hidden");
  const Rect r = canvas().transformOf(**w).apply((*w)->rect());
  // A press needs it where a person could press it.
  if (!canvas().clipOf(**w).contains(r.center()))
    return fail("\"" + std::string(name) + "\" is out of view");
  return canvas().toPixels(r.center());
}

void UiDriver::send(const InputEvent& e) {
  canvas().handle(e);
}

// The move comes first so the pointer is already there when the button goes down. The step between
// down and up lets a frame run with the button held, and the last one lets the release take effect
// before the next command.
void UiDriver::pressAt(Vec2 p) {
  mouse_ = p;
  send(InputEvent::pointer(InputEvent::Type::PointerMove, p));
  send(InputEvent::pointer(InputEvent::Type::PointerDown, p));
  step_(dt_);
  send(InputEvent::pointer(InputEvent::Type::PointerUp, p));
  step_(dt_);
}

Result<void> UiDriver::press(std::string_view name) {
  auto c = centreOf(name);
  if (!c) return c.error();
  pressAt(*c);
  return {};
}

// Names no widget: the text goes to the canvas as one event, so a script sets the focus
// beforehand.
void UiDriver::type(std::string_view text) {
  send(InputEvent::textInput(text));
  step_(dt_);
}

Result<void> UiDriver::key(std::string_view combo) {
  int mods = 0;
  std::string_view rest = combo;
  while (true) {
    const auto plus = rest.find('+');
    // Each pass takes one modifier off the front: "Ctrl+Shift+A" leaves "A" with both bits set. A
    // '+' at the very end is not a separator and stays as part of the key name.
    if (plus == std::string_view::npos || plus + 1 >= rest.size()) break;
    const std::string_view m = rest.substr(0, plus);
    if (m == "Shift")
      mods |= kShift;
    else if (m == "Ctrl")
      mods |= kCtrl;
    else if (m == "Alt")
      mods |= kAlt;
    else if (m == "Super" || m == "Cmd")
      mods |= kSuper;
    else
      return fail("unknown modifier \"" + std::string(m) + "\"");
    rest = rest.substr(plus + 1);
  }
  Key k = Key::Unknown;
  for (const auto& n : kKeys)
    if (n.name == rest) k = n.key;
  // Only a single capital letter is accepted, and the cast relies on Key's letters having their
  // character codes. "Ctrl+a" is therefore an unknown key.
  if (k == Key::Unknown && rest.size() == 1 && rest[0] >= 'A' && rest[0] <= 'Z')
    k = static_cast<Key>(rest[0]);
  if (k == Key::Unknown) return fail("unknown key \"" + std::string(rest) + "\"");
  // Only the key-down is sent, with no text event beside it; typing characters is type()'s work.
  send(InputEvent::keyDown(k, mods));
  step_(dt_);
  return {};
}

void UiDriver::dragAt(Vec2 from, Vec2 to, double seconds) {
  // The time becomes a number of moves, 18 for 0.3 s at 1/60, and never fewer than 2, so even a
  // drag of 0 seconds passes through a midpoint.
  const int steps = std::max(2, static_cast<int>(std::lround(seconds / dt_)));
  send(InputEvent::pointer(InputEvent::Type::PointerMove, from));
  send(InputEvent::pointer(InputEvent::Type::PointerDown, from));
  step_(dt_);
  for (int i = 1; i <= steps; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    // Each position is worked out from the start and not from the one before, so rounding does not
    // add up. At the last step t is 1 and the pointer has arrived before the release.
    mouse_ = {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t};
    send(InputEvent::pointer(InputEvent::Type::PointerMove, mouse_));
    step_(dt_);
  }
  send(InputEvent::pointer(InputEvent::Type::PointerUp, to));
  step_(dt_);
}

Result<void> UiDriver::drag(std::string_view name, Vec2 by, double seconds) {
  auto c = centreOf(name);
  if (!c) return c.error();
  // The centre is already in pixels, so the distance is in pixels too and not in layout units. The
  // end point is not checked for being in view.
  dragAt(*c, *c + by, seconds);
  return {};
}

Result<void> UiDriver::scroll(std::string_view name, Vec2 notches) {
  auto c = centreOf(name);
  if (!c) return c.error();
  // The pointer is moved there before the wheel event, so both report the same place.
  send(InputEvent::pointer(InputEvent::Type::PointerMove, *c));
  InputEvent e;
  e.type = InputEvent::Type::Wheel;
  e.position = *c;
  e.wheel = notches;
  send(e);
  step_(dt_);
  return {};
}

Result<void> UiDriver::focus(std::string_view name) {
  auto w = find(name);
  if (!w) return w.error();
  if (!(*w)->focusable()) return fail("\"" + std::string(name) + "\" takes no focus");
  // Goes straight to the event system without a pointer, so unlike press() there is no test here
  // that the widget is in view.
  canvas().input().setFocus(*w, true);
  step_(dt_);
  return {};
}

void UiDriver::wait(double seconds) {
  // Rounded to whole frames: at 1/60, 0.1 s is 6 frames and 0.005 s is none.
  frames(std::max(0, static_cast<int>(std::lround(seconds / dt_))));
}

void UiDriver::frames(int n) {
  for (int i = 0; i < n; ++i) step_(dt_);
}

// Looks for the text in order: the widget's own, an input field's real content (not its bullets),
// then a Text named "label" inside it. The stored text is compared, before the style's
// upper-casing and with rich-text tags still in it.
Result<void> UiDriver::assertText(std::string_view name, std::string_view expected) const {
  auto w = find(name);
  if (!w) return w.error();
  std::string actual;
  if (auto* t = dynamic_cast<Text*>(*w))
    actual = t->text;
  else if (auto* f = dynamic_cast<InputField*>(*w))
    actual = f->text();
  else if (Text* inner = (*w)->findAs<Text>("label"))
    actual = inner->text;
  else
    return fail("\"" + std::string(name) + "\" shows no text");
  if (actual != expected)
    return fail("\"" + std::string(name) + "\" reads \"" + actual + "\", not \"" +
                std::string(expected) + "\"");
  return {};
}

// A missing widget is an error either way, so asserting that something is hidden still requires it
// to exist.
Result<void> UiDriver::assertVisible(std::string_view name, bool visible) const {
  auto w = find(name);
  if (!w) return w.error();
  if ((*w)->visible() != visible)
    return fail("\"" + std::string(name) + "\" is " + ((*w)->visible() ? "shown" : "hidden"));
  return {};
}

Result<void> UiDriver::assertFocus(std::string_view name) const {
  auto w = find(name);
  if (!w) return w.error();
  const Widget* f = canvas().input().focused();
  // Compares the widgets themselves and not their names, since names recur; the message gives the
  // path for the same reason.
  if (f != *w)
    return fail("the focus is on " + (f ? "\"" + f->path() + "\"" : std::string("nothing")));
  return {};
}

Result<void> UiDriver::assertOn(std::string_view name, bool on) const {
  auto w = find(name);
  if (!w) return w.error();
  auto* t = dynamic_cast<Toggle*>(*w);
  if (!t) return fail("\"" + std::string(name) + "\" is no toggle");
  if (t->isOn() != on)
    return fail("\"" + std::string(name) + "\" is " + (t->isOn() ? "on" : "off"));
  return {};
}

// Repeats a check, one frame apart, until it passes or time runs out. The check comes before the
// step, so a condition that already holds uses no frame.
Result<void> UiDriver::await(const std::function<Result<void>()>& check, double seconds) {
  const double start = realSeconds ? realSeconds() : 0;
  const int maxFrames = static_cast<int>(std::ceil(seconds / dt_));
  for (int frame = 0;; ++frame) {
    auto r = check();
    if (r) return r;
    // With realSeconds set the clock decides and the frame count is ignored; otherwise simulated
    // frames do. For 2 s at 0.25 s a frame, that is nine checks with eight steps between them.
    const bool over = realSeconds ? realSeconds() - start > seconds : frame >= maxFrames;
    if (over)
      return fail(r.message() + " after " + std::to_string(static_cast<int>(seconds)) + " s");
    step_(dt_);
  }
}

Result<void> UiDriver::command(std::string_view line) {
  auto parsed = words(line);
  if (!parsed) return parsed.error();
  const auto& w = *parsed;
  // Blank lines and pure comments succeed without running a frame.
  if (w.empty()) return {};
  const std::string& c = w[0];
  // n counts the arguments without the command word itself.
  auto need = [&](std::size_t n, const char* usage) -> Result<void> {
    if (w.size() != n + 1) return fail(c + " takes " + usage);
    return {};
  };
  // Indexes the words directly, so each caller checks the number of words first.
  auto numbers = [&](std::size_t from, std::size_t count, std::vector<float>& out) -> Result<void> {
    for (std::size_t i = from; i < from + count; ++i) {
      auto v = num(w[i]);
      if (!v) return v.error();
      out.push_back(*v);
    }
    return {};
  };
  std::vector<float> n;
  if (c == "press") {
    if (auto r = need(1, "a widget name"); !r) return r;
    return press(w[1]);
  }
  if (c == "press-at") {
    if (auto r = need(2, "x y"); !r) return r;
    if (auto r = numbers(1, 2, n); !r) return r;
    pressAt({n[0], n[1]});
    return {};
  }
  if (c == "type") {
    if (auto r = need(1, "a text in quotes"); !r) return r;
    type(w[1]);
    return {};
  }
  if (c == "key") {
    if (auto r = need(1, "a key such as Tab or Ctrl+A"); !r) return r;
    return key(w[1]);
  }
  if (c == "drag") {
    // The seconds are optional: four words use 0.3, five give their own. The same holds for
    // drag-at below, with two more coordinates.
    if (w.size() != 4 && w.size() != 5) return fail("drag takes a widget name, dx, dy and seconds");
    if (auto r = numbers(2, w.size() - 2, n); !r) return r;
    return drag(w[1], {n[0], n[1]}, n.size() > 2 ? n[2] : 0.3);
  }
  if (c == "drag-at") {
    if (w.size() != 5 && w.size() != 6) return fail("drag-at takes x0 y0 x1 y1 and seconds");
    if (auto r = numbers(1, w.size() - 1, n); !r) return r;
    dragAt({n[0], n[1]}, {n[2], n[3]}, n.size() > 4 ? n[4] : 0.3);
    return {};
  }
  if (c == "scroll") {
    if (auto r = need(3, "a widget name and notches x y"); !r) return r;
    if (auto r = numbers(2, 2, n); !r) return r;
    return scroll(w[1], {n[0], n[1]});
  }
  if (c == "wait") {
    if (auto r = need(1, "seconds"); !r) return r;
    if (auto r = numbers(1, 1, n); !r) return r;
    // The bound also keeps the later conversion to an int frame count within reach for ordinary
    // frame times.
    if (n[0] < 0 || n[0] > 3600) return fail("wait takes 0 … 3600 seconds");
    wait(n[0]);
    return {};
  }
  if (c == "frames") {
    if (auto r = need(1, "a count"); !r) return r;
    if (auto r = numbers(1, 1, n); !r) return r;
    if (n[0] < 0 || n[0] > 100000) return fail("frames takes 0 … 100000");
    // A fraction is dropped: 2.9 runs 2 frames.
    frames(static_cast<int>(n[0]));
    return {};
  }
  if (c == "focus") {
    if (auto r = need(1, "a widget name"); !r) return r;
    return focus(w[1]);
  }
  if (c == "assert-text") {
    if (auto r = need(2, "a widget name and a text"); !r) return r;
    return assertText(w[1], w[2]);
  }
  if (c == "assert-visible" || c == "assert-hidden") {
    if (auto r = need(1, "a widget name"); !r) return r;
    return assertVisible(w[1], c == "assert-visible");
  }
  if (c == "assert-focus") {
    if (auto r = need(1, "a widget name"); !r) return r;
    return assertFocus(w[1]);
  }
  if (c == "assert-on" || c == "assert-off") {
    if (auto r = need(1, "a toggle's name"); !r) return r;
    return assertOn(w[1], c == "assert-on");
  }
  if (c == "await-text" || c == "await-on" || c == "await-focus") {
    // Also the index of the seconds, which come last: word 3 for await-text, word 2 for the
    // others.
    const std::size_t args = c == "await-text" ? 3 : 2;
    if (w.size() != args + 1)
      return fail(c + (c == "await-text" ? " takes a name, a text and seconds"
                                         : " takes a name and seconds"));
    if (auto r = numbers(args, 1, n); !r) return r;
    if (n[0] < 0 || n[0] > 3600) return fail(c + " waits 0 … 3600 seconds");
    const std::string name = w[1];
    const std::string text = args == 3 ? w[2] : std::string();
    // The lambdas capture by reference, which holds because await() calls them only before it
    // returns.
    if (c == "await-text") return await([&] { return assertText(name, text); }, n[0]);
    if (c == "await-on") return await([&] { return assertOn(name); }, n[0]);
    return await([&] { return assertFocus(name); }, n[0]);
  }
  if (c == "screenshot") {
    if (auto r = need(1, "a file name"); !r) return r;
    if (!screenshot) return fail("no screen to take a screenshot of");
    return screenshot(w[1]);
  }
  // Tried after the built-in commands, so an extension cannot replace one of them. Its line has
  // still been through words(), so an unclosed quote fails before it gets here.
  if (extension) {
    // Passes on the raw remainder, with its quotes and leading space. The min keeps substr from
    // throwing on a start past the end.
    const auto rest = line.substr(std::min(line.size(), line.find(c) + c.size()));
    auto r = extension(c, rest);
    if (!r) return r.error();
    // Any other answer falls through to the unknown-command error.
    if (*r == Handled::Yes) return {};
  }
  return fail("unknown command \"" + c + "\"");
}

// Runs the lines in order and stops at the first failure, leaving the canvas as the earlier lines
// made it.
Result<void> UiDriver::run(std::string_view script, std::string_view fileName) {
  int lineNo = 0;
  std::size_t at = 0;
  while (at <= script.size()) {
    // Without a further newline find gives npos, which min turns into the end of the script.
    const std::size_t end = std::min(script.find('\n', at), script.size());
    std::string_view line = script.substr(at, end - at);
    // Takes the carriage return off lines that end in "\r\n", so it does not become part of the
    // last word.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank and comment lines count too, so the number in an error matches the one in an editor.
    ++lineNo;
    if (auto r = command(line); !r)
      return fail(std::string(fileName) + ":" + std::to_string(lineNo) + ": " + r.message());
    if (end >= script.size()) break;
    at = end + 1;
  }
  return {};
}

Result<void> UiDriver::runFile(const std::filesystem::path& file) {
  auto text = readUiFile(file);
  if (!text) return text.error();
  // Errors carry the file's name without its folder, in the form name:line: reason.
  return run(*text, file.filename().string());
}

}  // namespace engine::ui
