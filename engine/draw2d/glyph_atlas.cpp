/*
 * Packs glyph bitmaps into square grey-scale pages by filling horizontal shelves from left to
 * right. allocate() tries the pages in order and adds one when none has room; write() then copies
 * the coverage in and widens the page's dirty box, which a renderer reads and clears. pages_ and
 * shelves_ run in parallel, one entry per page, so both must grow and be cleared together. Regions
 * are valid only until reset().
 */
#include "engine/draw2d/glyph_atlas.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace engine::draw2d {

namespace {
constexpr int kGap = 1;
// Shelf heights are rounded up so that glyphs of nearby sizes share shelves.
constexpr int kShelfStep = 4;

std::uint32_t nextAtlasId() {
  static std::atomic<std::uint32_t> next{1};
  return next++;
}
}  // namespace

GlyphAtlas::GlyphAtlas(int pageSize, int pageBudget)
    : pageSize_(std::max(64, pageSize)), pageBudget_(std::max(1, pageBudget)), id_(nextAtlasId()) {}

std::optional<GlyphAtlas::Region> GlyphAtlas::allocate(int w, int h) {
  if (w < 0 || h < 0 || w + 2 * kGap > pageSize_ || h + 2 * kGap > pageSize_) return std::nullopt;
  for (std::uint32_t p = 0; p < pages_.size(); ++p)
    if (auto r = allocateIn(p, w, h)) return r;
  Page page;
  page.size = pageSize_;
  page.pixels.assign(static_cast<std::size_t>(pageSize_) * pageSize_, 0);
  pages_.push_back(std::move(page));
  shelves_.emplace_back();
  return allocateIn(static_cast<std::uint32_t>(pages_.size() - 1), w, h);
}

std::optional<GlyphAtlas::Region> GlyphAtlas::allocateIn(std::uint32_t page, int w, int h) {
  // A glyph reserves the gap on its right and below it; the gap on its left and above is the page
  // margin or the neighbour's own.
  const int needW = w + kGap;
  const int needH = h + kGap;
  PageShelves& ps = shelves_[page];
  // The lowest shelf that takes it wastes the least height.
  Shelf* best = nullptr;
  for (Shelf& s : ps.shelves)
    if (s.height >= needH && s.x + needW + kGap <= pageSize_ && (!best || s.height < best->height))
      best = &s;
  if (!best) {
    // Rounds up to a multiple of 4: a bitmap 17 high needs 18 with its gap and opens a shelf of
    // 20.
    const int height = (needH + kShelfStep - 1) / kShelfStep * kShelfStep;
    const int y = ps.nextY == 0 ? kGap : ps.nextY;
    if (y + height + kGap > pageSize_) return std::nullopt;
    ps.shelves.push_back({y, height, kGap});
    ps.nextY = y + height;
    best = &ps.shelves.back();
  }
  Region r{page, best->x, best->y, w, h};
  best->x += needW;
  return r;
}

void GlyphAtlas::write(const Region& region, const std::uint8_t* rows, int pitch) {
  if (region.page >= pages_.size() || region.w <= 0 || region.h <= 0) return;
  Page& page = pages_[region.page];
  for (int y = 0; y < region.h; ++y)
    std::memcpy(page.pixels.data() + static_cast<std::size_t>(region.y + y) * page.size + region.x,
                rows + static_cast<std::ptrdiff_t>(y) * pitch, static_cast<std::size_t>(region.w));
  // One box covers the writes since the last upload, so it can take in unchanged texels between
  // two glyphs.
  Dirty& d = page.dirty;
  if (d.empty()) {
    d = {region.x, region.y, region.x + region.w, region.y + region.h};
  } else {
    d.x0 = std::min(d.x0, region.x);
    d.y0 = std::min(d.y0, region.y);
    d.x1 = std::max(d.x1, region.x + region.w);
    d.y1 = std::max(d.y1, region.y + region.h);
  }
}

void GlyphAtlas::reset() {
  pages_.clear();
  shelves_.clear();
  ++generation_;
}

}  // namespace engine::draw2d
