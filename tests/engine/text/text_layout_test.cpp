#include "engine/text/text_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/localization.h"
#include "engine/core/resources.h"
#include "engine/text/fonts_impl.h"
#include "tests/engine/text/text_fixture.h"

namespace engine::text {
namespace {

constexpr const char* kShy = "\u00ad";

std::string lineText(const TextLayout& l, std::size_t i) {
  std::string s = l.text.substr(l.lines[i].textBegin, l.lines[i].textEnd - l.lines[i].textBegin);
  // What a reader sees: no soft hyphens, no trailing spaces.
  for (std::size_t p; (p = s.find(kShy)) != std::string::npos;) s.erase(p, 2);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::vector<std::string> lineTexts(const TextLayout& l) {
  std::vector<std::string> v;
  for (std::size_t i = 0; i < l.lines.size(); ++i) v.push_back(lineText(l, i));
  return v;
}

TextStyle style(float size = 16, int weight = 400, std::string family = "Inter") {
  TextStyle s;
  s.family = std::move(family);
  s.size = size;
  s.weight = weight;
  return s;
}

TextOptions box(float w, float h = 0) {
  TextOptions o;
  o.width = w;
  o.height = h;
  return o;
}

// ---------------------------------------------------------------------------------------------

TEST_F(TextTest, LongestTranslationsWrapInsideTheirBoxInEveryLanguage) {
  const Resources resources(Resources::defaultRoot());
  auto table = resources.loadText("Localization");
  ASSERT_TRUE(table) << table.message();
  auto loc = Localization::parse(*table);
  ASSERT_TRUE(loc) << loc.message();
  ASSERT_EQ(loc->languages().size(), 6u);
  for (const auto& language : loc->languages()) {
    // The language's longest text and every text's characters: no glyph may be missing.
    std::string longest;
    std::string all;
    for (const std::string& term : loc->terms()) {
      auto t = loc->tryTranslate(term, language.name);
      if (!t) continue;
      all += *t + " ";
      if (t->size() > longest.size()) longest = *t;
    }
    SCOPED_TRACE(language.name + ": " + longest);
    TextOptions o = box(240);
    o.language = language.code;
    const TextLayout l = layoutText(fonts(), longest, style(16), o);
    EXPECT_GE(l.lines.size(), 3u);
    EXPECT_TRUE(l.fits);
    for (const TextLine& line : l.lines) EXPECT_LE(line.width, 240.01f);
    // Lines break between words: each starts at a word.
    for (std::size_t i = 1; i < l.lines.size(); ++i)
      EXPECT_EQ(l.text[l.lines[i].textBegin - 1], ' ') << lineText(l, i);
    for (int weight : {400, 900}) {
      const TextLayout every = layoutText(fonts(), all, style(16, weight), box(0));
      for (const LaidGlyph& g : every.glyphs)
        ASSERT_NE(g.glyph, 0u) << "missing glyph at " << every.text.substr(g.cluster, 8);
    }
  }
}

TEST_F(TextTest, CombiningMarksSitOnTheirLetters) {
  // Decomposed accents shape like the precomposed letters: no extra advance, the mark drawn.
  const TextStyle s = style(24, 700);
  const TextLayout composed = layoutText(fonts(), "ENCHA\u00CENEMENT", s, {});
  const TextLayout decomposed = layoutText(fonts(), "ENCHAI\u0302NEMENT", s, {});
  EXPECT_NEAR(decomposed.size.x, composed.size.x, 0.5f);
  for (const LaidGlyph& g : decomposed.glyphs) EXPECT_NE(g.glyph, 0u);
}

TEST_F(TextTest, WordsBreakBeforeSoftHyphensDo) {
  const std::string word = std::string("SCHLAG") + kShy + "HAND" + kShy + "GERADE";
  const TextStyle s = style(24, 700);
  const float whole = measureText(fonts(), word, s, box(0)).x;
  const float first = measureText(fonts(), "SCHLAGHAND-", s, box(0)).x;
  ASSERT_LT(first, whole);

  // Wide enough for all of it: one line, no hyphen.
  TextLayout one = layoutText(fonts(), word, s, box(whole + 1));
  EXPECT_EQ(lineTexts(one), std::vector<std::string>{"SCHLAGHANDGERADE"});
  EXPECT_FALSE(one.lines[0].hyphenated);

  // Narrower: breaks at the last soft hyphen that fits, with a hyphen drawn.
  TextLayout two = layoutText(fonts(), word, s, box(first + 1));
  EXPECT_EQ(lineTexts(two), (std::vector<std::string>{"SCHLAGHAND", "GERADE"}));
  EXPECT_TRUE(two.lines[0].hyphenated);
  EXPECT_FALSE(two.lines[1].hyphenated);
  EXPECT_TRUE(two.fits);
  const LaidGlyph& hyphen = two.glyphs[two.lines[0].glyphFirst + two.lines[0].glyphCount - 1];
  EXPECT_EQ(hyphen.glyph, fonts().impl().glyphOf(hyphen.font, U'-'));
  EXPECT_NEAR(two.lines[0].width, first, 0.05f);

  // Where a word break does it, the soft hyphens stay unused.
  const std::string phrase = std::string("LINKE ") + word;
  TextLayout words = layoutText(fonts(), phrase, s, box(whole + 1));
  EXPECT_EQ(lineTexts(words), (std::vector<std::string>{"LINKE", "SCHLAGHANDGERADE"}));
}

TEST_F(TextTest, AutoSizeShrinksToTheLargestSizeThatFits) {
  const TextStyle s = style(44, 800, "Inter Display");
  TextOptions o = box(300, 60);
  o.minSize = 20;
  const TextLayout l = layoutText(fonts(), "ABWECHSELNDE KNIESTÖSSE", s, o);
  EXPECT_TRUE(l.fits);
  EXPECT_LT(l.scale, 1);
  EXPECT_GE(l.scale * 44, 20);
  EXPECT_LE(l.size.x, 300.01f);
  EXPECT_LE(l.size.y, 60.01f);
  for (const LaidGlyph& g : l.glyphs) EXPECT_FLOAT_EQ(g.size, 44 * l.scale);
  // Not needlessly small: a few percent larger does not fit.
  TextStyle bigger = s;
  bigger.size = 44 * l.scale * 1.04f;
  TextOptions fixed = o;
  fixed.minSize = 0;
  EXPECT_FALSE(layoutText(fonts(), "ABWECHSELNDE KNIESTÖSSE", bigger, fixed).fits);

  // Text that fits keeps its size.
  EXPECT_EQ(layoutText(fonts(), "JAB", s, o).scale, 1);

  // Even the floor is too large: the floor, reported as not fitting, cut between letters
  // rather than sticking out of the box.
  TextOptions tight = box(60, 30);
  tight.minSize = 20;
  const TextLayout floor = layoutText(fonts(), "KNIESTÖSSE", s, tight);
  EXPECT_FALSE(floor.fits);
  EXPECT_NEAR(floor.scale * 44, 20, 0.01f);
  for (const TextLine& line : floor.lines) EXPECT_LE(line.width, 60.01f);
}

TEST_F(TextTest, EllipsisCutsWhatDoesNotFit) {
  const std::string text = "Sharpen your hand speed with fast, flowing combinations.";
  TextOptions single = box(150);
  single.wrap = false;
  single.ellipsis = true;
  const TextLayout l = layoutText(fonts(), text, style(16), single);
  ASSERT_EQ(l.lines.size(), 1u);
  EXPECT_TRUE(l.ellipsised);
  EXPECT_TRUE(l.lines[0].ellipsised);
  EXPECT_LE(l.lines[0].width, 150.01f);
  EXPECT_GT(l.lines[0].width, 130);
  const LaidGlyph& last = l.glyphs.back();
  EXPECT_EQ(last.glyph, fonts().impl().glyphOf(last.font, U'\u2026'));
  // The glyphs before it are the text's beginning.
  const std::size_t kept = l.lines[0].glyphCount - 1;
  EXPECT_EQ(l.glyphs[kept - 1].cluster, l.lines[0].textEnd - 1);
  EXPECT_TRUE(l.text.substr(0, l.lines[0].textEnd).starts_with("Sharpen your"));

  // Two lines at most: the second ends in the ellipsis, no space before it.
  TextOptions two = box(150);
  two.maxLines = 2;
  two.ellipsis = true;
  const TextLayout t = layoutText(fonts(), text, style(16), two);
  ASSERT_EQ(t.lines.size(), 2u);
  EXPECT_FALSE(t.lines[0].ellipsised);
  EXPECT_TRUE(t.lines[1].ellipsised);
  EXPECT_NE(t.text[t.lines[1].textEnd - 1], ' ');

  // A box two lines high does the same.
  TextOptions tall = box(150, 41);
  tall.ellipsis = true;
  EXPECT_EQ(layoutText(fonts(), text, style(16), tall).lines.size(), 2u);

  // Without an ellipsis a line limit still holds and the layout says it does not fit.
  TextOptions capped = box(150);
  capped.maxLines = 2;
  const TextLayout c = layoutText(fonts(), text, style(16), capped);
  EXPECT_EQ(c.lines.size(), 2u);
  EXPECT_FALSE(c.fits);

  // Short texts are left alone.
  EXPECT_FALSE(layoutText(fonts(), "Start", style(16), single).ellipsised);
}

TEST_F(TextTest, TabularFiguresHaveOneWidth) {
  TextStyle s = style(64, 900, "Inter Display");
  s.tabularFigures = true;
  const float ones = measureText(fonts(), "11:11", s, {}).x;
  EXPECT_NEAR(measureText(fonts(), "00:00", s, {}).x, ones, 0.01f);
  EXPECT_NEAR(measureText(fonts(), "25:12", s, {}).x, ones, 0.01f);
  s.tabularFigures = false;
  EXPECT_LT(measureText(fonts(), "11:11", s, {}).x, measureText(fonts(), "00:00", s, {}).x - 1);
}

TEST_F(TextTest, TrackingAndLineHeight) {
  TextStyle s = style(14, 600);
  const float plain = measureText(fonts(), "START", s, {}).x;
  s.tracking = 0.08f;
  // Tracking after every letter but the last of the line.
  EXPECT_NEAR(measureText(fonts(), "START", s, {}).x, plain + 4 * 0.08f * 14, 0.01f);

  TextStyle body = style(16);
  body.lineHeight = 1.5f;
  const TextLayout l = layoutText(fonts(), "one\ntwo\n\nfour", body, {});
  ASSERT_EQ(l.lines.size(), 4u);
  EXPECT_FLOAT_EQ(l.size.y, 4 * 24);
  EXPECT_FLOAT_EQ(l.lines[3].top, 72);
  EXPECT_EQ(l.lines[2].glyphCount, 0u);
  // The baseline sits where the line box puts it: half the leading above the ascender.
  const FontMetrics m = fonts().metrics(fonts().find("Inter", 400), 16);
  EXPECT_NEAR(l.lines[0].baseline, (24 - m.ascender - m.descender) / 2 + m.ascender, 0.01f);
  // Nothing laid out is still one line high.
  const TextLayout empty = layoutText(fonts(), "", body, {});
  EXPECT_FLOAT_EQ(empty.size.y, 24);
  EXPECT_EQ(empty.size.x, 0);
}

TEST_F(TextTest, AlignmentInTheBox) {
  const TextStyle s = style(16);
  const float w = measureText(fonts(), "GUARD", s, {}).x;
  struct Case {
    HAlign h;
    VAlign v;
    float x;
    float y;  // of the text's top, for a 20-unit line in a 100-unit box
  } cases[] = {{HAlign::Left, VAlign::Top, 0, 0},
               {HAlign::Center, VAlign::Middle, (200 - w) / 2, 40},
               {HAlign::Right, VAlign::Bottom, 200 - w, 80}};
  for (const Case& c : cases) {
    TextOptions o = box(200, 100);
    o.align = c.h;
    o.valign = c.v;
    const TextLayout l = layoutText(fonts(), "GUARD", s, o);
    EXPECT_NEAR(l.lines[0].x, c.x, 0.01f);
    EXPECT_NEAR(l.bounds.x, c.x, 0.01f);
    EXPECT_NEAR(l.lines[0].top, c.y, 0.01f);
    EXPECT_NEAR(l.glyphs[0].x - l.lines[0].x, 0, 1.5f);
  }
}

TEST_F(TextTest, RichTextChangesSizeColourAndWeight) {
  TextOptions o;
  o.rich = true;
  const TextLayout l =
      layoutText(fonts(), "03<size=70%><color=#B7BDC8>:12</color></size> <b>GO</b>", style(40), o);
  ASSERT_EQ(l.text, "03:12 GO");
  ASSERT_EQ(l.colors.size(), 2u);
  auto glyphAt = [&](std::size_t byte) {
    return *std::find_if(l.glyphs.begin(), l.glyphs.end(),
                         [&](const LaidGlyph& g) { return g.cluster == byte; });
  };
  EXPECT_FLOAT_EQ(glyphAt(0).size, 40);
  EXPECT_FLOAT_EQ(glyphAt(3).size, 28);
  EXPECT_EQ(l.colors[glyphAt(3).color], draw2d::Color::hex(0xB7BDC8));
  EXPECT_EQ(glyphAt(0).color, 0);
  EXPECT_EQ(fonts().faces()[glyphAt(6).font.value].weight, 700);
  EXPECT_EQ(fonts().faces()[glyphAt(0).font.value].weight, 400);
  // Smaller glyphs share the baseline.
  EXPECT_FLOAT_EQ(glyphAt(3).y, glyphAt(0).y);
  // Markup off: the tags are text.
  EXPECT_EQ(layoutText(fonts(), "<b>x</b>", style(), {}).text, "<b>x</b>");
}

TEST_F(TextTest, CaretPositionsAndHits) {
  const TextLayout l = layoutText(fonts(), "Put your gloves on!", style(16), box(90));
  ASSERT_EQ(l.lines.size(), 2u);
  for (std::size_t offset : {0u, 3u, 4u, 9u, 16u, 19u}) {
    const draw2d::Vec2 p = l.caretPosition(offset);
    EXPECT_EQ(l.hitTest({p.x + 0.2f, p.y + 2}), offset) << offset;
  }
  EXPECT_EQ(l.lineOf(0), 0u);
  EXPECT_EQ(l.lineOf(18), 1u);
  EXPECT_GT(l.caretPosition(19).y, l.caretPosition(3).y);
  // Far left and right of a line: its ends.
  EXPECT_EQ(l.hitTest({-50, 2}), 0u);
  EXPECT_EQ(l.hitTest({500, 30}), 19u);
}

TEST_F(TextTest, DrawnTextLandsOnWholePixelsInTheAtlas) {
  draw2d::DrawList list(1.5f);
  TextStyle s = style(16);
  s.color = draw2d::Color::hex(0xF4F5F7);
  TextOptions o;
  o.rich = true;
  const TextLayout l = layoutText(fonts(), "No <color=#FF7A1A>connection.</color> Retry", s, o);
  drawText(list, fonts(), l, {10.3f, 20.2f}, 0.5f);
  // Three colour runs, in order.
  ASSERT_EQ(list.commands().size(), 3u);
  const auto& mid = std::get<draw2d::TextCmd>(list.commands()[1]);
  EXPECT_EQ(mid.color, draw2d::Color::hex(0xFF7A1A).faded(0.5f));
  EXPECT_EQ(mid.atlas, &fonts().atlas());
  EXPECT_EQ(mid.glyphCount, std::string("connection.").size());
  const draw2d::GlyphAtlas& atlas = fonts().atlas();
  ASSERT_GE(atlas.pageCount(), 1);
  for (const draw2d::GlyphQuad& q : list.glyphQuads()) {
    // Bitmaps are drawn texel for pixel.
    EXPECT_NEAR((q.u1 - q.u0), q.dst.w * 1.5f, 1e-3f);
    EXPECT_NEAR(q.dst.y * 1.5f, std::round(q.dst.y * 1.5f), 1e-3f);
    // Something was rasterised where the quad points.
    int ink = 0;
    const auto& page = atlas.page(q.page);
    for (int y = static_cast<int>(q.v0); y < static_cast<int>(q.v1); ++y)
      for (int x = static_cast<int>(q.u0); x < static_cast<int>(q.u1); ++x)
        ink += page.pixels[static_cast<std::size_t>(y) * page.size + x];
    EXPECT_GT(ink, 0);
  }
  // Another base colour for the untagged text; the tagged part keeps its own.
  draw2d::DrawList tinted(1.5f);
  drawText(tinted, fonts(), l, {10.3f, 20.2f}, draw2d::Color::hex(0x8A919E));
  ASSERT_EQ(tinted.commands().size(), 3u);
  EXPECT_EQ(std::get<draw2d::TextCmd>(tinted.commands()[0]).color, draw2d::Color::hex(0x8A919E));
  EXPECT_EQ(std::get<draw2d::TextCmd>(tinted.commands()[1]).color, draw2d::Color::hex(0xFF7A1A));
  // Drawing again rasterises nothing new.
  draw2d::DrawList again(1.5f);
  const auto regions = list.glyphQuads();
  drawText(again, fonts(), l, {10.3f, 20.2f});
  ASSERT_EQ(again.glyphQuads().size(), regions.size());
  for (std::size_t i = 0; i < regions.size(); ++i)
    EXPECT_EQ(again.glyphQuads()[i].u0, regions[i].u0);
}

TEST_F(TextTest, AwkwardInputLaysOutSafely) {
  // Tabs and carriage returns show as spaces; offsets stay those of the caller's text.
  const TextLayout tabs = layoutText(fonts(), "a\tb\r\nc", style(16), {});
  ASSERT_EQ(tabs.lines.size(), 2u);
  EXPECT_EQ(tabs.lines[1].textBegin, 5u);
  for (const LaidGlyph& g : tabs.glyphs) EXPECT_NE(g.glyph, 0u);
  // Invalid UTF-8, a huge size and a long text: no crash, something sensible.
  const TextLayout broken = layoutText(fonts(), "ok \xff\xfe end", style(16), box(100));
  EXPECT_FALSE(broken.lines.empty());
  TextOptions rich;
  rich.rich = true;
  const TextLayout huge = layoutText(fonts(), "<size=9000>W</size>", style(16), rich);
  draw2d::DrawList list(2);
  drawText(list, fonts(), huge, {0, 0});  // too large for the atlas: drawn as nothing
  EXPECT_TRUE(list.glyphQuads().empty());
  std::string longText;
  for (int i = 0; i < 2000; ++i) longText += "Kombinationen ";
  const TextLayout many = layoutText(fonts(), longText, style(16), box(400));
  EXPECT_GT(many.lines.size(), 100u);
  for (const TextLine& line : many.lines) ASSERT_LE(line.width, 400.01f);
}

TEST_F(TextTest, TextBlockLaysOutOnlyOnChange) {
  TextBlock block;
  block.set("25:12", style(64, 900), {});
  const TextLayout* first = &block.layout(fonts());
  const float width = first->size.x;
  block.set("25:12", style(64, 900), {});
  EXPECT_EQ(block.layout(fonts()).size.x, width);
  block.set("5:12", style(64, 900), {});
  EXPECT_LT(block.layout(fonts()).size.x, width);
}

}  // namespace
}  // namespace engine::text
