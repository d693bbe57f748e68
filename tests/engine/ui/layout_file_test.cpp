// Layout files: a panel's tree with geometry, styles, texts and groups; templates; tweens;
// app types and components from the registries; errors naming the file and the member; the
// theme file of the app; watching files for hot reload.
#include "engine/ui/layout_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "engine/core/resources.h"
#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui {
namespace {

// Parses layout JSON against the app's own theme file and checks the widgets, tweens and error
// messages that come out. Each parsing test takes a fresh loader, which points at one shared theme
// and translates a single term. A parse result has to be checked before use; its Panel then gives
// its widget tree to a canvas but keeps the tweens and templates, so it has to outlive their use.
// The file watcher is tested apart from this, on a temporary directory.
std::filesystem::path themeFile() {
  return std::filesystem::path(KAVRO_SOURCE_RESOURCES_DIR).parent_path() / "ui" / "theme.json";
}

// Loaded on first use and kept for the rest of the run, because loaders and canvases are given its
// address. A failed load throws, which leaves the static unset, so the next caller tries again.
const Theme& appTheme() {
  static Theme t = [] {
    auto loaded = Theme::load(themeFile());
    if (!loaded) throw std::runtime_error(loaded.message());
    return std::move(loaded.value());
  }();
  return t;
}

// The audioRow template comes after the root that uses it, so references go by name and not by
// place in the file. The two toggles share that template and differ only in their name and isOn.
// The tests look widgets up by these names and work out rectangles from these sizes, so a change
// here has to be carried over to them.
constexpr const char* kPanel = R"({
  "root": {"name": "pausePanel", "anchor": "stretch", "style": "scrim", "children": [
    {"type": "Image", "name": "sheet", "style": "sheet", "anchor": "center", "size": [640, 400],
     "layoutGroup": {"type": "vertical", "padding": [32, 32, 32, 32], "spacing": 12}, "children": [
      {"type": "Text", "name": "pausedLabel", "term": "PAUSED", "textStyle": "overline",
       "style": "text.accent", "layout": {"preferredHeight": 16}},
      {"type": "Button", "name": "continueButton", "style": "button.primary",
       "layout": {"preferredHeight": 64}, "children": [
        {"type": "Text", "name": "label", "anchor": "stretch", "text": "Continue",
         "textStyle": "labelPrimary", "align": "center"}]},
      {"use": "audioRow", "name": "musicToggle"},
      {"use": "audioRow", "name": "soundToggle", "isOn": true}
    ]},
    {"type": "Widget", "name": "tabs", "toggleGroup": true, "anchor": "stretch-bottom",
     "size": [0, 64], "margin": [0, 40, 0, 40], "children": [
      {"type": "Toggle", "name": "homeTab", "group": "tabs", "isOn": true},
      {"type": "Toggle", "name": "profileTab", "group": "tabs"}]}
  ]},
  "templates": {
    "audioRow": {"type": "Toggle", "style": "toggle.switch", "layout": {"preferredHeight": 56}}
  },
  "tweens": {
    "ShowPausePanel": {"activate": "pausePanel", "tracks": [
      {"target": "sheet", "move": [[0, -40], [0, 0]], "motion": "panelIn"},
      {"target": "pausePanel", "fade": [0, 1], "duration": 0.2}]}
  }
})";

// Returned by value, so a test can register its own widgets and components without changing the
// loader of another test.
LayoutLoader loader() {
  LayoutLoader l;
  l.theme = &appTheme();
  // Other terms come back unchanged, so an untranslated text would show as its key.
  l.translate = [](std::string_view term) {
    return term == "PAUSED" ? std::string("Paused") : std::string(term);
  };
  return l;
}

TEST(LayoutFile, BuildsTheTreeWithGeometryStylesAndTexts) {
  const LayoutLoader l = loader();
  auto panel = l.parse(kPanel, "pause.json");
  ASSERT_TRUE(panel.ok()) << panel.message();
  testing::UiFixture ui({1280, 720});
  // The panel's tree takes the place of the canvas's root, so root() below is "pausePanel" itself.
  ui.canvas.setRoot((*panel)->takeRoot());
  ui.canvas.setTheme(&appTheme());
  ui.frames(2);
  Widget& root = ui.root();
  EXPECT_EQ(root.name(), "pausePanel");
  auto* sheet = root.findAs<Image>("sheet");
  ASSERT_NE(sheet, nullptr);
  // Centred on 1280 × 720: (1280 - 640) / 2 = 320 and (720 - 400) / 2 = 160.
  EXPECT_EQ(sheet->rect(), (Rect{320, 160, 640, 400})) << "centred, its size";
  EXPECT_FLOAT_EQ(sheet->radius, 24) << "from the style's theme number";
  EXPECT_EQ(sheet->color, *appTheme().color("slate"));
  auto* paused = root.findAs<Text>("pausedLabel");
  ASSERT_NE(paused, nullptr);
  EXPECT_EQ(paused->text, "Paused");
  // The capitals are a matter of the font; the text itself stays as translated.
  EXPECT_TRUE(paused->font.upper);
  EXPECT_EQ(paused->color, *appTheme().color("ember"));
  auto* cont = root.findAs<Button>("continueButton");
  ASSERT_NE(cont, nullptr);
  // In the column: below the 32 padding, the 16-high label and the 12 gap.
  EXPECT_EQ(cont->rect(), (Rect{352, 560 - 32 - 16 - 12 - 64, 576, 64}));
  EXPECT_EQ(cont->color, *appTheme().color("ember"));
  auto* sound = root.findAs<Toggle>("soundToggle");
  ASSERT_NE(sound, nullptr);
  EXPECT_TRUE(sound->isOn()) << "the template's node with its own members over it";
  EXPECT_EQ(sound->lookKind, Toggle::Look::Switch);
  EXPECT_FALSE(root.findAs<Toggle>("musicToggle")->isOn());
  auto* tabs = root.find("tabs");
  // The margins take 40 off each side: 1280 - 2 * 40 = 1200.
  EXPECT_EQ(tabs->rect(), (Rect{40, 0, 1200, 64})) << "stretched along the bottom with margins";
  auto* profile = root.findAs<Toggle>("profileTab");
  // homeTab is on in the file, so turning this one on has to turn that one off.
  profile->press();
  EXPECT_FALSE(root.findAs<Toggle>("homeTab")->isOn()) << "one group";
}

TEST(LayoutFile, TweensAndTemplatesComeWithThePanel) {
  const LayoutLoader l = loader();
  auto loaded = l.parse(kPanel, "pause.json");
  ASSERT_TRUE(loaded.ok()) << loaded.message();
  Panel& panel = **loaded;
  testing::UiFixture ui;
  // Here the tree goes below the fixture's root instead of replacing it, and adopt returns the
  // widget in its new place.
  Widget& root = ui.root().adopt(panel.takeRoot());
  ui.canvas.addTweens(panel.tweens());
  // Hidden first, so that the tween's "activate" has an effect to check: play has to show the
  // panel at once, before a frame runs.
  root.setActive(false);
  panel.tweens().play("ShowPausePanel");
  EXPECT_TRUE(root.activeSelf());
  // Enough frames for both tracks to end; the longer one takes its 0.3 from the theme's panelIn
  // motion. The widgets must then rest on each track's last value.
  ui.frames(30);
  EXPECT_EQ(root.find("sheet")->translation, (Vec2{0, 0}));
  EXPECT_FLOAT_EQ(root.alpha, 1);

  // Templates can still be built after takeRoot, which is how rows are added to a panel already on
  // screen.
  auto row = panel.instantiate("audioRow", *root.find("sheet"));
  ASSERT_TRUE(row.ok()) << row.message();
  EXPECT_EQ((*row)->typeName(), "Toggle");
  EXPECT_FALSE(panel.instantiate("nope", root).ok());
  // require checks both the name and the type, and its message tells a missing widget from one of
  // another type.
  auto sheet = panel.require<Image>(root, "sheet");
  EXPECT_TRUE(sheet.ok());
  auto wrong = panel.require<Button>(root, "sheet");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.message(), "pause.json: \"sheet\" is a Image");
  EXPECT_EQ(panel.require<Button>(root, "gone").message(), "pause.json: no widget named \"gone\"");
}

TEST(LayoutFile, MistakesNameTheFileAndTheMember) {
  struct Case {
    const char* json;
    const char* message;
  };
  // A message is the file name, the path to the member and then the mistake. Paths join members
  // with dots and count array elements from 0, so root.children[0].anchorMin belongs to the root's
  // first child. Names that point at nothing, such as a group or a tween target, are reported at
  // the member that holds them.
  const Case cases[] = {
      {R"({"root": {"type": "Buton"}})", "p.json: root.type: unknown widget type \"Buton\""},
      {R"({"root": {"children": [{"anchorMin": [0]}]}})",
       "p.json: root.children[0].anchorMin: expected [x, y]"},
      {R"({"root": {"children": [{"type": "Text", "colour": "ember"}]}})",
       "p.json: root.children[0].colour: unknown member of a Text"},
      {R"({"root": {"type": "Image", "color": "embr"}})",
       "p.json: root.color: no theme colour \"embr\""},
      {R"({"root": {"style": "buton"}})", "p.json: root.style: no theme style \"buton\""},
      {R"({"root": {"anchor": "middle"}})", "p.json: root.anchor: unknown anchor \"middle\""},
      {R"({"root": {"layoutGroup": {"type": "grid", "count": 0}}})",
       "p.json: root.layoutGroup.count: expected 1 … 1000"},
      {R"({"root": {"use": "row"}})", "p.json: root.use: no template \"row\""},
      {R"({"root": {"type": "Toggle", "group": "tabs"}})",
       "p.json: root.group: no widget named \"tabs\""},
      {R"({"root": {"components": [{"type": "Wobble"}]}})",
       "p.json: root.components[0].type: unknown component \"Wobble\""},
      {R"({"root": {}, "tweens": {"T": {"tracks": [{"target": "x", "fade": [0, 1]}]}}})",
       "p.json: tweens.T.tracks[0].target: no widget named \"x\""},
      {R"({"root": {"name": "r"}, "tweens": {"T": {"tracks": [{"target": "r"}]}}})",
       "p.json: tweens.T.tracks[0].move: a track needs move, scale or fade"},
      {R"({"rot": {}})", "p.json: rot: unknown member (root, templates, tweens)"},
      {R"({"root": {"type": "Text", "textStyle": "huge"}})",
       "p.json: root.textStyle: no theme text style \"huge\""},
      {R"({"root": )", "p.json: "},
  };
  const LayoutLoader l = loader();
  for (const auto& c : cases) {
    auto p = l.parse(c.json, "p.json");
    ASSERT_FALSE(p.ok()) << c.json;
    // rfind from position 0 matches only at the very start, so this compares a prefix. The row
    // with broken JSON uses that to fix the file name and leave the parser's own words open.
    EXPECT_EQ(p.message().rfind(c.message, 0), 0u) << p.message();
  }
  // Deep nesting is refused rather than followed.
  std::string deep = R"({"root": )";
  // Each round opens an object and an array, and the second loop closes as many. The JSON stays
  // well formed, so only its depth can be refused.
  for (int i = 0; i < 100; ++i) deep += R"({"children": [)";
  deep += "{}";
  for (int i = 0; i < 100; ++i) deep += "]}";
  deep += "}";
  auto p = l.parse(deep, "p.json");
  ASSERT_FALSE(p.ok());
  EXPECT_NE(p.message().find("nested too deep"), std::string::npos);
}

// Filled in by the reader registered below. partner does not own its widget; it points to another
// one in the same tree and stays null until that tree is built.
struct Wobble : Component {
  Widget* partner = nullptr;
  float amount = 0;
};

TEST(LayoutFile, AppTypesAndComponentsComeFromTheRegistries) {
  LayoutLoader l = loader();
  struct Fancy : ScrollView {
    using ScrollView::ScrollView;
    float bounce = 0;
  };
  l.registerWidget(
      "FancyScroll", [] { return std::make_unique<Fancy>(); },
      [](Widget& w, std::string_view key, const json::Node& v, const std::string&,
         LoadScope&) -> Result<Read> {
        // NotMine hands the member on, which lets "vertical" and "horizontal" on the same node
        // reach the scroll view's reader.
        if (key != "bounce") return Read::NotMine;
        // The cast holds because this reader is registered together with the maker that builds a
        // Fancy.
        static_cast<Fancy&>(w).bounce = static_cast<float>(v.asDouble());
        return Read::Mine;
      });
  l.registerComponent("Wobble",
                      [](Widget& w, const json::Node& n, const std::string& path,
                         LoadScope& scope) -> Result<void> {
                        auto& c = w.attach<Wobble>();
                        if (auto a = n.member("amount"))
                          c.amount = static_cast<float>(a->asDouble());
                        if (auto p = n.member("partner")) {
                          const std::string name = p->asString();
                          WidgetRef ref = w.ref();
                          // "other" comes after "list" in the file, so it does not exist yet while
                          // this component is read. The lookup waits until the tree is complete.
                          // The name, path and widget handle are copied because this function has
                          // returned by then; scope is held by reference and has to live until the
                          // call.
                          scope.later([ref, name, path, &scope](Widget& root) -> Result<void> {
                            auto partner = scope.widget(root, name, path + ".partner");
                            // Returning the error makes the whole parse fail, with a path that
                            // ends in ".partner".
                            if (!partner) return partner.error();
                            ref.get()->get<Wobble>()->partner = *partner;
                            return {};
                          });
                        }
                        return {};
                      });
  auto p = l.parse(R"({"root": {"children": [
      {"type": "FancyScroll", "name": "list", "bounce": 2, "vertical": false, "horizontal": true,
       "components": [{"type": "Wobble", "amount": 0.5, "partner": "other"}]},
      {"name": "other"}]}})",
                   "p.json");
  ASSERT_TRUE(p.ok()) << p.message();
  Widget& root = (*p)->root();
  auto* list = root.findAs<Fancy>("list");
  ASSERT_NE(list, nullptr);
  EXPECT_FLOAT_EQ(list->bounce, 2);
  EXPECT_TRUE(list->horizontal) << "the scroll view's own members read as such";
  ASSERT_NE(list->get<Wobble>(), nullptr);
  EXPECT_FLOAT_EQ(list->get<Wobble>()->amount, 0.5f);
  // Already set when parse returns, so the postponed lookups run inside it and need no frame.
  EXPECT_EQ(list->get<Wobble>()->partner, root.find("other"));
}

// These values repeat the theme file on purpose: a change of design there has to be made here as
// well.
TEST(LayoutFile, TheAppThemeHasBothVariantsAndTheDesignsValues) {
  const Theme& t = appTheme();
  EXPECT_EQ(t.variants(), (std::vector<std::string>{"dark", "light"}));
  EXPECT_EQ(t.color("ember"), Color::fromHex("#FF7A1A"));
  EXPECT_EQ(t.color("night"), Color::fromHex("#0E0F12"));
  EXPECT_EQ(t.number("radius.card"), 16.0f);
  EXPECT_EQ(t.number("size.touch"), 48.0f);
  ASSERT_TRUE(t.motion("panelIn"));
  EXPECT_DOUBLE_EQ(t.motion("panelIn")->duration, 0.3);
  // Layouts name styles by string, so a style renamed in the theme would not show up when
  // compiling.
  for (const char* s :
       {"button", "button.primary", "toggle.switch", "input", "card", "sheet", "pageDots"})
    EXPECT_NE(t.style(s), nullptr) << s;
}

TEST(LayoutFile, TheWatcherReportsChangedFiles) {
  // The process id keeps test runs on one machine out of each other's directory.
  const auto dir =
      std::filesystem::temp_directory_path() / ("kavro-watch-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "panel.json";
  std::ofstream(file) << "{}";
  FileWatcher w;
  w.watch(file);
  // A file that does not exist may be watched too, and the first poll reports neither of the two.
  w.watch(dir / "missing.json");
  EXPECT_TRUE(w.poll().empty());
  // The write time is moved by hand, since a quick rewrite could get the same timestamp and pass
  // for no change.
  std::filesystem::last_write_time(
      file, std::filesystem::last_write_time(file) + std::chrono::seconds(2));
  EXPECT_EQ(w.poll(), (std::vector<std::filesystem::path>{file}));
  // A change is reported once; the poll that returned it has taken the new time as known.
  EXPECT_TRUE(w.poll().empty());
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(w.poll().empty()) << "a missing file is waited for, not reported";
}

}  // namespace
}  // namespace engine::ui
