/*
 * Opens font files, shapes runs of text and rasterises glyphs on demand, caching both results.
 * load() gives a face one FreeType and one HarfBuzz object over the same bytes, and a FontId is
 * the index into the lists filled there. shape() works in font units, so one cached run serves
 * different sizes, while raster() puts a glyph into the atlas at one pixel size and offset. The
 * HarfBuzz buffer, the FreeType faces and the caches are shared by the calls without a lock, so
 * calls must not overlap. After beginFrame() resets the atlas, raster() sees the new generation
 * and drops its old regions.
 */
#include "engine/text/fonts.h"

// FreeType's headers are named through macros that its first header defines.
#include "engine/text/fonts_impl.h"

#include FT_TRUETYPE_TABLES_H
#include FT_OUTLINE_H
#include <hb-ot.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"

namespace engine::text {

namespace fs = std::filesystem;

namespace {

// A font file larger than this is not one of ours.
constexpr std::uintmax_t kMaxFontBytes = 32u << 20;
constexpr std::size_t kShapeCacheLimit = 4096;
constexpr std::size_t kMaxCachedRun = 2048;
constexpr std::size_t kMaxIconsBytes = 1u << 20;

// Asks twice: the first call only learns the length, the second fills the string. The buffer has
// one extra byte because HarfBuzz ends the text with a zero, and the final resize cuts it off
// again. A missing name gives an empty string, which load() takes as the sign to try the next
// source.
std::string nameOf(hb_face_t* face, hb_ot_name_id_t id) {
  unsigned int len = 0;
  len = hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, &len, nullptr);
  if (len == 0) return {};
  std::string s(len + 1, '\0');
  unsigned int size = len + 1;
  hb_ot_name_get_utf8(face, id, HB_LANGUAGE_INVALID, &size, s.data());
  s.resize(size);
  return s;
}

// "pause e034" per line, the usual codepoints format.
void readCodepoints(const fs::path& file, std::map<std::string, char32_t, std::less<>>& icons) {
  std::error_code ec;
  // The icon file is optional, so a missing one is no error. file_size returns the largest
  // possible value when it fails, so that case leaves here too.
  if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxIconsBytes) return;
  std::ifstream in(file);
  std::string name, hex;
  while (in >> name >> hex) {
    char* end = nullptr;
    const unsigned long cp = std::strtoul(hex.c_str(), &end, 16);
    // The whole token must be hexadecimal: "e034" gives U+E034, while "e03x" stops at the x and is
    // skipped. emplace keeps the first entry of a name, so with the sorted files of load() the
    // earlier font wins a duplicate.
    if (end && *end == '\0' && cp > 0 && cp <= 0x10FFFF)
      icons.emplace(name, static_cast<char32_t>(cp));
  }
}

bool hasCombiningMark(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    UChar32 cp = 0;
    U8_NEXT(s.data(), i, s.size(), cp);
    // Combining marks start at U+0300, so Latin text skips the property lookup. U8_NEXT yields a
    // negative value for malformed bytes, which is skipped here as well. A precomposed é (U+00E9)
    // does not count, but e followed by U+0301 does.
    if (cp < 0x300) continue;
    const auto type = u_charType(cp);
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK)
      return true;
  }
  return false;
}

}  // namespace

// The order matters: fonts and faces go before the library, because FT_Done_FreeType also frees
// the faces still open and a later FT_Done_Face would touch freed memory. The null checks cover an
// Impl that load() abandoned halfway.
Fonts::Impl::~Impl() {
  if (buffer) hb_buffer_destroy(buffer);
  for (Face& f : faces) {
    if (f.hb) hb_font_destroy(f.hb);
    if (f.ft) FT_Done_Face(f.ft);
  }
  if (library) FT_Done_FreeType(library);
}

// The font must be a valid index, as it is used unchecked below. The result refers to a cache
// entry or to longRun, and a later call may clear or overwrite either, so copy what has to last.
const std::vector<ShapedGlyph>& Fonts::Impl::shape(FontId font, std::string_view run, bool tabular,
                                                   std::string_view language) {
  std::string key;
  key.reserve(run.size() + language.size() + 8);
  key.append(reinterpret_cast<const char*>(&font.value), sizeof font.value);
  key += tabular ? 't' : '-';
  key.append(language);
  // The zero byte separates language from text. Without it, language "e" with run "nx" and
  // language "en" with run "x" would share a key.
  key += '\0';
  key.append(run);
  if (auto it = shapeCache.find(key); it != shapeCache.end()) return it->second;
  // Clearing happens before the insertion, so the entry returned below is not the one thrown away.
  if (shapeCache.size() >= kShapeCacheLimit) shapeCache.clear();

  std::vector<ShapedGlyph> out;
  const Face& face = faces[font.value];
  hb_buffer_reset(buffer);
  hb_buffer_add_utf8(buffer, run.data(), static_cast<int>(run.size()), 0,
                     static_cast<int>(run.size()));
  hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
  hb_buffer_set_language(
      buffer, hb_language_from_string(language.data(), static_cast<int>(language.size())));
  // Fills in only what is still unset, here the script; the direction set above stays left to
  // right.
  hb_buffer_guess_segment_properties(buffer);
  hb_feature_t features[2];
  unsigned int featureCount = 0;
  if (tabular)
    features[featureCount++] = {HB_TAG('t', 'n', 'u', 'm'), 1, HB_FEATURE_GLOBAL_START,
                                HB_FEATURE_GLOBAL_END};
  // Glyph composition only acts on combining marks; without any it changes nothing, and in
  // the app's face it is the costliest lookup of all (half the shaping time).
  if (!hasCombiningMark(run))
    features[featureCount++] = {HB_TAG('c', 'c', 'm', 'p'), 0, HB_FEATURE_GLOBAL_START,
                                HB_FEATURE_GLOBAL_END};
  hb_shape(face.hb, buffer, features, featureCount);
  unsigned int count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
  out.reserve(count);
  for (unsigned int i = 0; i < count; ++i)
    out.push_back(
        {info[i].codepoint, info[i].cluster, pos[i].x_advance, pos[i].x_offset, pos[i].y_offset});
  // Long texts are shaped every time rather than kept: the cache holds labels and lines.
  if (run.size() > kMaxCachedRun) {
    // Kept in a member because the caller gets a reference; the next long run replaces it.
    longRun = std::move(out);
    return longRun;
  }
  return shapeCache.emplace(std::move(key), std::move(out)).first->second;
}

const RasterGlyph* Fonts::Impl::raster(FontId font, std::uint32_t glyph, float pixelSize,
                                       int subpixel) {
  // Cached regions point into the atlas as it was in one generation. Once that number changes they
  // no longer describe their glyphs, so the cache must go before the lookup.
  if (rasterGeneration != atlas.generation()) {
    rasterCache.clear();
    rasterGeneration = atlas.generation();
  }
  const auto size64 = static_cast<FT_F26Dot6>(std::lround(pixelSize * 64));
  // A glyph larger than a page could never be stored; rasterising it would only cost memory.
  if (size64 <= 0 || glyph > 0xFFFF || pixelSize > static_cast<float>(atlas.pageSize()))
    return nullptr;
  // Packs 16 bits of font, 16 of glyph, 30 of size and 2 of offset into 64 bits without overlap.
  // The glyph check above keeps the glyph inside its field. Size is in 1/64 pixel, so 12 px is
  // 768, and sizes that round to the same value share an entry.
  const std::uint64_t key = (static_cast<std::uint64_t>(font.value) << 48) |
                            (static_cast<std::uint64_t>(glyph) << 32) |
                            (static_cast<std::uint64_t>(size64 & 0x3FFFFFFF) << 2) |
                            static_cast<std::uint64_t>(subpixel & 3);
  if (auto it = rasterCache.find(key); it != rasterCache.end()) return &it->second;

  Face& face = faces[font.value];
  RasterGlyph out;
  // The FreeType face remembers its size between calls, so it is set only on a change. At 72 dpi a
  // point equals a pixel, which makes size64 a pixel size.
  if (face.ftSize != size64) {
    if (FT_Set_Char_Size(face.ft, 0, size64, 72, 72) != 0) return nullptr;
    face.ftSize = size64;
  }
  // Light hinting snaps stems vertically only, so the unhinted advances of the shaper still
  // hold; quarter-pixel offsets keep the spacing even at small sizes.
  if (FT_Load_Glyph(face.ft, glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) == 0) {
    FT_GlyphSlot slot = face.ft->glyph;
    // Outline coordinates are in 1/64 pixel, so a quarter pixel is 16 units: subpixel 3 moves the
    // outline 48/64, or 0.75 px, to the right. This has to come before rendering.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && subpixel != 0)
      FT_Outline_Translate(&slot->outline, subpixel * 16, 0);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_LIGHT) == 0 && slot->bitmap.width > 0 &&
        slot->bitmap.rows > 0 && slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
      const int w = static_cast<int>(slot->bitmap.width);
      const int h = static_cast<int>(slot->bitmap.rows);
      if (auto region = atlas.allocate(w, h)) {
        atlas.write(*region, slot->bitmap.buffer, slot->bitmap.pitch);
        out.region = *region;
        out.left = slot->bitmap_left;
        out.top = slot->bitmap_top;
        out.empty = false;
      }
    }
  }
  // A glyph without a bitmap, such as a space, is stored too, with empty still true, so it is not
  // loaded again in this generation. Null is returned only for arguments out of range or a size
  // FreeType refuses.
  return &rasterCache.emplace(key, out).first->second;
}

// Measured once per face in font units, so callers scale it by size over upem. If the figures
// measure 600 and 612, the answer is 612.
int Fonts::Impl::tabularDigitAdvance(FontId font) {
  Face& face = faces[font.value];
  if (face.tabularDigit < 0) {
    int widest = 0;
    for (const ShapedGlyph& g : shape(font, "0123456789", true, "en"))
      widest = std::max(widest, g.advance);
    face.tabularDigit = widest;
  }
  return face.tabularDigit;
}

// Unlike shape() and raster(), this accepts an invalid or out-of-range font and answers 0, which
// hasGlyph() reads as no glyph.
std::uint32_t Fonts::Impl::glyphOf(FontId font, char32_t codepoint) const {
  if (!font.valid() || font.value >= faces.size()) return 0;
  hb_codepoint_t g = 0;
  return hb_font_get_nominal_glyph(faces[font.value].hb, codepoint, &g) ? g : 0;
}

icu::BreakIterator* Fonts::Impl::lineBreaker(const std::string& language) {
  auto it = lineBreakers.find(language);
  if (it != lineBreakers.end()) return it->second.get();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> bi(
      icu::BreakIterator::createLineInstance(icu::Locale(language.c_str()), status));
  // A failure is stored as null, so ICU is not asked again for that language and callers must
  // handle null. The iterator is shared and holds its text and position, so the next user of the
  // language replaces them.
  if (U_FAILURE(status)) bi.reset();
  return lineBreakers.emplace(language, std::move(bi)).first->second.get();
}

// Also null on failure, but nothing is remembered then, so the next call tries again.
icu::BreakIterator* Fonts::Impl::characterBreaker() {
  if (!charBreaker) {
    UErrorCode status = U_ZERO_ERROR;
    charBreaker.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) charBreaker.reset();
  }
  return charBreaker.get();
}

// ---------------------------------------------------------------------------------------------

Fonts::Fonts(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Fonts::~Fonts() = default;

// A file that cannot be used is skipped with a warning; the load fails only if FreeType does not
// start, the folder is missing or no face is left. An early return is covered by ~Impl().
Result<std::unique_ptr<Fonts>> Fonts::load(const fs::path& dir) {
  auto impl = std::make_unique<Impl>();
  if (FT_Init_FreeType(&impl->library) != 0) return fail("fonts: FreeType did not start");
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return fail("fonts: no folder " + dir.string());
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const auto ext = entry.path().extension();
    if ((ext == ".otf" || ext == ".ttf") && entry.is_regular_file(ec))
      files.push_back(entry.path());
  }
  // Directory order differs between machines; the face order (and the fallback face) must not.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    if (fs::file_size(file, ec) > kMaxFontBytes) {
      log::warn("fonts: {} is too large, skipped", file.string());
      continue;
    }
    auto bytes = files::read(file);
    if (!bytes) {
      log::warn("fonts: {}", bytes.message());
      continue;
    }
    Impl::Face face;
    face.data = std::move(bytes.value());
    if (FT_New_Memory_Face(impl->library, reinterpret_cast<const FT_Byte*>(face.data.data()),
                           static_cast<FT_Long>(face.data.size()), 0, &face.ft) != 0) {
      log::warn("fonts: {} is not a font FreeType reads", file.string());
      continue;
    }
    hb_blob_t* blob = hb_blob_create(face.data.data(), static_cast<unsigned int>(face.data.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* hbFace = hb_face_create(blob, 0);
    // Each HarfBuzz object holds its own reference to the one below it, so the local references to
    // blob and face can be dropped once the font exists.
    hb_blob_destroy(blob);
    face.hb = hb_font_create(hbFace);
    // At least 1, because metrics() divides by it.
    face.upem = static_cast<int>(std::max(1u, hb_face_get_upem(hbFace)));
    // With the scale equal to the units per em, shaping returns plain font units, which lets the
    // shape cache leave the size out of its key.
    hb_font_set_scale(face.hb, face.upem, face.upem);
    // The typographic family is tried first because the older family name often includes the
    // weight, which would split one family into several and defeat find().
    face.info.family = nameOf(hbFace, HB_OT_NAME_ID_TYPOGRAPHIC_FAMILY);
    if (face.info.family.empty()) face.info.family = nameOf(hbFace, HB_OT_NAME_ID_FONT_FAMILY);
    if (face.info.family.empty() && face.ft->family_name) face.info.family = face.ft->family_name;
    hb_face_destroy(hbFace);
    face.info.file = file;
    face.info.italic = (face.ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face.ft, FT_SFNT_OS2))) {
      face.info.weight = std::clamp<int>(os2->usWeightClass, 100, 1000);
      face.ascender = os2->sTypoAscender;
      // Font files store the descender as a negative number below the baseline; the sign is turned
      // so that -500 becomes 500, as FontMetrics promises.
      face.descender = -os2->sTypoDescender;
      // The cap height and x-height fields exist only from version 2 of the table on.
      if (os2->version >= 2) {
        face.capHeight = os2->sCapHeight;
        face.xHeight = os2->sxHeight;
      }
    }
    if (face.ascender <= 0) {
      face.ascender = face.ft->ascender;
      face.descender = -face.ft->descender;
    }
    // Estimates for faces that give no value: an ascender of 1000 yields a cap height of 700 and
    // an x-height of 500.
    if (face.capHeight <= 0) face.capHeight = face.ascender * 7 / 10;
    if (face.xHeight <= 0) face.xHeight = face.ascender / 2;
    readCodepoints(fs::path(file).replace_extension(".codepoints"), impl->icons);
    // infos and faces must grow together, since one FontId indexes both.
    impl->infos.push_back(face.info);
    impl->faces.push_back(std::move(face));
    // 0xFFFF marks an invalid FontId, so the last usable index is 0xFFFE.
    if (impl->faces.size() >= 0xFFFF) break;
  }
  if (impl->faces.empty()) return fail("fonts: no font in " + dir.string());
  impl->buffer = hb_buffer_create();
  return std::unique_ptr<Fonts>(new Fonts(std::move(impl)));
}

fs::path Fonts::defaultDir(const Resources& resources) {
  // An override that is set and not empty wins without a check that the folder exists; load()
  // reports a missing one.
  if (const char* env = std::getenv("KAVRO_FONTS"); env && *env) return env;
  std::error_code ec;
  fs::path inResources = resources.root() / "fonts";
  if (fs::is_directory(inResources, ec)) return inResources;
#ifdef KAVRO_GENERATED_DIR
  return fs::path(KAVRO_GENERATED_DIR) / "fonts";
#else
  return inResources;
#endif
}

const std::vector<FaceInfo>& Fonts::faces() const {
  return impl_->infos;
}

bool Fonts::hasFamily(std::string_view family) const {
  return std::any_of(impl_->infos.begin(), impl_->infos.end(),
                     [&](const FaceInfo& f) { return f.family == family; });
}

FontId Fonts::find(std::string_view family, int weight) const {
  int best = -1;
  int bestScore = 0;
  for (std::size_t i = 0; i < impl_->infos.size(); ++i) {
    const FaceInfo& f = impl_->infos[i];
    if (f.family != family) continue;
    // Distance to the wanted weight; italics only when nothing upright exists. On a tie the
    // side CSS prefers wins: lighter below 400, heavier from there on.
    int score = std::abs(f.weight - weight) * 4 + (f.italic ? 100000 : 0);
    // The factor 4 keeps this point below one step of weight, so it only breaks ties. For 400 with
    // faces 300 and 500 the scores are 401 and 400, so 500 wins; for 300 with 200 and 400 they are
    // 400 and 401, so 200 wins. Equal scores keep the earlier face.
    if (f.weight != weight && ((weight >= 400) != (f.weight > weight))) score += 1;
    if (best < 0 || score < bestScore) {
      best = static_cast<int>(i);
      bestScore = score;
    }
  }
  return best < 0 ? FontId{} : FontId{static_cast<std::uint16_t>(best)};
}

FontMetrics Fonts::metrics(FontId font, float size) const {
  if (!font.valid() || font.value >= impl_->faces.size()) return {};
  const Impl::Face& f = impl_->faces[font.value];
  // Scales font units to the size: with 2048 units per em and size 16, an ascender of 1984 becomes
  // 15.5.
  const float k = size / static_cast<float>(f.upem);
  return {f.ascender * k, f.descender * k, f.capHeight * k, f.xHeight * k};
}

bool Fonts::hasGlyph(FontId font, char32_t codepoint) const {
  return impl_->glyphOf(font, codepoint) != 0;
}

std::optional<char32_t> Fonts::iconCodepoint(std::string_view name) const {
  auto it = impl_->icons.find(name);
  if (it == impl_->icons.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Fonts::icon(std::string_view name) const {
  auto cp = iconCodepoint(name);
  if (!cp) return std::nullopt;
  char bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  // The unchecked macro suffices because readCodepoints() admits nothing above U+10FFFF, which
  // fits the four bytes. U+E034 becomes EE 80 B4.
  U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(*cp));
  return std::string(bytes, static_cast<std::size_t>(length));
}

draw2d::GlyphAtlas& Fonts::atlas() {
  return impl_->atlas;
}
const draw2d::GlyphAtlas& Fonts::atlas() const {
  return impl_->atlas;
}

// Call it only between frames, as a reset gives up regions that glyphs already laid out for
// drawing may still use.
void Fonts::beginFrame() {
  if (impl_->atlas.overBudget()) impl_->atlas.reset();
}

}  // namespace engine::text
