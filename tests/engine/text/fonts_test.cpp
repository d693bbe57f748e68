/*
 * Checks font lookup by family and weight, icon names, and the loading of a font folder. Most
 * cases share the fixture's one loaded font set and go from the id a lookup returns to the face it
 * indexes. The folder cases build a temporary directory step by step, so each load also sees what
 * the earlier steps left there.
 */
#include "engine/text/fonts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/files.h"
#include "engine/core/resources.h"
#include "tests/engine/text/text_fixture.h"
#include "tests/support/test_runtime.h"

namespace engine::text {
namespace {

namespace fs = std::filesystem;

TEST_F(TextTest, TheAppsFamiliesAndWeightsAreThere) {
  for (const char* family : {"Inter", "Inter Display"})
    for (int weight : {400, 500, 600, 700, 800, 900}) {
      const FontId id = fonts().find(family, weight);
      // Stops here on a failed lookup, since the id is used as an index into faces() below.
      ASSERT_TRUE(id.valid()) << family << " " << weight;
      EXPECT_EQ(fonts().faces()[id.value].weight, weight) << family;
      EXPECT_EQ(fonts().faces()[id.value].family, family);
      EXPECT_FALSE(fonts().faces()[id.value].italic);
    }
  EXPECT_TRUE(fonts().hasFamily("Material Icons"));
  EXPECT_FALSE(fonts().find("Comic", 400).valid());
}

TEST_F(TextTest, NearestWeightFollowsTheCssRule) {
  struct Case {
    int wanted;
    // Between 400 and 500 the search goes up first, so 450 gives 500. Below 400 lighter faces come
    // first, but there are none, so 350 gives 400. Above 500 heavier ones come first, and 1000,
    // with nothing heavier, falls back to 900.
    int got;
  } cases[] = {{100, 400}, {450, 500}, {550, 600}, {1000, 900}, {650, 700}, {350, 400}};
  for (const Case& c : cases)
    EXPECT_EQ(fonts().faces()[fonts().find("Inter", c.wanted).value].weight, c.got) << c.wanted;
}

TEST_F(TextTest, IconsByName) {
  // Names the design uses, with the code points the icon font maps them to.
  EXPECT_EQ(fonts().iconCodepoint("pause"), U'\ue034');
  EXPECT_EQ(fonts().iconCodepoint("sports_mma"), U'\uea2c');
  // The same code point as UTF-8: U+E034 becomes the three bytes EE 80 B4.
  EXPECT_EQ(fonts().icon("pause"), "\xee\x80\xb4");
  for (const char* name : {"play_arrow", "skip_next", "fast_rewind", "emoji_events", "cloud_off",
                           "chevron_right", "self_improvement", "restart_alt"}) {
    auto cp = fonts().iconCodepoint(name);
    ASSERT_TRUE(cp) << name;
    EXPECT_TRUE(fonts().hasGlyph(fonts().find("Material Icons", 400), *cp)) << name;
  }
  EXPECT_FALSE(fonts().iconCodepoint("no_such_icon"));
}

TEST(FontsLoad, MissingOrBrokenFoldersFailClearly) {
  engine::testing::TempDir temp;
  const fs::path dir = temp.path() / "fonts";
  auto missing = Fonts::load(dir);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.message().find("no folder"), std::string::npos);

  fs::create_directories(dir);
  ASSERT_TRUE(files::writeAtomic(dir / "Broken.otf", "not a font at all"));
  ASSERT_TRUE(files::writeAtomic(dir / "notes.txt", "hello"));
  auto broken = Fonts::load(dir);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.message().find("no font"), std::string::npos);

  // A broken file beside good ones is skipped.
  fs::copy_file(TextTest::fontsDir() / "Inter-Regular.otf", dir / "Inter-Regular.otf");
  auto one = Fonts::load(dir);
  ASSERT_TRUE(one) << one.message();
  // Broken.otf and notes.txt are still in the folder, so the copied font is the one face that
  // counts.
  EXPECT_EQ((*one)->faces().size(), 1u);
}

}  // namespace
}  // namespace engine::text
