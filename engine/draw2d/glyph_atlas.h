// The glyph atlas: grey-scale coverage bitmaps of rasterised glyphs packed into pages on the
// CPU. The text module rasterises into it; a renderer uploads the regions that changed since its
// last upload (dirty()) and marks them uploaded, so it never rasterises anything itself.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace engine::draw2d {

class GlyphAtlas {
 public:
  struct Region {
    std::uint32_t page = 0;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
  };

  /// The part of a page written since its last upload; empty when x1 <= x0.
  struct Dirty {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
  };

  struct Page {
    int size = 0;
    /// size × size coverage values, top row first.
    std::vector<std::uint8_t> pixels;
    // Upload bookkeeping, kept by whoever uploads: it changes nothing the atlas holds.
    mutable Dirty dirty;
  };

  /// Pages of `pageSize`² texels; past `pageBudget` pages the owner should reset() between
  /// frames (overBudget()), so a long run with many sizes does not grow without end.
  explicit GlyphAtlas(int pageSize = 1024, int pageBudget = 6);

  /// Room for a w × h bitmap (a one-texel gap is kept around it so that filtering never reads a
  /// neighbour); a new page when the current ones are full. Nothing when it cannot fit a page.
  std::optional<Region> allocate(int w, int h);
  /// Copies `rows` of coverage (pitch bytes apart) into the region and marks it dirty.
  void write(const Region& region, const std::uint8_t* rows, int pitch);

  int pageSize() const { return pageSize_; }
  int pageCount() const { return static_cast<int>(pages_.size()); }
  const Page& page(std::uint32_t index) const { return pages_[index]; }
  /// What a renderer has to upload of page `index`, and the call after it has.
  const Dirty& dirty(std::uint32_t index) const { return pages_[index].dirty; }
  void markUploaded(std::uint32_t index) const { pages_[index].dirty = {}; }

  bool overBudget() const { return pageCount() > pageBudget_; }
  /// Drops every glyph and page; generation() changes, so a renderer drops its textures and
  /// owners of cached regions forget them.
  void reset();
  std::uint64_t generation() const { return generation_; }
  /// Unique per atlas in the process (renderers key their textures by it).
  std::uint32_t id() const { return id_; }

 private:
  struct Shelf {
    int y = 0;
    int height = 0;
    int x = 0;
  };
  struct PageShelves {
    std::vector<Shelf> shelves;
    int nextY = 0;
  };
  std::optional<Region> allocateIn(std::uint32_t page, int w, int h);

  int pageSize_;
  int pageBudget_;
  std::vector<Page> pages_;
  std::vector<PageShelves> shelves_;
  std::uint64_t generation_ = 1;
  std::uint32_t id_;
};

}  // namespace engine::draw2d
