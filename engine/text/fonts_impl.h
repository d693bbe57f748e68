// Inside the text module: the FreeType and HarfBuzz objects behind Fonts, the shaping cache and
// the rasterised-glyph cache. Not for use outside engine/text.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>
#include <unicode/brkiter.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/text/fonts.h"

namespace engine::text {

/// A shaped glyph in font units; the cluster is a byte offset from the start of the shaped run.
struct ShapedGlyph {
  std::uint32_t glyph = 0;
  std::uint32_t cluster = 0;
  std::int32_t advance = 0;
  std::int32_t xOffset = 0;
  std::int32_t yOffset = 0;
};

/// A glyph's bitmap in the atlas and where it sits relative to the pen on the baseline (pixels).
struct RasterGlyph {
  draw2d::GlyphAtlas::Region region;
  int left = 0;
  int top = 0;
  bool empty = true;
};

struct Fonts::Impl {
  struct Face {
    FaceInfo info;
    std::string data;  // the file; FreeType and HarfBuzz read it in place
    FT_Face ft = nullptr;
    hb_font_t* hb = nullptr;
    int upem = 1000;
    int ascender = 0;
    int descender = 0;
    int capHeight = 0;
    int xHeight = 0;
    FT_F26Dot6 ftSize = 0;  // the size the FreeType face is set to now (26.6 pixels)
    int tabularDigit = -1;  // widest figure with "tnum", font units; -1 until asked
  };

  ~Impl();

  /// The run shaped; the reference holds until the next call.
  const std::vector<ShapedGlyph>& shape(FontId font, std::string_view run, bool tabular,
                                        std::string_view language);
  const RasterGlyph* raster(FontId font, std::uint32_t glyph, float pixelSize, int subpixel);
  /// The advance every figure gets in tabular text: the widest of the face's tabular figures.
  /// Some faces' "tnum" figures still differ in width, so the layout evens them out itself.
  int tabularDigitAdvance(FontId font);
  /// The glyph of a code point in the face, or 0 (.notdef).
  std::uint32_t glyphOf(FontId font, char32_t codepoint) const;
  /// A line-break iterator for the language, made once and kept.
  icu::BreakIterator* lineBreaker(const std::string& language);
  icu::BreakIterator* characterBreaker();

  FT_Library library = nullptr;
  std::vector<Face> faces;
  std::vector<FaceInfo> infos;
  std::map<std::string, char32_t, std::less<>> icons;
  draw2d::GlyphAtlas atlas{1024, 8};

  hb_buffer_t* buffer = nullptr;
  // Shaped runs by font, features and text; dropped whole when it grows past a bound.
  std::unordered_map<std::string, std::vector<ShapedGlyph>> shapeCache;
  std::vector<ShapedGlyph> longRun;  // the last run too long to keep
  // Rasterised glyphs by font, glyph, 26.6 pixel size and quarter-pixel offset; valid for one
  // atlas generation.
  std::unordered_map<std::uint64_t, RasterGlyph> rasterCache;
  std::uint64_t rasterGeneration = 0;
  std::map<std::string, std::unique_ptr<icu::BreakIterator>> lineBreakers;
  std::unique_ptr<icu::BreakIterator> charBreaker;
  std::vector<std::uint8_t> scratch;
};

}  // namespace engine::text
