/*
 * Turns markup with bold, size, color and line-break tags into plain text and a list of styled
 * spans over its bytes. parseRichText() walks the markup once, keeps the open tags in a State, and
 * ends a span when the resulting style changes. Spans come out in order, without gaps or empty
 * entries. A tag it does not understand stays in the text as written.
 */
#include "engine/text/rich_text.h"

#include <charconv>
#include <optional>

namespace engine::text {

namespace {

// The open tags at one point of the markup. Each kind has its own depth or stack, so closing bold
// leaves an open color in force even when the tags cross. The innermost size and color win, and
// size 0 means none was set.
struct State {
  int bold = 0;
  std::vector<float> sizes;
  std::vector<draw2d::Color> colors;

  RichSpan span() const {
    RichSpan s;
    s.bold = bold > 0;
    s.size = sizes.empty() ? 0 : sizes.back();
    if (!colors.empty()) {
      s.hasColor = true;
      s.color = colors.back();
    }
    return s;
  }
};

std::optional<int> hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// Accepts # with 6 or 8 hex digits: #ff8000 gives 1, 0.502, 0 and, without its own pair, alpha 1.
// The length check also guarantees that the digits come in pairs.
std::optional<draw2d::Color> parseColor(std::string_view v) {
  if (v.size() != 7 && v.size() != 9) return std::nullopt;
  if (v[0] != '#') return std::nullopt;
  float c[4] = {0, 0, 0, 1};
  for (std::size_t i = 1, k = 0; i < v.size(); i += 2, ++k) {
    auto hi = hexDigit(v[i]);
    auto lo = hexDigit(v[i + 1]);
    if (!hi || !lo) return std::nullopt;
    c[k] = static_cast<float>(*hi * 16 + *lo) / 255.0f;
  }
  return draw2d::Color{c[0], c[1], c[2], c[3]};
}

std::optional<float> parseSize(std::string_view v, float enclosing) {
  bool percent = !v.empty() && v.back() == '%';
  if (percent) v.remove_suffix(1);
  float n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  // The number must fill the whole value, and !(n > 0) rejects NaN along with zero and negatives.
  // The upper limit applies before a percentage is taken: 150% inside size 20 gives 30.
  if (ec != std::errc() || end != v.data() + v.size() || !(n > 0) || n > 10000) return std::nullopt;
  return percent ? enclosing * n / 100.0f : n;
}

}  // namespace

RichText plainText(std::string_view text) {
  RichText out;
  out.plain.assign(text);
  // Empty text gets no span, the same as in parseRichText().
  if (!text.empty()) out.spans.push_back({0, static_cast<std::uint32_t>(text.size())});
  return out;
}

RichText parseRichText(std::string_view markup, float baseSize) {
  RichText out;
  out.plain.reserve(markup.size());
  State state;
  RichSpan current = state.span();
  std::uint32_t spanStart = 0;

  auto closeSpan = [&] {
    const auto end = static_cast<std::uint32_t>(out.plain.size());
    if (end > spanStart) {
      RichSpan s = current;
      s.begin = spanStart;
      s.end = end;
      if (!out.spans.empty()) {
        RichSpan& last = out.spans.back();
        RichSpan a = last, b = s;
        // With the ranges zeroed, the comparison sees only the style. Equal neighbours arise when
        // bold closes and reopens with no text between, and they are joined into one span.
        a.begin = a.end = b.begin = b.end = 0;
        if (a == b) {
          last.end = end;
          spanStart = end;
          return;
        }
      }
      out.spans.push_back(s);
    }
    spanStart = end;
  };
  auto restyle = [&] {
    RichSpan next = state.span();
    RichSpan a = next, b = current;
    if (a == b) return;
    // Must run before current changes, because the text gathered so far belongs to the old style.
    closeSpan();
    current = next;
  };

  std::size_t i = 0;
  while (i < markup.size()) {
    const char ch = markup[i];
    if (ch != '<') {
      out.plain += ch;
      ++i;
      continue;
    }
    const std::size_t close = markup.find('>', i + 1);
    // A '<' opening another tag before this one closes is text ("a < b <b>c</b>").
    const std::size_t nextOpen = markup.find('<', i + 1);
    if (close == std::string_view::npos ||
        (nextOpen != std::string_view::npos && nextOpen < close)) {
      out.plain += ch;
      ++i;
      continue;
    }
    const std::string_view tag = markup.substr(i + 1, close - i - 1);
    const std::string_view name = tag.substr(0, tag.find('='));
    const std::string_view value = tag.find('=') == std::string_view::npos
                                       ? std::string_view{}
                                       : tag.substr(tag.find('=') + 1);
    bool known = true;
    if (tag == "b") {
      ++state.bold;
    } else if (tag == "/b") {
      // A closing tag with nothing open is dropped from the text and changes nothing.
      if (state.bold > 0) --state.bold;
    } else if (tag == "br" || tag == "br/" || tag == "br /") {
      out.plain += '\n';
    } else if (name == "size" && !value.empty()) {
      // Percentages build on the enclosing size: 50% within 50% of a base of 40 gives 10.
      const float enclosing = state.sizes.empty() ? baseSize : state.sizes.back();
      if (auto size = parseSize(value, enclosing))
        state.sizes.push_back(*size);
      else
        known = false;
    } else if (tag == "/size") {
      if (!state.sizes.empty()) state.sizes.pop_back();
    } else if (name == "color" && !value.empty()) {
      if (auto color = parseColor(value))
        state.colors.push_back(*color);
      else
        known = false;
    } else if (tag == "/color") {
      if (!state.colors.empty()) state.colors.pop_back();
    } else {
      known = false;
    }
    if (!known) {
      // Only the bracket is copied; the rest of the tag follows as ordinary characters in the next
      // rounds.
      out.plain += ch;
      ++i;
      continue;
    }
    restyle();
    i = close + 1;
  }
  // The text after the last style change has no tag to end it, so its span is closed here.
  closeSpan();
  return out;
}

}  // namespace engine::text
