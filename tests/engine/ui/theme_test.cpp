// The theme: values by name, variants, styles extending styles, errors that name the member;
// styles and colours applied to widgets and switched with the variant.
#include "engine/ui/theme.h"

#include <gtest/gtest.h>

#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui {
namespace {

// Values refer to one another by name. In dark, surface is an alias of night; in light it is a
// white of its own. Accent, soft and ink come out the same in both, so surface is the colour that
// tells the variants apart in the tests.
constexpr const char* kTheme = R"({
  "variants": ["dark", "light"],
  "colors": {
    "dark": {"night": "#0E0F12", "ember": "#FF7A1A", "accent": "ember", "surface": "night",
             "soft": "#FF7A1A29", "ink": "#16110C"},
    "light": {"night": "#F6F7F9", "ember": "#FF7A1A", "accent": "ember", "surface": "#FFFFFF",
              "soft": "#FF7A1A29", "ink": "#16110C"}
  },
  "text": {"label": {"font": "Inter", "weight": 600, "size": 14, "lineHeight": 1.3,
                     "tracking": 0.04, "upper": true}},
  "numbers": {"radius": {"control": 12}, "size": {"touch": 48}},
  "shadows": {"card": [{"offset": [0, 4], "blur": 12, "color": "#00000040"}]},
  "motion": {"press": {"duration": 0.12, "easing": [0.2, 0.8, 0.2, 1]},
             "slide": {"duration": 0.3, "easing": "easeOut"}},
  "styles": {
    "button": {"fill": "surface", "radius": "radius.control", "content": "ember",
               "fill.pressed": "soft", "pressedScale": 0.98, "transition": "press"},
    "button.primary": {"extends": "button", "fill": "accent", "content": "ink"}
  }
})";

TEST(Theme, LooksValuesUpByNameAndVariant) {
  auto t = Theme::parse(kTheme, "theme.json");
  ASSERT_TRUE(t.ok()) << t.message();
  EXPECT_EQ(t->variants(), (std::vector<std::string>{"dark", "light"}));
  // The first variant listed is the current one after parsing.
  EXPECT_EQ(t->variant(), "dark");
  EXPECT_EQ(t->color("accent"), Color::fromHex("#FF7A1A")) << "a colour naming a colour";
  EXPECT_EQ(t->color("surface"), Color::fromHex("#0E0F12"));
  // Eight hex digits carry the alpha in the last two: 0x29 is 41, and 41 / 255 is about 0.16.
  EXPECT_NEAR(t->color("soft")->a, 0x29 / 255.0f, 1e-6);
  EXPECT_EQ(t->color("#123456"), Color::fromHex("#123456"));
  EXPECT_FALSE(t->color("nope"));
  ASSERT_TRUE(t->setVariant("light"));
  EXPECT_EQ(t->color("surface"), Color::fromHex("#FFFFFF"));
  EXPECT_FALSE(t->setVariant("sepia"));
  EXPECT_EQ(t->variant(), "light");

  ASSERT_NE(t->text("label"), nullptr);
  EXPECT_EQ(t->text("label")->weight, 600);
  EXPECT_TRUE(t->text("label")->upper);
  EXPECT_EQ(t->number("radius.control"), 12.0f);
  EXPECT_EQ(t->number("7.5"), 7.5f);
  EXPECT_FALSE(t->number("radius.sheet"));
  ASSERT_NE(t->shadow("card"), nullptr);
  EXPECT_EQ(t->shadow("card")->front().blur, 12);
  EXPECT_DOUBLE_EQ(t->motion("press")->duration, 0.12);

  const Style* primary = t->style("button.primary");
  ASSERT_NE(primary, nullptr);
  // styleText gives the member as written, here the name accent, while styleNumber follows a name
  // such as radius.control to its value. button.primary replaces only fill and content; radius and
  // pressedScale reach it from button through extends.
  EXPECT_EQ(t->styleText(*primary, "fill"), "accent") << "its own value";
  EXPECT_EQ(t->styleNumber(*primary, "radius"), 12.0f) << "the base's value, token resolved";
  EXPECT_EQ(t->styleNumber(*primary, "pressedScale"), 0.98f);
}

TEST(Theme, ErrorsNameTheFileAndTheMember) {
  struct Case {
    const char* json;
    const char* message;
  };
  // The two colours naming each other and the two styles extending each other must end in an
  // error, not an endless lookup. The last row gives just the file name, leaving the wording of
  // the JSON syntax error open.
  const Case cases[] = {
      {R"({"colors": {"dark": {"a": "#12345"}}})",
       "theme.json: colors.dark.a: not a colour: #12345"},
      {R"({"colors": {"dark": {"a": "b", "b": "a"}}})",
       "theme.json: colors.dark.a: not a colour: b"},
      {R"({"variants": ["dark"], "colors": {}})",
       "theme.json: colors: no colours for the variant \"dark\""},
      {R"({"text": {"body": {"size": "big"}}})", "theme.json: text.body.size: expected a number"},
      {R"({"text": {"body": {"sise": 3}}})",
       "theme.json: text.body.sise: unknown text style member"},
      {R"({"motion": {"m": {"easing": [2, 0, 0, 1]}}})",
       "theme.json: motion.m.easing: the x of a control point lies outside 0 … 1"},
      {R"({"styles": {"a": {"extends": "b"}}})", "theme.json: styles.a.extends: no style \"b\""},
      {R"({"styles": {"a": {"extends": "b"}, "b": {"extends": "a"}}})",
       "theme.json: styles.a: extends itself through a"},
      {R"([1, 2])", "theme.json: value: expected an object"},
      {R"({"colors": )", "theme.json: "},
  };
  for (const auto& c : cases) {
    auto t = Theme::parse(c.json, "theme.json");
    ASSERT_FALSE(t.ok()) << c.json;
    // rfind from position 0 can match only at the very start, so each expected text is a prefix
    // and whatever follows it is free.
    EXPECT_EQ(t.message().rfind(c.message, 0), 0u) << t.message();
  }
}

TEST(Theme, StylesApplyToWidgetsAndAVariantSwitchRecoloursThem) {
  auto t = Theme::parse(kTheme, "theme.json");
  ASSERT_TRUE(t.ok());
  testing::UiFixture ui;
  auto& b = testing::placed<Button>(ui.root(), "b", {0, 0, 200, 56});
  b.style = "button.primary";
  auto& label = testing::placed<Text>(b, "label", {0, 0, 200, 56});
  auto& own = testing::placed<Image>(ui.root(), "own", {0, 100, 10, 10});
  own.style = "button";
  // The canvas is given the theme's address and goes on reading it, so t is declared before ui and
  // outlives it. Styles apply at once: the fill accent leads through ember to #FF7A1A, and the
  // transition press gives 0.12 s.
  ui.canvas.setTheme(&*t);
  EXPECT_EQ(b.color, *Color::fromHex("#FF7A1A"));
  EXPECT_FLOAT_EQ(b.radius, 12);
  EXPECT_FLOAT_EQ(b.pressedScale, 0.98f);
  EXPECT_FLOAT_EQ(b.transitionSeconds, 0.12f);
  ui.frame();
  EXPECT_EQ(label.color, *Color::fromHex("#16110C"))
      << "the label takes the button's content colour";

  // The style button fills with surface, so the switch to light would turn this widget white if
  // the style still decided its colour. Assigning a plain colour takes precedence over it.
  own.color = Color{0, 1, 0, 1};  // a presenter's own colour
  t->setVariant("light");
  ui.canvas.applyTheme();
  EXPECT_EQ(own.color, (Color{0, 1, 0, 1})) << "kept through the switch";
  auto& themed = testing::placed<Image>(ui.root(), "themed", {0, 200, 10, 10});
  // A themed value keeps the name, not the colour, so each applyTheme resolves it again for the
  // current variant; setVariant has to come first.
  themed.color = ColorValue::themed("surface");
  ui.canvas.applyTheme();
  EXPECT_EQ(themed.color, *Color::fromHex("#FFFFFF"));
  t->setVariant("dark");
  ui.canvas.applyTheme();
  EXPECT_EQ(themed.color, *Color::fromHex("#0E0F12"));
}

}  // namespace
}  // namespace engine::ui
