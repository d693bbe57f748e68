// The rich-text subset panels use: <b>…</b>, <size=N>…</size> (units, or N% of the enclosing
// size), <color=#RRGGBB>…</color> (or #RRGGBBAA), <br> and "\n" for line breaks. Tags nest; an
// unknown or malformed tag is ordinary text, and so is everything when markup is off.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/draw2d/draw_list.h"

namespace engine::text {

/// A stretch of the plain text with one style, relative to the base style it was parsed with.
struct RichSpan {
  std::uint32_t begin = 0;  ///< byte offsets into RichText::plain
  std::uint32_t end = 0;
  bool bold = false;
  float size = 0;  ///< units; 0 keeps the base size
  bool hasColor = false;
  draw2d::Color color;
  bool operator==(const RichSpan&) const = default;
};

struct RichText {
  std::string plain;            ///< the text without tags, "<br>" turned into "\n"
  std::vector<RichSpan> spans;  ///< cover `plain` in order without gaps (none when empty)
};

/// `baseSize` resolves percentage sizes.
RichText parseRichText(std::string_view markup, float baseSize);
/// The whole text as one span.
RichText plainText(std::string_view text);

}  // namespace engine::text
