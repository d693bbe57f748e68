// Text laid out in a box: shaped runs (HarfBuzz), broken into lines at word breaks (ICU, by the
// text's language), then at soft hyphens (U+00AD, shown as a hyphen where a line ends on one),
// then shrunk step by step to a floor (auto-size), and cut with an ellipsis where asked; aligned
// in the box. The result holds every glyph's position, the lines and the size, and is what
// drawText() appends to a draw list. Measuring is laying out and reading `size`.
//
// Lengths are layout units; the box's top left is the origin of every position.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/draw2d/draw_list.h"
#include "engine/text/fonts.h"

namespace engine::text {

struct TextStyle {
  std::string family = "Inter";
  int weight = 400;
  float size = 16;
  /// Line box height as a multiple of the size (CSS line-height).
  float lineHeight = 1.25f;
  /// Extra space after every character, in em (0.04 = 4 % of the size).
  float tracking = 0;
  /// Figures of equal width ("tnum"), so clocks and counters do not jitter.
  bool tabularFigures = false;
  draw2d::Color color = draw2d::Color::white();
};

enum class HAlign : std::uint8_t { Left, Center, Right };
enum class VAlign : std::uint8_t { Top, Middle, Bottom };

struct TextOptions {
  /// The box. A width of 0 or less means no limit (lines end only at line breaks); a height of
  /// 0 or less means no limit.
  float width = 0;
  float height = 0;
  bool wrap = true;
  /// Parse the rich-text tags (see rich_text.h).
  bool rich = false;
  HAlign align = HAlign::Left;
  VAlign valign = VAlign::Top;
  /// Auto-size: when the text does not fit at its size, the largest size down to this floor
  /// (units) at which it does. 0 or a floor at or above the size: no shrinking.
  float minSize = 0;
  /// When the text does not fit even so, the last line that fits ends in "…".
  bool ellipsis = false;
  /// At most this many lines (0: any number).
  int maxLines = 0;
  /// The text's language as a BCP 47 code ("de", "fr"), for the line-break rules.
  std::string language = "en";
};

struct LaidGlyph {
  FontId font;
  std::uint32_t glyph = 0;    ///< glyph index in the face
  float x = 0;                ///< pen position on the baseline
  float y = 0;                ///< the baseline
  float advance = 0;          ///< including tracking
  float size = 0;             ///< the size it is drawn at (after auto-size)
  std::uint32_t cluster = 0;  ///< byte offset of its character(s) in TextLayout::text
  std::uint16_t color = 0;    ///< index into TextLayout::colors
};

struct TextLine {
  std::uint32_t glyphFirst = 0;
  std::uint32_t glyphCount = 0;
  std::uint32_t textBegin = 0;  ///< byte range of the line in TextLayout::text
  std::uint32_t textEnd = 0;
  float x = 0;  ///< left edge after alignment
  float width = 0;
  float top = 0;
  float height = 0;
  float baseline = 0;
  bool hyphenated = false;  ///< ends at a soft hyphen, with a hyphen drawn
  bool ellipsised = false;
};

struct TextLayout {
  std::string text;  ///< the plain text laid out (markup removed)
  std::vector<LaidGlyph> glyphs;
  std::vector<TextLine> lines;
  std::vector<draw2d::Color> colors;
  /// Widest line and the height of all lines.
  draw2d::Vec2 size;
  /// The text's rect inside the box, after alignment.
  draw2d::Rect bounds;
  /// Final size over the requested size (below 1 when auto-size shrank it).
  float scale = 1;
  /// Within the box's width and height (after shrinking, hyphenation and ellipsis).
  bool fits = true;
  bool ellipsised = false;

  /// Where a caret before byte `offset` of `text` stands: x and the line's top, in box units.
  draw2d::Vec2 caretPosition(std::size_t offset) const;
  /// The byte offset of the caret position nearest to `p` (box units).
  std::size_t hitTest(draw2d::Vec2 p) const;
  /// The line holding byte `offset` (the last line for the end of the text).
  std::size_t lineOf(std::size_t offset) const;
};

/// Lays out `text` with `style` in the box of `options`. Unknown families fall back to the
/// first face of the library; an empty text gives one empty line (its height, no width).
TextLayout layoutText(Fonts& fonts, std::string_view text, const TextStyle& style,
                      const TextOptions& options);

/// The size `text` takes: its layout's size.
draw2d::Vec2 measureText(Fonts& fonts, std::string_view text, const TextStyle& style,
                         const TextOptions& options);

/// Appends the laid-out text with the box's top left at `origin`: glyphs rasterised into the
/// fonts' atlas at the list's pixel scale (baselines on whole pixels), one text command per
/// colour. `opacity` multiplies every colour.
void drawText(draw2d::DrawList& list, Fonts& fonts, const TextLayout& layout, draw2d::Vec2 origin,
              float opacity = 1);
/// The same with another colour for the text outside <color> tags than the style had (a hover
/// or a fade changes it without laying the text out again).
void drawText(draw2d::DrawList& list, Fonts& fonts, const TextLayout& layout, draw2d::Vec2 origin,
              draw2d::Color baseColor, float opacity = 1);

/// A text a widget keeps: lays out again only when the text, style or options change.
class TextBlock {
 public:
  void set(std::string_view text, const TextStyle& style, const TextOptions& options);
  const TextLayout& layout(Fonts& fonts);
  void draw(draw2d::DrawList& list, Fonts& fonts, draw2d::Vec2 origin, float opacity = 1);

 private:
  std::string text_;
  TextStyle style_;
  TextOptions options_;
  TextLayout layout_;
  bool dirty_ = true;
};

}  // namespace engine::text
