/*
 * Turns a string into positioned glyphs and lines inside a box, answers caret and hit-test queries
 * on the result, and queues it for drawing. Layouter shapes the text once at the requested size,
 * splitting it into paragraphs, items and break candidates, then tries line breakings at various
 * scales without shaping again. The chosen attempt is truncated and then emitted, in that order,
 * because emitting draws the ellipsis that truncation picked. Items point to styles and styles to
 * colours by index, with colour 0 reserved for the base colour. TextBlock caches a layout until
 * its inputs change, and drawText groups glyphs into quads by colour.
 */
#include "engine/text/text_layout.h"

#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/text/fonts_impl.h"
#include "engine/text/rich_text.h"

namespace engine::text {

namespace {

// Tolerance in layout units for width and height comparisons. The search never scales above 1, so
// a line accepted against width / scale plus this tolerance still passes when its scaled width is
// compared with the box.
constexpr float kEpsilon = 0.01f;
// Each step halves the search interval, so seven steps narrow it to 1/128 of the distance between
// the floor scale and 1.
constexpr int kShrinkSteps = 7;

// A shaped glyph of a paragraph at the requested size (before auto-size scales it).
struct Item {
  FontId font;
  std::uint32_t glyph = 0;
  // Byte offset into the whole text, not into the shaped piece. Several glyphs can share one
  // cluster, and such glyphs must stay together when a line is cut.
  std::uint32_t cluster = 0;
  float advance = 0;  // with tracking
  // The part of `advance` that is tracking, kept apart so that a line's width can leave out the
  // last one.
  float tracking = 0;
  float xOffset = 0;
  float yOffset = 0;
  // Index into `runs_`, which may only be appended to once items exist.
  std::uint16_t run = 0;
  bool space = false;
};

// One style of the text: face, size, line metrics (all at the requested size).
struct RunStyle {
  FontId font;
  float size = 0;
  float ascender = 0;
  float descender = 0;
  float lineHeight = 0;
  std::uint16_t color = 0;
};

// A place where a line may end. The next line starts at `byte`, so spaces or a soft hyphen before
// it belong to the line that ends there.
struct Break {
  std::uint32_t byte = 0;
  bool soft = false;  // after a soft hyphen
};

// The text between two line breaks. `end` excludes the "\n", and the next paragraph begins one
// byte after it.
struct Paragraph {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  std::uint16_t emptyRun = 0;  // the style of an empty paragraph's line
  std::vector<Item> items;
  std::vector<float> prefix;  // prefix[i] = advance of items [0, i)
  std::vector<Break> breaks;  // in order; the last one is the paragraph's end
  bool hasSoft = false;
};

// One line as an item range and a byte range. Both are needed because an empty line has no items
// but still has a place in the text.
struct LineSpan {
  std::size_t para = 0;
  std::uint32_t first = 0;  // items [first, last)
  std::uint32_t last = 0;
  std::uint32_t textBegin = 0;
  std::uint32_t textEnd = 0;
  bool hyphen = false;
  bool ellipsis = false;
  float width = 0;  // at scale 1, without trailing spaces, with the hyphen
};

// One complete breaking of the text at one scale. Widths inside `lines` stay at scale 1 and are
// multiplied by `scale` when compared with the box or emitted.
struct Attempt {
  std::vector<LineSpan> lines;
  bool overflowsWidth = false;
  bool fits = false;
  float scale = 1;
};

bool isSpaceByte(char c) {
  return c == ' ' || c == '\t';
}

// C2 AD is the UTF-8 encoding of U+00AD, and `byte` is the offset just past it. The length test
// comes first so the lookback cannot go before the text.
bool endsWithSoftHyphen(std::string_view s, std::uint32_t byte) {
  return byte >= 2 && static_cast<unsigned char>(s[byte - 2]) == 0xC2 &&
         static_cast<unsigned char>(s[byte - 1]) == 0xAD;
}

// Holds the working state of one layout. The style and options are kept by reference and must
// outlive it, and run() moves the result out, so an instance serves one call.
class Layouter {
 public:
  Layouter(Fonts& fonts, const TextStyle& style, const TextOptions& options)
      : fonts_(fonts), impl_(fonts.impl()), style_(style), options_(options) {}

  TextLayout run(std::string_view input) {
    RichText rich = options_.rich ? parseRichText(input, style_.size) : plainText(input);
    out_.text = std::move(rich.plain);
    // Control characters have no glyphs: tabs, carriage returns ("\r\n") and the like show as
    // spaces, byte for byte, so offsets into the caller's text still hold.
    for (char& c : out_.text)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) c = ' ';
    // The style's colour has to be the first entry: runs without a colour of their own use index
    // 0, and drawText() swaps that index for its base colour.
    out_.colors.push_back(style_.color);
    // Must come before buildParagraphs(), which gives this run to paragraphs that no span
    // overlaps.
    baseRun_ = runFor(RichSpan{}, style_.size);
    buildParagraphs(rich.spans);
    solve();
    return std::move(out_);
  }

 private:
  // Returns the index of the run for this style, adding one if needed. It may grow `runs_`, so a
  // reference into that vector must not be held across a call.
  std::uint16_t runFor(const RichSpan& span, float size) {
    RunStyle rs;
    // Bold raises the weight to at least 700 without lowering a heavier style: 400 becomes 700,
    // while 900 stays 900.
    const int weight = span.bold ? std::max(style_.weight, 700) : style_.weight;
    rs.font = fonts_.find(style_.family, weight);
    if (!rs.font.valid() && !fonts_.faces().empty())
      rs.font = fonts_.find(fonts_.faces().front().family, weight);
    rs.size = size;
    const FontMetrics m = fonts_.metrics(rs.font, size);
    rs.ascender = m.ascender;
    rs.descender = m.descender;
    rs.lineHeight = style_.lineHeight * size;
    rs.color = 0;
    if (span.hasColor) {
      auto it = std::find(out_.colors.begin(), out_.colors.end(), span.color);
      // The index is taken before push_back, which can invalidate `it`. For a new colour it equals
      // the old size, which is where the colour lands.
      rs.color = static_cast<std::uint16_t>(it - out_.colors.begin());
      if (it == out_.colors.end()) out_.colors.push_back(span.color);
    }
    // Face, size and colour are enough to compare, because the line metrics follow from face and
    // size.
    for (std::size_t i = 0; i < runs_.size(); ++i)
      if (runs_[i].font == rs.font && runs_[i].size == rs.size && runs_[i].color == rs.color)
        return static_cast<std::uint16_t>(i);
    runs_.push_back(rs);
    return static_cast<std::uint16_t>(runs_.size() - 1);
  }

  void buildParagraphs(const std::vector<RichSpan>& spans) {
    const std::string_view text = out_.text;
    std::uint32_t begin = 0;
    std::size_t spanIndex = 0;
    while (true) {
      std::size_t nl = text.find('\n', begin);
      const auto end = static_cast<std::uint32_t>(nl == std::string_view::npos ? text.size() : nl);
      // For "a\n\nb" the ranges are [0, 1), [2, 2) and [3, 4). The middle one yields no items but
      // still becomes a line, as does the empty rest after a final "\n".
      Paragraph para;
      para.begin = begin;
      para.end = end;
      para.emptyRun = baseRun_;
      // The spans overlapping [begin, end), each shaped on its own.
      while (spanIndex < spans.size() && spans[spanIndex].end <= begin) ++spanIndex;
      bool first = true;
      for (std::size_t s = spanIndex; s < spans.size() && spans[s].begin < end; ++s) {
        const RichSpan& span = spans[s];
        const std::uint16_t run = runFor(span, span.size > 0 ? span.size : style_.size);
        // The first overlapping span sets the style of an item-less line, so a blank line inside
        // large text keeps the large line height.
        if (first) para.emptyRun = run;
        first = false;
        // A span can reach across line breaks, so it is clipped to the paragraph. `spanIndex`
        // stays on it, and the next paragraph shapes its own part.
        const std::uint32_t a = std::max(span.begin, begin);
        const std::uint32_t b = std::min(span.end, end);
        if (b > a) shapeInto(para, run, a, b);
      }
      // One entry more than there are items, so the advance of any range is a single subtraction.
      para.prefix.resize(para.items.size() + 1, 0);
      for (std::size_t i = 0; i < para.items.size(); ++i)
        para.prefix[i + 1] = para.prefix[i] + para.items[i].advance;
      findBreaks(para);
      paragraphs_.push_back(std::move(para));
      if (nl == std::string_view::npos) break;
      begin = end + 1;
    }
  }

  void shapeInto(Paragraph& para, std::uint16_t run, std::uint32_t a, std::uint32_t b) {
    const RunStyle& rs = runs_[run];
    // Without a usable face the piece adds no items, and the paragraph is laid out from its byte
    // range and empty-line style.
    if (!rs.font.valid()) return;
    const std::string_view text = out_.text;
    const auto& shaped =
        impl_.shape(rs.font, text.substr(a, b - a), style_.tabularFigures, options_.language);
    // Converts font units to layout units: an advance of 500 in a face with 1000 units per em
    // becomes 8 at size 16.
    const float k = rs.size / static_cast<float>(impl_.faces[rs.font.value].upem);
    const float tracking = style_.tracking * rs.size;
    // The common digit advance in font units. 0 turns the adjustment below off.
    const int figure = style_.tabularFigures ? impl_.tabularDigitAdvance(rs.font) : 0;
    for (std::size_t i = 0; i < shaped.size(); ++i) {
      const ShapedGlyph& g = shaped[i];
      Item item;
      item.font = rs.font;
      item.glyph = g.glyph;
      // The shaper counts from the start of the piece, so `a` is added to get an offset into the
      // whole text.
      item.cluster = a + g.cluster;
      item.advance = static_cast<float>(g.advance) * k;
      item.xOffset = static_cast<float>(g.xOffset) * k;
      const char c = text[item.cluster];
      if (figure > 0 && c >= '0' && c <= '9') {
        // Centred in the common figure width.
        item.xOffset += static_cast<float>(figure - g.advance) * k * 0.5f;
        // With a figure width of 600, a digit 500 wide at size 16 and 1000 units per em moves
        // right by 0.8 and advances 9.6 instead of 8.
        item.advance = static_cast<float>(figure) * k;
      }
      item.yOffset = static_cast<float>(g.yOffset) * k;
      item.run = run;
      item.space = item.cluster < text.size() && isSpaceByte(text[item.cluster]);
      // Tracking goes after each character: after the last glyph of a cluster.
      const bool clusterEnds = i + 1 == shaped.size() || shaped[i + 1].cluster != g.cluster;
      // A character made of several glyphs is tracked once, so its parts are not pulled apart.
      if (clusterEnds && tracking != 0) {
        item.tracking = tracking;
        item.advance += tracking;
      }
      para.items.push_back(item);
    }
  }

  void findBreaks(Paragraph& para) {
    const std::string_view text = out_.text;
    // With wrapping off, the paragraph's end is its sole break, which keeps it on one line.
    if (options_.wrap && para.end > para.begin) {
      if (icu::BreakIterator* bi = impl_.lineBreaker(options_.language)) {
        UErrorCode status = U_ZERO_ERROR;
        // Opened directly on the UTF-8 bytes, so the positions ICU returns are byte offsets and
        // need only `para.begin` added.
        UText* ut = utext_openUTF8(nullptr, text.data() + para.begin,
                                   static_cast<int64_t>(para.end - para.begin), &status);
        if (U_SUCCESS(status)) {
          bi->setText(ut, status);
          for (int32_t p = bi->following(0); p != icu::BreakIterator::DONE && U_SUCCESS(status);
               p = bi->next()) {
            const auto byte = para.begin + static_cast<std::uint32_t>(p);
            // The end is left to the push below, which also covers a missing iterator or a failed
            // open, so each paragraph ends with exactly one final break.
            if (byte >= para.end) break;
            const bool soft = endsWithSoftHyphen(text, byte);
            para.hasSoft = para.hasSoft || soft;
            para.breaks.push_back({byte, soft});
          }
          // The iterator must not keep a pointer into this text.
          bi->setText(icu::UnicodeString());
        }
        utext_close(ut);
      }
    }
    // Never marked soft, so a paragraph whose text ends in a soft hyphen shows no hyphen there.
    para.breaks.push_back({para.end, false});
  }

  // Item index of the first glyph at or after byte `b` of the paragraph.
  static std::uint32_t itemAt(const Paragraph& p, std::uint32_t b) {
    // The binary search relies on the items' clusters being in ascending order.
    auto it = std::lower_bound(p.items.begin(), p.items.end(), b,
                               [](const Item& i, std::uint32_t v) { return i.cluster < v; });
    return static_cast<std::uint32_t>(it - p.items.begin());
  }

  // The width of items [a, b) as a line: without trailing spaces and the last tracking.
  static float widthOf(const Paragraph& p, std::uint32_t a, std::uint32_t b) {
    while (b > a && p.items[b - 1].space) --b;
    if (b <= a) return 0;
    // With three glyphs of 8 units and 0.5 tracking each, the prefix difference is 25.5 and the
    // width 25. Leaving the last tracking in would shift centred and right-aligned lines.
    return p.prefix[b] - p.prefix[a] - p.items[b - 1].tracking;
  }

  // Width of the hyphen at scale 1, in the style of the last item before the break. A face without
  // the glyph gives 0, matching appendMark(), which then draws nothing.
  float hyphenWidth(const Paragraph& p, std::uint32_t endItem) {
    const Item* ref = endItem > 0 ? &p.items[endItem - 1] : nullptr;
    const RunStyle& rs = runs_[ref ? ref->run : p.emptyRun];
    const std::uint32_t g = impl_.glyphOf(rs.font, U'-');
    if (g == 0) return 0;
    const auto& face = impl_.faces[rs.font.value];
    return static_cast<float>(hb_font_get_glyph_h_advance(face.hb, g)) * rs.size /
           static_cast<float>(face.upem);
  }

  LineSpan makeLine(std::size_t pi, std::uint32_t first, std::uint32_t last, std::uint32_t tb,
                    std::uint32_t te, bool hyphen) {
    const Paragraph& p = paragraphs_[pi];
    LineSpan l{pi, first, last, tb, te, hyphen, false, widthOf(p, first, last)};
    if (hyphen) l.width += hyphenWidth(p, last);
    return l;
  }

  // Greedy line filling of one paragraph. The limit is the box width over the scale.
  void breakParagraph(std::size_t pi, float limit, bool soft, bool anywhere, Attempt& at) {
    // `start` and `startByte` mark the open line, `k` the break being tried, and `lastFit` the
    // latest break that still fits. Each pass advances `k` or closes a line.
    const Paragraph& p = paragraphs_[pi];
    const auto n = static_cast<std::uint32_t>(p.items.size());
    std::uint32_t start = 0;
    std::uint32_t startByte = p.begin;
    int lastFit = -1;
    const std::size_t before = at.lines.size();
    // A limit of 0 or less accepts every break, so the paragraph becomes one line.
    const bool unlimited = limit <= 0;
    std::size_t k = 0;
    while (k < p.breaks.size()) {
      const Break& br = p.breaks[k];
      const bool final = k + 1 == p.breaks.size();
      if (br.soft && !soft) {
        ++k;
        continue;
      }
      const std::uint32_t e = itemAt(p, br.byte);
      float w = widthOf(p, start, e);
      // Room for the hyphen is reserved before a soft break is accepted: with a limit of 100, 97
      // units of text and a 5-unit hyphen do not fit.
      if (br.soft && !final) w += hyphenWidth(p, e);
      if (unlimited || w <= limit + kEpsilon) {
        lastFit = static_cast<int>(k);
        ++k;
        continue;
      }
      if (lastFit >= 0) {
        // Close the line at the last fitting break but leave `k` alone, so the break that
        // overflowed is measured again from the new start.
        const Break& fit = p.breaks[static_cast<std::size_t>(lastFit)];
        const std::uint32_t fe = itemAt(p, fit.byte);
        at.lines.push_back(makeLine(pi, start, fe, startByte, fit.byte, fit.soft));
        start = fe;
        startByte = fit.byte;
        lastFit = -1;
        continue;
      }
      if (anywhere) {
        // No break fits: cut between characters, as many as fit (at least one).
        const std::uint32_t cut = characterCut(p, start, startByte, br.byte, limit);
        // A cut at `startByte` means the piece could not be divided. It then falls through to the
        // overflowing line below, which keeps the loop moving.
        if (cut > startByte && cut < br.byte) {
          const std::uint32_t ce = itemAt(p, cut);
          at.lines.push_back(makeLine(pi, start, ce, startByte, cut, false));
          start = ce;
          startByte = cut;
          continue;
        }
      }
      // Nothing fits, so the piece up to this break takes a line of its own, wider than the limit,
      // and the break is used up.
      at.lines.push_back(makeLine(pi, start, e, startByte, br.byte, br.soft && !final));
      at.overflowsWidth = true;
      start = e;
      startByte = br.byte;
      ++k;
    }
    // Emits the line still open when the breaks ran out. The size test gives an empty paragraph
    // its one line, and the byte test keeps text that produced no glyphs.
    if (start < n || at.lines.size() == before || startByte < p.end)
      at.lines.push_back(makeLine(pi, start, n, startByte, p.end, false));
  }

  // The last character boundary in (from, to) up to which items from `start` fit `limit`.
  std::uint32_t characterCut(const Paragraph& p, std::uint32_t start, std::uint32_t from,
                             std::uint32_t to, float limit) {
    // Walks user-perceived characters, so a base letter and its combining marks are not separated.
    // Without an iterator it returns `from`, meaning no cut.
    icu::BreakIterator* bi = impl_.characterBreaker();
    if (!bi) return from;
    const std::string_view text = out_.text;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut =
        utext_openUTF8(nullptr, text.data() + from, static_cast<int64_t>(to - from), &status);
    std::uint32_t best = from;
    if (U_SUCCESS(status)) {
      bi->setText(ut, status);
      for (int32_t c = bi->following(0); c != icu::BreakIterator::DONE && U_SUCCESS(status);
           c = bi->next()) {
        const std::uint32_t byte = from + static_cast<std::uint32_t>(c);
        if (byte >= to) break;
        // The width test is skipped until one character is taken, so even a very narrow box makes
        // progress. With 12-unit glyphs and a limit of 30, the cut comes after two (24), since
        // three need 36.
        if (best != from && widthOf(p, start, itemAt(p, byte)) > limit + kEpsilon) break;
        best = byte;
      }
      bi->setText(icu::UnicodeString());
    }
    utext_close(ut);
    return best;
  }

  struct LineMetrics {
    float height = 0;
    float baseline = 0;
  };

  LineMetrics metricsOf(const LineSpan& l, float scale) const {
    const Paragraph& p = paragraphs_[l.para];
    // Start from minus infinity rather than 0, so that the maximum is right even when a small line
    // height makes an extent negative.
    float above = -std::numeric_limits<float>::infinity();
    float below = -std::numeric_limits<float>::infinity();
    auto add = [&](const RunStyle& rs) {
      // Half of the leading goes above and half below. With ascender 15, descender 4 and line
      // height 20, the extents are 15.5 and 4.5. The two maxima are taken separately, so runs of
      // different sizes share a baseline.
      const float half = (rs.lineHeight - (rs.ascender + rs.descender)) * 0.5f;
      above = std::max(above, rs.ascender + half);
      below = std::max(below, rs.descender + half);
    };
    // A sentinel for "no run seen yet". Neighbouring items of the same run are then measured once.
    std::uint16_t lastRun = 0xFFFF;
    for (std::uint32_t i = l.first; i < l.last; ++i)
      if (p.items[i].run != lastRun) add(runs_[lastRun = p.items[i].run]);
    // A line without items takes the style of the item before it, or the paragraph's empty-line
    // style at the start.
    if (lastRun == 0xFFFF) add(runs_[l.first > 0 ? p.items[l.first - 1].run : p.emptyRun]);
    return {(above + below) * scale, above * scale};
  }

  float heightOf(const Attempt& at) const {
    float h = 0;
    for (const LineSpan& l : at.lines) h += metricsOf(l, at.scale).height;
    return h;
  }

  Attempt attempt(float scale, bool soft, bool anywhere) {
    Attempt at;
    at.scale = scale;
    // Enlarging the limit instead of shrinking the glyphs lets the shaped advances be reused: a
    // 200-unit box at scale 0.5 gives a limit of 400.
    const float limit =
        options_.width > 0 && (options_.wrap || anywhere) ? options_.width / scale : 0;
    for (std::size_t i = 0; i < paragraphs_.size(); ++i)
      breakParagraph(i, limit, soft, anywhere, at);
    evaluate(at);
    return at;
  }

  void evaluate(Attempt& at) const {
    // Recomputed from the finished lines, because breakParagraph() gets no limit when wrapping is
    // off and cannot notice a line that is too wide.
    at.overflowsWidth = false;
    if (options_.width > 0)
      for (const LineSpan& l : at.lines)
        if (l.width * at.scale > options_.width + kEpsilon) at.overflowsWidth = true;
    at.fits = !at.overflowsWidth &&
              (options_.maxLines <= 0 || static_cast<int>(at.lines.size()) <= options_.maxLines) &&
              (options_.height <= 0 || heightOf(at) <= options_.height + kEpsilon);
  }

  bool anySoft() const {
    return std::any_of(paragraphs_.begin(), paragraphs_.end(),
                       [](const Paragraph& p) { return p.hasSoft; });
  }

  // Word breaks first, soft hyphens when words alone do not fit.
  Attempt attemptAt(float scale) {
    Attempt words = attempt(scale, false, false);
    if (words.fits || !anySoft()) return words;
    Attempt soft = attempt(scale, true, false);
    // Hyphenation is kept when it makes the text fit or when words alone were too wide. If only
    // the height or line count failed and hyphens do not cure it, the unhyphenated lines stay.
    return soft.fits || words.overflowsWidth ? soft : words;
  }

  void solve() {
    Attempt best = attemptAt(1);
    const bool shrink = options_.minSize > 0 && options_.minSize < style_.size;
    if (!best.fits && shrink) {
      float lo = options_.minSize / style_.size;
      // The floor is tried first: if the text does not fit there, the search is skipped and the
      // floor layout is what gets truncated.
      Attempt floor = attemptAt(lo);
      if (floor.fits) {
        float hi = 1;
        best = std::move(floor);
        // `lo` is a scale that fits and `best` is its layout, while `hi` is one that does not. For
        // size 32 and floor 16 the first probe is 0.75, and the final interval is about 0.004
        // wide, or 0.125 units of size.
        for (int i = 0; i < kShrinkSteps; ++i) {
          const float mid = (lo + hi) * 0.5f;
          Attempt a = attemptAt(mid);
          if (a.fits) {
            lo = mid;
            best = std::move(a);
          } else {
            hi = mid;
          }
        }
      } else {
        best = std::move(floor);
      }
    }
    // Cutting inside words is the last resort, used once at the scale already chosen, so shrinking
    // is preferred to splitting a word.
    if (best.overflowsWidth && options_.wrap && options_.width > 0) {
      best = attempt(best.scale, true, true);
    }
    truncate(best);
    emit(best);
  }

  // Applies the line limit and the ellipsis.
  void truncate(Attempt& at) {
    std::size_t keep = at.lines.size();
    if (options_.maxLines > 0) keep = std::min(keep, static_cast<std::size_t>(options_.maxLines));
    if (options_.height > 0) {
      float h = 0;
      std::size_t n = 0;
      // Counts the leading lines that fit whole: with 20-unit lines and a height of 50, two do, as
      // a third would reach 60.
      while (n < keep && h + metricsOf(at.lines[n], at.scale).height <= options_.height + kEpsilon)
        h += metricsOf(at.lines[n++], at.scale).height;
      // Without an ellipsis a text that is too tall still shows whole (it is reported).
      if (options_.ellipsis) keep = std::max<std::size_t>(1, n);
    }
    const bool cut = keep < at.lines.size();
    if (cut) at.lines.resize(keep);
    if (!options_.ellipsis) {
      // Lines dropped by `maxLines` count as not fitting, even though those left may lie within
      // the box.
      out_.fits = at.fits && !cut;
      return;
    }
    bool ellipsised = false;
    for (std::size_t i = 0; i < at.lines.size(); ++i) {
      LineSpan& l = at.lines[i];
      const bool last = i + 1 == at.lines.size();
      // Checked for each line, so with wrapping off a wide paragraph in the middle is shortened
      // too, not just the last line.
      const bool tooWide = options_.width > 0 && l.width * at.scale > options_.width + kEpsilon;
      if (tooWide || (last && cut)) {
        ellipsise(l, at.scale);
        ellipsised = true;
      }
    }
    out_.ellipsised = ellipsised;
    out_.fits = true;
  }

  void ellipsise(LineSpan& l, float scale) {
    const Paragraph& p = paragraphs_[l.para];
    // Taken before trimming, so the ellipsis is measured in the style of the line's original last
    // item.
    const Item* ref = l.last > l.first ? &p.items[l.last - 1] : nullptr;
    const RunStyle& rs = runs_[ref ? ref->run : p.emptyRun];
    ellipsisRun_ = ref ? ref->run : p.emptyRun;
    const float ew = ellipsisAdvance(rs);
    const float limit = options_.width > 0 ? options_.width / scale : 0;
    std::uint32_t last = l.last;
    // True when a cut before item `e` would separate glyphs of one cluster and leave part of a
    // character.
    auto midCluster = [&](std::uint32_t e) {
      return e > l.first && e < p.items.size() && p.items[e].cluster == p.items[e - 1].cluster;
    };
    // Drops items from the end until the text does not end in a space, no cluster is split, and
    // text plus ellipsis fit. For a limit of 100 and a 12-unit ellipsis the text may take 88. If
    // nothing fits, the ellipsis stands alone.
    while (last > l.first && (p.items[last - 1].space || midCluster(last) ||
                              (limit > 0 && widthOf(p, l.first, last) + ew > limit + kEpsilon)))
      --last;
    l.last = last;
    // The line no longer ends at its soft hyphen, so the hyphen must go or both marks would be
    // drawn.
    l.hyphen = false;
    l.ellipsis = true;
    // The line's byte range now stops at the first dropped character.
    l.textEnd = last < p.items.size() ? p.items[last].cluster : p.end;
    l.width = widthOf(p, l.first, last) + ew;
  }

  // The ellipsis is one glyph where the face has it, else three full stops.
  float ellipsisAdvance(const RunStyle& rs) {
    // Besides returning the width at scale 1, this stores the glyph and count that appendMark()
    // uses, so it has to run before emit().
    const auto& face = impl_.faces[rs.font.value];
    const float k = rs.size / static_cast<float>(face.upem);
    ellipsisGlyph_ = impl_.glyphOf(rs.font, U'\u2026');
    ellipsisCount_ = 1;
    if (ellipsisGlyph_ == 0) {
      ellipsisGlyph_ = impl_.glyphOf(rs.font, U'.');
      ellipsisCount_ = 3;
    }
    return static_cast<float>(hb_font_get_glyph_h_advance(face.hb, ellipsisGlyph_)) * k *
           static_cast<float>(ellipsisCount_);
  }

  void emit(const Attempt& at) {
    const float s = at.scale;
    out_.scale = s;
    float width = 0;
    float height = 0;
    std::vector<LineMetrics> metrics;
    metrics.reserve(at.lines.size());
    for (const LineSpan& l : at.lines) {
      metrics.push_back(metricsOf(l, s));
      width = std::max(width, l.width * s);
      height += metrics.back().height;
    }
    if (at.lines.empty()) height = metricsOf(LineSpan{}, s).height;
    out_.size = {width, height};
    // Without a width limit the widest line acts as the box, so centred and right-aligned lines
    // still line up with each other.
    const float boxW = options_.width > 0 ? options_.width : width;
    const float boxH = options_.height > 0 ? options_.height : height;
    // Text taller than the box gets a negative start unless it is top-aligned: 60 units in a box
    // of 40 start at -10 in the middle and -20 at the bottom.
    float y = options_.valign == VAlign::Top      ? 0
              : options_.valign == VAlign::Middle ? (boxH - height) * 0.5f
                                                  : boxH - height;
    float minX = std::numeric_limits<float>::infinity();
    for (std::size_t li = 0; li < at.lines.size(); ++li) {
      const LineSpan& l = at.lines[li];
      const Paragraph& p = paragraphs_[l.para];
      TextLine line;
      line.width = l.width * s;
      line.x = options_.align == HAlign::Left     ? 0
               : options_.align == HAlign::Center ? (boxW - line.width) * 0.5f
                                                  : boxW - line.width;
      minX = std::min(minX, line.x);
      line.top = y;
      line.height = metrics[li].height;
      line.baseline = y + metrics[li].baseline;
      line.textBegin = l.textBegin;
      line.textEnd = l.textEnd;
      line.hyphenated = l.hyphen;
      line.ellipsised = l.ellipsis;
      line.glyphFirst = static_cast<std::uint32_t>(out_.glyphs.size());
      float pen = line.x;
      for (std::uint32_t i = l.first; i < l.last; ++i) {
        const Item& it = p.items[i];
        const RunStyle& rs = runs_[it.run];
        // The y offset is subtracted because HarfBuzz's y axis points up and the layout's points
        // down.
        out_.glyphs.push_back({it.font, it.glyph, pen + it.xOffset * s,
                               line.baseline - it.yOffset * s, it.advance * s, rs.size * s,
                               it.cluster, rs.color});
        pen += it.advance * s;
      }
      // A trailing space does not push the hyphen or the ellipsis away from the word.
      if (l.hyphen || l.ellipsis) {
        std::uint32_t visible = l.last;
        while (visible > l.first && p.items[visible - 1].space) --visible;
        pen = line.x + (widthOf(p, l.first, visible)) * s;
      }
      // The hyphen maps to the soft hyphen itself, whose two bytes end the line.
      if (l.hyphen) appendMark(p, l, U'-', 1, pen, line.baseline, s, l.textEnd - 2);
      if (l.ellipsis) appendMark(p, l, 0, 0, pen, line.baseline, s, l.textEnd);
      // Counted after the marks are added, so caret and hit-test loops over the line include them.
      line.glyphCount = static_cast<std::uint32_t>(out_.glyphs.size()) - line.glyphFirst;
      out_.lines.push_back(line);
      y += line.height;
    }
    if (at.lines.empty()) minX = 0;
    out_.bounds = {minX, out_.lines.empty() ? y : out_.lines.front().top, width, height};
  }

  // The hyphen (a code point) or the ellipsis (codepoint 0: the glyph ellipsise() chose).
  void appendMark(const Paragraph& p, const LineSpan& l, char32_t cp, int count, float& pen,
                  float baseline, float s, std::uint32_t cluster) {
    const std::uint16_t run = l.last > l.first ? p.items[l.last - 1].run
                              : cp == 0        ? ellipsisRun_
                                               : p.emptyRun;
    const RunStyle& rs = runs_[run];
    std::uint32_t glyph = cp == 0 ? ellipsisGlyph_ : impl_.glyphOf(rs.font, cp);
    if (cp == 0) count = ellipsisCount_;
    // Glyph 0 is the face's missing-glyph box, so the mark is left out.
    if (glyph == 0) return;
    const auto& face = impl_.faces[rs.font.value];
    const float adv = static_cast<float>(hb_font_get_glyph_h_advance(face.hb, glyph)) * rs.size /
                      static_cast<float>(face.upem) * s;
    for (int i = 0; i < count; ++i) {
      out_.glyphs.push_back({rs.font, glyph, pen, baseline, adv, rs.size * s, cluster, rs.color});
      pen += adv;
    }
  }

  Fonts& fonts_;
  Fonts::Impl& impl_;
  const TextStyle& style_;
  const TextOptions& options_;
  TextLayout out_;
  std::vector<RunStyle> runs_;
  std::uint16_t baseRun_ = 0;
  std::vector<Paragraph> paragraphs_;
  std::uint32_t ellipsisGlyph_ = 0;
  int ellipsisCount_ = 1;
  std::uint16_t ellipsisRun_ = 0;
};

}  // namespace

TextLayout layoutText(Fonts& fonts, std::string_view text, const TextStyle& style,
                      const TextOptions& options) {
  return Layouter(fonts, style, options).run(text);
}

draw2d::Vec2 measureText(Fonts& fonts, std::string_view text, const TextStyle& style,
                         const TextOptions& options) {
  return layoutText(fonts, text, style, options).size;
}

std::size_t TextLayout::lineOf(std::size_t offset) const {
  if (lines.empty()) return 0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    if (offset < lines[i + 1].textBegin) return i;
  return lines.size() - 1;
}

draw2d::Vec2 TextLayout::caretPosition(std::size_t offset) const {
  if (lines.empty()) return {bounds.x, bounds.y};
  const TextLine& line = lines[lineOf(offset)];
  float x = line.x;
  for (std::uint32_t i = line.glyphFirst; i < line.glyphFirst + line.glyphCount; ++i) {
    const LaidGlyph& g = glyphs[i];
    // Stops at the first glyph at or after the offset, so an offset inside a ligature gives the
    // position of the next glyph. If there is none, the caret stands after the last glyph.
    if (g.cluster >= offset) return {g.x, line.top};
    x = g.x + g.advance;
  }
  return {x, line.top};
}

std::size_t TextLayout::hitTest(draw2d::Vec2 p) const {
  if (lines.empty()) return 0;
  // Points above the first line count as on it, and points below the last line as on the last.
  std::size_t li = 0;
  while (li + 1 < lines.size() && p.y >= lines[li].top + lines[li].height) ++li;
  const TextLine& line = lines[li];
  // The line's left edge is the first candidate, then the right edge of each glyph. With 10-unit
  // glyphs from x = 0, a point at 6 is nearer to 10 than to 0 and gives the offset after the first
  // character.
  std::size_t best = line.textBegin;
  float bestDistance = std::abs(p.x - line.x);
  const std::uint32_t end = line.glyphFirst + line.glyphCount;
  for (std::uint32_t i = line.glyphFirst; i < end; ++i) {
    const LaidGlyph& g = glyphs[i];
    // The caret stop after this glyph: where the next character starts.
    std::size_t after = line.textEnd;
    // Skips glyphs of the same cluster, so the result does not land inside a character made of
    // several glyphs.
    for (std::uint32_t j = i + 1; j < end; ++j)
      if (glyphs[j].cluster > g.cluster) {
        after = glyphs[j].cluster;
        break;
      }
    const float d = std::abs(p.x - (g.x + g.advance));
    if (d < bestDistance) {
      bestDistance = d;
      best = after;
    }
  }
  return best;
}

void drawText(draw2d::DrawList& list, Fonts& fonts, const TextLayout& layout, draw2d::Vec2 origin,
              float opacity) {
  // A layout that was never filled has no colours, and front() on an empty vector is undefined.
  if (layout.colors.empty()) return;
  drawText(list, fonts, layout, origin, layout.colors.front(), opacity);
}

void drawText(draw2d::DrawList& list, Fonts& fonts, const TextLayout& layout, draw2d::Vec2 origin,
              draw2d::Color baseColor, float opacity) {
  if (layout.glyphs.empty() || opacity <= 0) return;
  Fonts::Impl& impl = fonts.impl();
  const float ppu = list.pixelsPerUnit();
  // Quads for one colour at a time, in the order of the glyphs.
  thread_local std::vector<draw2d::GlyphQuad> quads;
  // The buffer keeps its capacity between calls on a thread, so its old contents have to be
  // cleared first.
  quads.clear();
  std::uint16_t color = layout.glyphs.front().color;
  float size = layout.glyphs.front().size;
  // Sends the collected quads as one command. Index 0 takes `baseColor`, which is how a recolour
  // works without a new layout.
  auto flush = [&] {
    if (!quads.empty())
      list.glyphs(quads, (color == 0 ? baseColor : layout.colors[color]).faded(opacity),
                  &impl.atlas, size);
    quads.clear();
  };
  for (const LaidGlyph& g : layout.glyphs) {
    if (g.color != color) {
      flush();
      color = g.color;
      size = g.size;
    }
    const float px = g.size * ppu;
    const float penX = (origin.x + g.x) * ppu;
    const float baseY = std::round((origin.y + g.y) * ppu);
    // Quarter-pixel positions for text sizes; large type lands on whole pixels.
    int subpixel = 0;
    float whole = std::round(penX);
    if (px < 48) {
      // Rounds to the nearest quarter pixel: 10.3 becomes pixel 10 with step 1, and 10.9 becomes
      // pixel 11 with step 0. Using floor keeps the step in 0 to 3 for negative positions too:
      // -0.3 gives pixel -1 and step 3.
      const float q = std::floor(penX * 4 + 0.5f);
      whole = std::floor(q / 4);
      subpixel = static_cast<int>(q - whole * 4);
    }
    const RasterGlyph* r = impl.raster(g.font, g.glyph, px, subpixel);
    // Glyphs without a bitmap, such as spaces, need no quad. Their advance is already in the next
    // glyph's position.
    if (!r || r->empty) continue;
    draw2d::GlyphQuad q;
    // The bitmap's offsets are in pixels, so the sums are made in pixels and divided back into
    // layout units.
    q.dst = {(whole + static_cast<float>(r->left)) / ppu,
             (baseY - static_cast<float>(r->top)) / ppu, static_cast<float>(r->region.w) / ppu,
             static_cast<float>(r->region.h) / ppu};
    // Texture coordinates are in atlas pixels, not in the range 0 to 1.
    q.u0 = static_cast<float>(r->region.x);
    q.v0 = static_cast<float>(r->region.y);
    q.u1 = static_cast<float>(r->region.x + r->region.w);
    q.v1 = static_cast<float>(r->region.y + r->region.h);
    q.page = r->region.page;
    quads.push_back(q);
  }
  flush();
}

void TextBlock::set(std::string_view text, const TextStyle& style, const TextOptions& options) {
  // Compares each field by hand, so a field added to TextStyle or TextOptions must be added here
  // too, or a change to it would leave the old layout in place.
  const bool same = text == text_ && style.family == style_.family &&
                    style.weight == style_.weight && style.size == style_.size &&
                    style.lineHeight == style_.lineHeight && style.tracking == style_.tracking &&
                    style.tabularFigures == style_.tabularFigures && style.color == style_.color &&
                    options.width == options_.width && options.height == options_.height &&
                    options.wrap == options_.wrap && options.rich == options_.rich &&
                    options.align == options_.align && options.valign == options_.valign &&
                    options.minSize == options_.minSize && options.ellipsis == options_.ellipsis &&
                    options.maxLines == options_.maxLines && options.language == options_.language;
  // `dirty_` starts out true, so the first call stores its values even when they equal the
  // defaults.
  if (same && !dirty_) return;
  text_.assign(text);
  style_ = style;
  options_ = options;
  dirty_ = true;
}

// Lays out on demand, so several set() calls before a draw cost one layout. The returned reference
// is to the cached layout, whose contents change when a later call rebuilds it.
const TextLayout& TextBlock::layout(Fonts& fonts) {
  if (dirty_) {
    layout_ = layoutText(fonts, text_, style_, options_);
    dirty_ = false;
  }
  return layout_;
}

void TextBlock::draw(draw2d::DrawList& list, Fonts& fonts, draw2d::Vec2 origin, float opacity) {
  drawText(list, fonts, layout(fonts), origin, opacity);
}

}  // namespace engine::text
