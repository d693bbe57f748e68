// Text, Icon and TextEffect: measuring, styles, the effect's timeline.
#include "engine/ui/text.h"

#include <algorithm>

#include "engine/ui/canvas.h"

namespace engine::ui {

namespace {

// Matches whole lower-case words only; anything else gives `fallback`. Text::applyStyle passes the
// current alignment there, so an unknown word leaves the widget as it was.
HAlign parseAlign(std::string_view s, HAlign fallback) {
  if (s == "left") return HAlign::Left;
  if (s == "center") return HAlign::Center;
  if (s == "right") return HAlign::Right;
  return fallback;
}

// Without a font engine (tests of layout alone) text is measured as if every character took
// half its size: wrong in detail, right in proportion.
class ApproxMeasurer final : public TextMeasurer {
 public:
  Vec2 measure(const TextSpec& s) const override {
    const float charW = s.size * 0.5f;
    const float lineH = s.size * (s.style ? s.style->lineHeight : 1.3f);
    const float full = static_cast<float>(utf8Chars(s.text)) * charW;
    if (s.width <= 0 || !s.wrap || full <= s.width)
      return {std::min(full, s.width > 0 ? s.width : full), lineH};
    // At least one character goes on a line, which also keeps the division below from dividing by
    // zero in a box narrower than a character.
    const int perLine = std::max(1, static_cast<int>(s.width / charW));
    // Rounds up. With size 16 (8 a character) and width 100, a line holds 12 characters, so 30
    // characters take (30 + 11) / 12 = 3 lines.
    const int lines = (static_cast<int>(utf8Chars(s.text)) + perLine - 1) / perLine;
    return {s.width, lineH * static_cast<float>(lines)};
  }
  // `offset` counts bytes, not characters, and must not exceed the text's size: substr throws
  // beyond it.
  float caretX(const TextSpec& s, std::size_t offset) const override {
    return static_cast<float>(utf8Chars(s.text.substr(0, offset))) * s.size * 0.5f;
  }
  std::size_t offsetAt(const TextSpec& s, float x) const override {
    const float charW = s.size * 0.5f;
    std::size_t i = 0;
    float at = 0;
    // A character is passed once x lies beyond its middle. At size 16, x = 11 gives the offset
    // after the first character (4 < 11, but not 12 < 11), x = 13 the one after the second. The
    // inner loop skips UTF-8 continuation bytes so that the result never splits a character.
    while (i < s.text.size() && at + charW / 2 < x) {
      ++i;
      while (i < s.text.size() && (static_cast<unsigned char>(s.text[i]) & 0xC0) == 0x80) ++i;
      at += charW;
    }
    return i;
  }

 private:
  static std::size_t utf8Chars(std::string_view t) {
    std::size_t n = 0;
    for (unsigned char c : t)
      if ((c & 0xC0) != 0x80) ++n;
    return n;
  }
};

const ApproxMeasurer kApprox;

const TextMeasurer& measurerOf(const LayoutContext& ctx) {
  return ctx.text ? *ctx.text : kApprox;
}

}  // namespace

const TextMeasurer& approximateTextMeasurer() {
  return kApprox;
}

// The spec refers to this widget's text, font and language instead of copying them, so use it
// before the widget changes or goes away. The size and its auto-size floor are scaled alike.
TextSpec Text::layoutRequest(float textScale, float width, float height) const {
  TextSpec s;
  s.text = text;
  s.style = &font;
  s.size = font.size * textScale;
  s.width = width;
  s.height = height;
  s.wrap = wrap;
  s.rich = rich;
  s.minSize = minSize * textScale;
  s.ellipsis = ellipsis;
  s.maxLines = maxLines;
  s.align = align;
  s.valign = valign;
  s.language = language;
  return s;
}

SizeInfo Text::measure(Axis axis, float crossSize, const LayoutContext& ctx) const {
  const TextMeasurer& m = measurerOf(ctx);
  if (axis == Axis::Horizontal) {
    const float w = m.measure(layoutRequest(ctx.textScale, 0, 0)).x;
    // A wrapping text can give way down to nothing; a single line needs its width.
    return {wrap ? 0.0f : w, w, 0};
  }
  // For the vertical axis `crossSize` is the width, which has to be known first for wrapping to
  // count; without one the text is measured with no width limit.
  const float h = m.measure(layoutRequest(ctx.textScale, crossSize > 0 ? crossSize : 0, 0)).y;
  return {h, h, 0};
}

void Text::applyStyle(const Theme& theme) {
  // The order matters: the widget's own text style comes first, then the named style may replace
  // the whole font, and only then its single members apply. An unknown name leaves the font
  // untouched.
  if (const TextStyle* ts = theme.text(textStyle)) font = *ts;
  if (style.empty()) return;
  const Style* s = theme.style(style);
  if (!s) return;
  if (auto f = theme.styleText(*s, "font"))
    if (const TextStyle* ts = theme.text(*f)) {
      textStyle = *f;
      font = *ts;
    }
  // Has to follow the font, since copying a text style overwrites the size.
  if (auto size = theme.styleNumber(*s, "fontSize")) font.size = *size;
  if (auto a = theme.styleText(*s, "align")) align = parseAlign(*a, align);
  if (auto ms = theme.styleNumber(*s, "minSize")) minSize = *ms;
  styleColor(theme, *s, "color", color);
}

void Text::applyTheme(const Theme& theme) {
  resolve(theme, color);
}

SizeInfo Icon::measure(Axis, float, const LayoutContext& ctx) const {
  const float s = size * ctx.textScale;
  return {s, s, 0};
}

void Icon::applyStyle(const Theme& theme) {
  if (style.empty()) return;
  const Style* s = theme.style(style);
  if (!s) return;
  if (auto v = theme.styleNumber(*s, "iconSize")) size = *v;
  styleColor(theme, *s, "color", color);
}

void Icon::applyTheme(const Theme& theme) {
  resolve(theme, color);
}

namespace {
constexpr double kPopSeconds = 0.35;
constexpr double kFadeOutSeconds = 0.3;
}  // namespace

void TextEffect::refresh() {
  ++refreshCount;
  // The remainder wraps `current` round the list: with 3 items, 4 shows item 1. The empty check
  // keeps it from dividing by zero.
  if (!items.empty()) text = items[static_cast<std::size_t>(current) % items.size()];
}

// Restarts from any phase, even in the middle of a fade; alpha 0 keeps the text unseen until tick
// moves the pop on.
void TextEffect::play() {
  ++playCount;
  if (!items.empty()) text = items[static_cast<std::size_t>(current) % items.size()];
  phase_ = Phase::In;
  phaseTime_ = 0;
  alpha = 0;
}

void TextEffect::tick(const FrameTime& t) {
  if (phase_ == Phase::Hidden || phase_ == Phase::Static) return;
  const Canvas* c = canvas();
  const bool reduced = c && c->reducedMotion;
  phaseTime_ += t.realDt;
  switch (phase_) {
    case Phase::In: {
      const double len = reduced ? 0.15 : kPopSeconds;
      const float p = static_cast<float>(std::min(1.0, phaseTime_ / len));
      // Opacity is full halfway through the pop (0.175 s of 0.35) while the scale still grows from
      // 0.85. With reduced motion the scale stays 1 and only the opacity moves.
      alpha = std::min(1.0f, p * 2);
      const float s = reduced ? 1.0f : 0.85f + 0.15f * Easing::pop().apply(p);
      scale = {s, s};
      if (p >= 1) {
        scale = {1, 1};
        alpha = 1;
        phase_ = Phase::Hold;
        // The clock restarts with each phase, so `showFor` counts from the end of the pop.
        phaseTime_ = 0;
      }
      break;
    }
    case Phase::Hold:
      if (showFor > 0 && phaseTime_ >= showFor) {
        phase_ = Phase::Out;
        phaseTime_ = 0;
      }
      break;
    case Phase::Out: {
      const float p = static_cast<float>(std::min(1.0, phaseTime_ / kFadeOutSeconds));
      alpha = 1 - p;
      if (p >= 1) phase_ = Phase::Hidden;
      break;
    }
    case Phase::Hidden:
    case Phase::Static:
      break;
  }
}

}  // namespace engine::ui
