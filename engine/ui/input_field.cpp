// InputField: editing, content types, the clipboard, carets and the IME.
#include "engine/ui/input_field.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "engine/ui/canvas.h"

namespace engine::ui {

namespace {

// The caret is on for this long and then off for as long, as tick flips caretOn_ once per
// interval.
constexpr double kBlinkSeconds = 0.53;

// True for the bytes 10xxxxxx, which follow the first byte of a multi-byte code point; no caret
// may stand before one.
bool continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Decodes the code point at `i` (advancing it); a broken sequence reads as U+FFFD.
char32_t decode(std::string_view s, std::size_t& i) {
  // The caller must make sure that i is inside the string. At least one byte is consumed even from
  // broken input, so loops over decode end.
  const auto c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  // The mask leaves the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 following bytes. For
  // C3 A9 that is 3, and 3 << 6 | 0x29 gives U+00E9.
  char32_t cp = c & (0x3F >> extra);
  for (; extra > 0; --extra) {
    // The offending byte is not consumed: the next call reads it as the start of a new code point.
    if (i >= s.size() || !continuation(static_cast<unsigned char>(s[i]))) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

// The reverse of decode. U+2022 takes the three-byte branch and gives E2 80 A2, the bytes of
// kBullet.
void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decides where word jumps and word deletions stop. The underscore joins words, so "max_value" is
// one.
bool isWordChar(char32_t c) {
  return u_isalnum(static_cast<UChar32>(c)) || c == '_';
}

// Characters an e-mail address may hold (the local part's specials, '@' and the domain's).
bool emailChar(char32_t c) {
  // Must come first: std::isalnum takes only unsigned char values and EOF, and the cast to char
  // below would cut a larger code point.
  if (c >= 0x80) return false;
  if (std::isalnum(static_cast<int>(c))) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~.@").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

}  // namespace

// An offset past the end counts as the end. In "aé" (3 bytes) 3 goes to 2, a continuation byte,
// and on to 1.
std::size_t utf8Prev(std::string_view s, std::size_t at) {
  if (at == 0) return 0;
  at = std::min(at, s.size()) - 1;
  while (at > 0 && continuation(static_cast<unsigned char>(s[at]))) --at;
  return at;
}

std::size_t utf8Next(std::string_view s, std::size_t at) {
  if (at >= s.size()) return s.size();
  ++at;
  while (at < s.size() && continuation(static_cast<unsigned char>(s[at]))) ++at;
  return at;
}

// Counts the bytes that start a code point, so "aé" is 2. maxLength and the bullets are counted in
// this unit.
std::size_t utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if (!continuation(c)) ++n;
  return n;
}

InputField::InputField(std::string name) : Selectable(std::move(name)) {}

// Returns only what may go in and leaves text_ alone. The removeLen bytes at `at` count as gone
// already, so typing over a selection is judged by the result.
std::string InputField::filter(std::string_view s, std::size_t at, std::size_t removeLen) const {
  // The text as it will stand around the insertion.
  std::string before = text_.substr(0, std::min(at, text_.size()));
  const std::string after =
      at + removeLen < text_.size() ? text_.substr(at + removeLen) : std::string{};
  std::string out;
  std::size_t room = std::string::npos;
  if (maxLength > 0) {
    const std::size_t have = utf8Length(before) + utf8Length(after);
    // With maxLength 5 and "bc" selected in "abcd", "a" and "d" remain, so room is 3. A text
    // already over the limit gives 0 instead of wrapping around.
    room = have >= static_cast<std::size_t>(maxLength) ? 0 : maxLength - have;
  }
  // Looks at the kept text on both sides and at what was accepted so far, so one paste cannot
  // bring in two '@' or two '.'.
  auto has = [&](char ch) {
    return before.find(ch) != std::string::npos || out.find(ch) != std::string::npos ||
           after.find(ch) != std::string::npos;
  };
  std::size_t i = 0;
  std::size_t taken = 0;
  // Refused characters use up no room: "1a2b3" into an Integer field with room for 2 gives "12".
  while (i < s.size() && taken < room) {
    char32_t c = decode(s, i);
    // Here and in the cases below `continue` drops the character, while `break` leads on to encode
    // and the count.
    if (c < 0x20 || c == 0x7F || c == 0xFFFD || (c >= 0x80 && c < 0xA0)) continue;  // one line
    const bool atStart = before.empty() && out.empty();
    switch (contentType) {
      case ContentType::Integer:
        if (!(c >= '0' && c <= '9') && !(c == '-' && atStart && !has('-'))) continue;
        break;
      case ContentType::Decimal:
        // A decimal comma is taken as a point before the check, so "3,5" becomes "3.5".
        if (c == ',') c = '.';
        if (!(c >= '0' && c <= '9') && !(c == '-' && atStart && !has('-')) &&
            !(c == '.' && !has('.')))
          continue;
        break;
      case ContentType::Pin:
        if (!(c >= '0' && c <= '9')) continue;
        break;
      case ContentType::Email:
        if (!emailChar(c) || (c == '@' && has('@'))) continue;
        break;
      case ContentType::Name: {
        const bool letter = u_isalpha(static_cast<UChar32>(c));
        if (!letter && c != ' ' && c != '\'' && c != '-') continue;
        // At the very start prev reads as a space, so the first letter gets its capital too: "mary
        // ann" becomes "Mary Ann". Its last byte is enough, as it is only compared with a space.
        const char prev = !out.empty() ? out.back() : !before.empty() ? before.back() : ' ';
        if (c == ' ' && (prev == ' ' || atStart)) continue;  // no leading or double spaces
        // Each word starts with a capital.
        if (letter && prev == ' ') c = static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
        break;
      }
      case ContentType::Standard:
      case ContentType::Password:
        break;
    }
    encode(c, out);
    ++taken;
  }
  return out;
}

void InputField::setText(std::string_view s, bool notify) {
  const std::string old = text_;
  // Emptied before filter runs, so the old text neither uses up room nor blocks a '-', '.' or '@'
  // of the new one.
  text_.clear();
  caret_ = anchor_ = 0;
  text_ = filter(s, 0, 0);
  caret_ = anchor_ = text_.size();
  composition_.clear();
  if (notify && text_ != old) changed();
  keepCaretInView();
}

// Bullets take three bytes each whatever they stand for, so offsets into this string differ from
// offsets into text_; offsetAtPoint and keepCaretInView convert between them.
std::string InputField::displayText() const {
  if (contentType != ContentType::Password || revealed) return text_;
  std::string out;
  for (std::size_t i = 0; i < utf8Length(text_); ++i) out += kBullet;
  return out;
}

// The anchor may lie on either side of the caret, hence the min and max.
std::string InputField::selectedText() const {
  const auto lo = std::min(caret_, anchor_), hi = std::max(caret_, anchor_);
  return text_.substr(lo, hi - lo);
}

void InputField::select(std::size_t anchor, std::size_t caret) {
  anchor_ = std::min(anchor, text_.size());
  caret_ = std::min(caret, text_.size());
  // Never inside a code point.
  while (anchor_ > 0 && anchor_ < text_.size() &&
         continuation(static_cast<unsigned char>(text_[anchor_])))
    --anchor_;
  while (caret_ > 0 && caret_ < text_.size() &&
         continuation(static_cast<unsigned char>(text_[caret_])))
    --caret_;
  keepCaretInView();
}

// Does the edit for typing, cutting and deleting. It checks neither readOnly nor the content type:
// callers do that first. The caret is set before changed() so that listeners find it valid for the
// new text.
void InputField::replaceSelection(std::string_view s) {
  const auto lo = std::min(caret_, anchor_), hi = std::max(caret_, anchor_);
  const std::string old = text_;
  text_ = text_.substr(0, lo) + std::string(s) + text_.substr(hi);
  caret_ = anchor_ = lo + s.size();
  if (text_ != old) changed();
  keepCaretInView();
}

// Committed text ends the composition. An empty `s` gets past the check below and deletes the
// selection, while text that is refused entirely leaves the selection standing.
void InputField::insert(std::string_view s) {
  if (readOnly || !interactable) return;
  composition_.clear();
  const auto lo = std::min(caret_, anchor_), hi = std::max(caret_, anchor_);
  const std::string allowed = filter(s, lo, hi - lo);
  if (allowed.empty() && !s.empty()) return;  // nothing of it may be typed here
  replaceSelection(allowed);
}

void InputField::copy() {
  // A hidden password never leaves the field.
  if (!hasSelection() || (contentType == ContentType::Password && !revealed)) return;
  if (Canvas* c = canvas()) c->input().clipboard().setText(selectedText());
}

void InputField::cut() {
  // Repeats the test in copy(), or a hidden password would be deleted without reaching the
  // clipboard.
  if (readOnly || !hasSelection() || (contentType == ContentType::Password && !revealed)) return;
  copy();
  replaceSelection({});
}

void InputField::paste() {
  if (readOnly) return;
  // Goes through insert, so pasted text gets the same filter, length limit and interactable check
  // as typing.
  if (Canvas* c = canvas()) insert(c->input().clipboard().text());
}

// Without a selection it makes one, by moving the anchor to where the deletion ends, and lets
// replaceSelection remove it. At offset 0 the two coincide and nothing is emitted.
void InputField::deleteBackward(bool word) {
  if (readOnly) return;
  if (!hasSelection()) {
    std::size_t to = utf8Prev(text_, caret_);
    if (word) {
      std::size_t i = caret_;
      // First over separators, then over the word: with the caret at the end of "one two  " i goes
      // from 9 to 7 to 4, leaving "one ".
      while (i > 0) {
        // decode advances its argument, so it gets the copy q while p stays at the start of the
        // code point.
        std::size_t p = utf8Prev(text_, i), q = p;
        if (isWordChar(decode(text_, q))) break;
        i = p;
      }
      while (i > 0) {
        std::size_t p = utf8Prev(text_, i), q = p;
        if (!isWordChar(decode(text_, q))) break;
        i = p;
      }
      to = i;
    }
    anchor_ = to;
  }
  replaceSelection({});
}

void InputField::deleteForward(bool word) {
  if (readOnly) return;
  if (!hasSelection()) {
    std::size_t to = utf8Next(text_, caret_);
    if (word) {
      std::size_t i = caret_;
      // Separators before the caret's next word go with it, as in deleteBackward: from offset 3 of
      // "one two" this removes " two".
      while (i < text_.size()) {
        std::size_t q = i;
        if (isWordChar(decode(text_, q))) break;
        i = q;
      }
      while (i < text_.size()) {
        std::size_t q = i;
        if (!isWordChar(decode(text_, q))) break;
        i = q;
      }
      to = i;
    }
    anchor_ = to;
  }
  replaceSelection({});
}

// Clamps but does not align: `to` must be a code point boundary. The blink restarts so that the
// caret stays visible while it moves.
void InputField::moveCaret(std::size_t to, bool extend) {
  caret_ = std::min(to, text_.size());
  if (!extend) anchor_ = caret_;
  caretOn_ = true;
  blink_ = 0;
  keepCaretInView();
}

bool InputField::onKey(const KeyEvent& k) {
  const bool ext = k.shift();
  auto wordLeft = [&] {
    std::size_t i = caret_;
    while (i > 0) {
      std::size_t p = utf8Prev(text_, i), q = p;
      if (isWordChar(decode(text_, q))) break;
      i = p;
    }
    while (i > 0) {
      std::size_t p = utf8Prev(text_, i), q = p;
      if (!isWordChar(decode(text_, q))) break;
      i = p;
    }
    return i;
  };
  auto wordRight = [&] {
    std::size_t i = caret_;
    while (i < text_.size()) {
      std::size_t q = i;
      if (isWordChar(decode(text_, q))) break;
      i = q;
    }
    while (i < text_.size()) {
      std::size_t q = i;
      if (!isWordChar(decode(text_, q))) break;
      i = q;
    }
    return i;
  };
  switch (k.key) {
    case Key::Left:
      // An arrow without shift collapses a selection to its edge instead of stepping: with bytes 2
      // to 5 selected, Left goes to 2 and Right to 5.
      if (hasSelection() && !ext)
        moveCaret(std::min(caret_, anchor_), false);
      else
        moveCaret(k.command() ? wordLeft() : utf8Prev(text_, caret_), ext);
      return true;
    case Key::Right:
      if (hasSelection() && !ext)
        moveCaret(std::max(caret_, anchor_), false);
      else
        moveCaret(k.command() ? wordRight() : utf8Next(text_, caret_), ext);
      return true;
    case Key::Home:
      moveCaret(0, ext);
      return true;
    case Key::End:
      moveCaret(text_.size(), ext);
      return true;
    case Key::Backspace:
      deleteBackward(k.command());
      return true;
    case Key::Delete:
      deleteForward(k.command());
      return true;
    case Key::Enter:
      // Both signals pass text_ itself, so if a submit handler sets a new text, onEndEdit carries
      // that one.
      onSubmitText.emit(text_);
      onEndEdit.emit(text_);
      return true;
    case Key::Space:
      return true;  // typed as text input; never a press here
    case Key::A:
      // Without the command modifier the key is left unhandled; the letter itself arrives through
      // onTextInput.
      if (!k.command()) return false;
      selectAll();
      return true;
    case Key::C:
      if (!k.command()) return false;
      copy();
      return true;
    case Key::X:
      if (!k.command()) return false;
      cut();
      return true;
    case Key::V:
      if (!k.command()) return false;
      paste();
      return true;
    default:
      return false;
  }
}

// The unfinished text stays out of text_, so it is neither filtered nor announced until insert
// brings the committed version.
void InputField::onTextEditing(std::string_view s, int) {
  if (readOnly) return;
  composition_ = std::string(s);
  caretOn_ = true;
  blink_ = 0;
}

void InputField::onFocusChanged(bool on) {
  Selectable::onFocusChanged(on);
  caretOn_ = on;
  blink_ = 0;
  if (!on) {
    composition_.clear();
    anchor_ = caret_;
    onEndEdit.emit(text_);
  }
}

void InputField::changed() {
  caretOn_ = true;
  blink_ = 0;
  onValueChanged.emit(text_);
}

TextSpec InputField::displaySpec(std::string& shown) const {
  TextSpec s;
  shown = displayText();
  s.text = shown;
  s.style = &font;
  const Canvas* c = canvas();
  s.size = font.size * (c ? c->textScale : 1.0f);
  s.wrap = false;
  return s;
}

std::size_t InputField::offsetAtPoint(Vec2 p) const {
  const Canvas* c = canvas();
  const TextMeasurer& m = c && c->textMeasurer() ? *c->textMeasurer() : approximateTextMeasurer();
  const Rect r = c ? c->transformOf(*this).apply(rect()) : rect();
  // From canvas to text space: with the box at 100, left padding 16 and scroll 30, a press at 150
  // is at 150 - 116 + 30 = 64.
  const float x = p.x - (r.x + padding.left) + scrollX_;
  std::string shownText;
  const TextSpec spec = displaySpec(shownText);
  const std::size_t shownOffset = m.offsetAt(spec, x);
  if (contentType != ContentType::Password || revealed) return std::min(shownOffset, text_.size());
  // Bullets stand for code points: count them back into the text.
  const std::size_t chars = shownOffset / kBullet.size();
  std::size_t i = 0;
  for (std::size_t n = 0; n < chars && i < text_.size(); ++n) i = utf8Next(text_, i);
  return i;
}

void InputField::onPointerDown(const PointerEvent& e) {
  Selectable::onPointerDown(e);
  moveCaret(offsetAtPoint(e.position), (e.modifiers & kShift) != 0);
}

void InputField::onBeginDrag(const PointerEvent& e) {
  // The selection starts where the button went down, not where the pointer was when the drag
  // began.
  moveCaret(offsetAtPoint(e.pressPosition), false);
  moveCaret(offsetAtPoint(e.position), true);
}

void InputField::onDrag(const PointerEvent& e) {
  moveCaret(offsetAtPoint(e.position), true);
}

// Must run after each change of text, caret or width. With room 200 and the caret at 250 the
// scroll becomes 50; moving the caret back to 30 then makes it 30.
void InputField::keepCaretInView() {
  const Canvas* c = canvas();
  const TextMeasurer& m = c && c->textMeasurer() ? *c->textMeasurer() : approximateTextMeasurer();
  std::string shownText;
  const TextSpec spec = displaySpec(shownText);
  std::size_t shown = caret_;
  if (contentType == ContentType::Password && !revealed)
    shown = utf8Length(std::string_view(text_).substr(0, caret_)) * kBullet.size();
  const float x = m.caretX(spec, shown);
  const float room = std::max(0.0f, rect().w - padding.horizontal());
  if (x - scrollX_ > room) scrollX_ = x - room;
  if (x < scrollX_) scrollX_ = x;
  const float full = m.measure(spec).x;
  // Nothing scrolled out when the whole text fits.
  if (full <= room) scrollX_ = 0;
  // After a deletion no gap stays at the right: a text 260 wide in a room of 200 scrolls by 60 at
  // most.
  scrollX_ = std::max(0.0f, std::min(scrollX_, std::max(0.0f, full - room)));
}

void InputField::tick(const FrameTime& t) {
  Selectable::tick(t);
  // The caret's scroll depends on the box: fit it again when the box changed.
  if (rect().w != laidOutWidth_) {
    laidOutWidth_ = rect().w;
    keepCaretInView();
  }
  if (!hasFocus()) {
    caretOn_ = false;
    return;
  }
  blink_ += t.realDt;
  if (blink_ >= kBlinkSeconds) {
    // Keeps the remainder, so the rhythm doesn't drift: after 1.2 s it goes on from 0.14.
    blink_ = std::fmod(blink_, kBlinkSeconds);
    caretOn_ = !caretOn_;
  }
}

void InputField::applyStyle(const Theme& theme) {
  Selectable::applyStyle(theme);
  const Style* s = style.empty() ? nullptr : theme.style(style);
  // The style may name another text style, so this comes before the font lookup. The font is
  // looked up even when there is no style.
  if (s)
    if (auto f = theme.styleText(*s, "font")) textStyle = *f;
  if (const TextStyle* ts = theme.text(textStyle)) font = *ts;
  if (!s) return;
  styleColor(theme, *s, "textColor", textColor);
  styleColor(theme, *s, "placeholderColor", placeholderColor);
  styleColor(theme, *s, "selectionColor", selectionColor);
  styleColor(theme, *s, "caretColor", caretColor);
  if (auto p = theme.styleNumber(*s, "paddingX")) padding.left = padding.right = *p;
}

void InputField::applyTheme(const Theme& theme) {
  Selectable::applyTheme(theme);
  resolve(theme, textColor);
  resolve(theme, placeholderColor);
  resolve(theme, selectionColor);
  resolve(theme, caretColor);
}

}  // namespace engine::ui
