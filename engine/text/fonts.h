// The fonts of a run: every OpenType/TrueType file of a folder, opened with FreeType and shaped
// with HarfBuzz, found by family name and weight ("Inter" 400, "Inter Display" 900, "Material
// Icons" 400). It owns the glyph atlas the text is rasterised into and the icon names of an icon
// font ("pause" → U+E034, from the "<font file>.codepoints" file beside it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/draw2d/glyph_atlas.h"

namespace engine {
class Resources;
}

namespace engine::text {

/// A face of the library; index into Fonts::faces().
struct FontId {
  std::uint16_t value = 0xFFFF;
  bool valid() const { return value != 0xFFFF; }
  bool operator==(const FontId&) const = default;
};

struct FaceInfo {
  std::string family;  ///< "Inter", "Inter Display", "Material Icons"
  int weight = 400;    ///< 100..900
  bool italic = false;
  std::filesystem::path file;
};

/// Vertical metrics of a face at a size, in units (positive ascender above the baseline,
/// positive descender below it).
struct FontMetrics {
  float ascender = 0;
  float descender = 0;
  float capHeight = 0;
  float xHeight = 0;
};

class Fonts {
 public:
  /// Opens every .otf and .ttf file in `dir`. Fails when the folder holds none that opens.
  static Result<std::unique_ptr<Fonts>> load(const std::filesystem::path& dir);
  /// Where the app's fonts are: "fonts" in the resources folder when it has any, else the
  /// build's generated fonts ($KAVRO_FONTS overrides both).
  static std::filesystem::path defaultDir(const Resources& resources);

  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;

  const std::vector<FaceInfo>& faces() const;
  bool hasFamily(std::string_view family) const;
  /// The upright face of `family` closest to `weight` (on a tie the heavier from 400 on, the
  /// lighter below); invalid when the family is unknown.
  FontId find(std::string_view family, int weight) const;
  FontMetrics metrics(FontId font, float size) const;
  /// Whether the face maps the code point to a glyph.
  bool hasGlyph(FontId font, char32_t codepoint) const;

  /// The code point of an icon by name, from the icon fonts' codepoints files.
  std::optional<char32_t> iconCodepoint(std::string_view name) const;
  /// The icon as UTF-8 text to lay out in its family, or nothing for an unknown name.
  std::optional<std::string> icon(std::string_view name) const;

  draw2d::GlyphAtlas& atlas();
  const draw2d::GlyphAtlas& atlas() const;
  /// Between frames: when the atlas grew past its budget it starts over (what the frame draws
  /// is rasterised again on demand).
  void beginFrame();

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  explicit Fonts(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine::text
