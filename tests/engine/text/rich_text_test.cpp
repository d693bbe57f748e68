#include "engine/text/rich_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine::text {
namespace {

using draw2d::Color;

// A span written compactly: text, bold, size, colour (0 = none).
struct Expect {
  std::string text;
  bool bold = false;
  float size = 0;
  std::uint32_t rgb = 0;
};

void expectSpans(const char* markup, const std::string& plain, const std::vector<Expect>& spans) {
  SCOPED_TRACE(markup);
  const RichText r = parseRichText(markup, 40);
  EXPECT_EQ(r.plain, plain);
  ASSERT_EQ(r.spans.size(), spans.size());
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const RichSpan& s = r.spans[i];
    EXPECT_EQ(s.begin, at) << i;
    EXPECT_EQ(r.plain.substr(s.begin, s.end - s.begin), spans[i].text) << i;
    EXPECT_EQ(s.bold, spans[i].bold) << i;
    EXPECT_FLOAT_EQ(s.size, spans[i].size) << i;
    EXPECT_EQ(s.hasColor, spans[i].rgb != 0) << i;
    if (spans[i].rgb) {
      EXPECT_EQ(s.color, Color::hex(spans[i].rgb)) << i;
    }
    at = s.end;
  }
  EXPECT_EQ(at, r.plain.size());
}

TEST(RichText, TagsBecomeStyledSpans) {
  expectSpans("ROUND 2<color=#B7BDC8>/6</color>", "ROUND 2/6",
              {{"ROUND 2"}, {"/6", false, 0, 0xB7BDC8}});
  // The clock's seconds at 70 % of the size.
  expectSpans("03<size=70%>:12</size>", "03:12", {{"03"}, {":12", false, 28}});
  expectSpans("<b>JAB</b> + <b>CROSS</b>", "JAB + CROSS",
              {{"JAB", true}, {" + "}, {"CROSS", true}});
  // Nesting: inner tags win, outer ones come back.
  expectSpans("a<size=20>b<color=#FF7A1A>c<b>d</b></color>e</size>f", "abcdef",
              {{"a"},
               {"b", false, 20},
               {"c", false, 20, 0xFF7A1A},
               {"d", true, 20, 0xFF7A1A},
               {"e", false, 20},
               {"f"}});
  // A percentage of a percentage is of the enclosing size.
  expectSpans("<size=50%><size=50%>x</size></size>", "x", {{"x", false, 10}});
  expectSpans("one<br>two\nthree", "one\ntwo\nthree", {{"one\ntwo\nthree"}});
}

TEST(RichText, MalformedTagsAreText) {
  expectSpans("a < b", "a < b", {{"a < b"}});
  expectSpans("<i>x</i>", "<i>x</i>", {{"<i>x</i>"}});
  expectSpans("<color=red>x", "<color=red>x", {{"<color=red>x"}});
  expectSpans("<size=-3>x", "<size=-3>x", {{"<size=-3>x"}});
  expectSpans("<size=12abc>x", "<size=12abc>x", {{"<size=12abc>x"}});
  expectSpans("<b", "<b", {{"<b"}});
  expectSpans("1 <<b>2</b>", "1 <2", {{"1 <"}, {"2", true}});
  // Closing what was never opened drops the tag; an unclosed tag runs to the end.
  expectSpans("</b>x</color>y", "xy", {{"xy"}});
  expectSpans("<b>bold to the end", "bold to the end", {{"bold to the end", true}});
  // #RRGGBBAA carries alpha.
  const RichText alpha = parseRichText("<color=#FF000080>x</color>", 16);
  ASSERT_EQ(alpha.spans.size(), 1u);
  EXPECT_NEAR(alpha.spans[0].color.a, 128.0f / 255, 1e-6);
  EXPECT_TRUE(parseRichText("", 16).spans.empty());
}

}  // namespace
}  // namespace engine::text
