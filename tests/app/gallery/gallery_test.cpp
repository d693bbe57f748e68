// The gallery as a whole: a scripted journey through it without a window, its picture against
// the committed reference, the six languages' longest strings, hot reload of its files.
#include "app/gallery/gallery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "app/gallery/ui_app.h"
#include "engine/core/files.h"
#include "engine/render/image.h"

namespace kavro {
namespace {

namespace fs = std::filesystem;
using engine::platform::NullWindow;

// Drives the whole gallery inside the test process: each test makes a NullWindow, builds a UiHost
// on it here, advances time by calling frame, then looks widgets up by name in the canvas tree.
// The window is taken by reference and is declared before the host in each test, so it outlives
// the host. A failed create becomes an exception, because ASSERT macros need a function returning
// void; GoogleTest reports the throw as a failure of that test.
std::unique_ptr<UiHost> Host(engine::platform::Window& window) {
  auto h = UiHost::create(window);
  if (!h) throw std::runtime_error(h.message());
  return std::move(h.value());
}

TEST(Gallery, AScriptedJourneyPressesTypesDragsAndReads) {
  NullWindow window({1280, 720});
  auto host = Host(window);
  // The driver owns no clock: time it spends on frames reaches the gallery through this callback.
  engine::ui::UiDriver driver(host->canvas(), [&](double dt) { host->frame(dt); });
  driver.frames(30);
  auto r = driver.runFile(fs::path(KAVRO_TEST_DATA_DIR) / "ui" / "gallery_journey.txt");
  ASSERT_TRUE(r.ok()) << r.message();
  auto* picker = host->canvas().root().findAs<engine::ui::SnapList>("roundPicker");
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->selected(), 2);
  EXPECT_EQ(host->canvas().root().findAs<engine::ui::PageDots>("pickerDots")->current, 2)
      << "the dots follow";
  EXPECT_EQ(host->theme().variant(), "dark");
  auto* password = host->canvas().root().findAs<engine::ui::InputField>("passwordField");
  EXPECT_TRUE(password->revealed) << "shown by its toggle";
}

TEST(Gallery, ScriptMistakesNameTheLine) {
  NullWindow window({1280, 720});
  auto host = Host(window);
  engine::ui::UiDriver driver(host->canvas(), [&](double dt) { host->frame(dt); });
  struct Case {
    const char* script;
    const char* message;
  };
  const Case cases[] = {
      {"press nowhere", "j.txt:1: no widget named \"nowhere\""},
      {"wait 0.1\n\nkey Hyper+Tab", "j.txt:3: unknown modifier \"Hyper\""},
      {"assert-text galleryTitle \"Widgets\"",
       "j.txt:1: \"galleryTitle\" reads \"Components\", not \"Widgets\""},
      {"type \"unclosed", "j.txt:1: a text has no closing quote"},
      {"fly away", "j.txt:1: unknown command \"fly\""},
      {"screenshot x.png", "j.txt:1: no screen to take a screenshot of"},
      {"await-on lightTheme 0.1", "j.txt:1: \"lightTheme\" is off after 0 s"},
  };
  // The scripts share one host and driver, so whatever a script does before its mistake stays in
  // place for the next.
  for (const auto& c : cases) {
    auto r = driver.run(c.script, "j.txt");
    ASSERT_FALSE(r.ok()) << c.script;
    EXPECT_EQ(r.message(), c.message);
  }
}

TEST(Gallery, EveryLanguageShowsItsLongestStrings) {
  NullWindow window({1280, 720});
  auto host = Host(window);
  host->frame(1.0 / 60);
  auto* german = host->canvas().root().find("languageGerman");
  ASSERT_NE(german, nullptr);
  // Searches below the German section only, not from the root.
  auto* name = german->findAs<engine::ui::Text>("longestName");
  EXPECT_EQ(name->text, "Schlaghand-Uppercut zum Körper");
  for (const char* lang : {"English", "Spanish", "German", "French", "Italian", "Portuguese"})
    EXPECT_NE(host->canvas().root().find(std::string("language") + lang), nullptr) << lang;
}

// Returns the mean difference per colour channel and sets farPixels to the share of pixels with a
// channel off by more than 48; alpha is ignored. For a single pixel differing by 60 in red alone,
// the mean is 60 / 3 = 20 and the share is 1. The pixel count comes from a, so b must be at least
// as large, and a must not be empty.
double MeanDifference(const engine::render::Image& a, const engine::render::Image& b,
                      double& farPixels) {
  double sum = 0;
  std::size_t far = 0;
  const std::size_t n = a.rgba.size() / 4;
  for (std::size_t i = 0; i < n; ++i) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      const int d = std::abs(int(a.rgba[i * 4 + c]) - int(b.rgba[i * 4 + c]));
      sum += d;
      worst = std::max(worst, d);
    }
    if (worst > 48) ++far;
  }
  farPixels = static_cast<double>(far) / static_cast<double>(n);
  return sum / static_cast<double>(n * 3);
}

TEST(Gallery, ItsPictureMatchesTheReference) {
  auto window = NullWindow::withScreen({{540, 2960}, 1});
  if (!window) GTEST_SKIP() << "no offscreen GL: " << window.message();
  auto host = Host(**window);
  // Half a second of gallery time, in fixed steps so that the moment of the shot does not depend
  // on the machine's speed.
  for (int i = 0; i < 30; ++i) host->frame(1.0 / 60);
  const fs::path shot =
      fs::temp_directory_path() / ("kavro-gallery-" + std::to_string(::getpid()) + ".png");
  ASSERT_TRUE(host->screenshot(shot).ok());
  auto bytes = engine::files::read(shot);
  ASSERT_TRUE(bytes.ok());
  auto actual = engine::render::decodePng(*bytes);
  ASSERT_TRUE(actual.ok());
  const fs::path reference = fs::path(KAVRO_TEST_DATA_DIR) / "ui" / "gallery-540x2960.png";
  // Skips after writing, since comparing the shot with its own copy would prove nothing.
  if (const char* update = std::getenv("KAVRO_UPDATE_SCREENSHOTS"); update && *update == '1') {
    fs::copy_file(shot, reference, fs::copy_options::overwrite_existing);
    GTEST_SKIP() << "reference written: " << reference;
  }
  auto refBytes = engine::files::read(reference);
  ASSERT_TRUE(refBytes.ok()) << "no reference picture; KAVRO_UPDATE_SCREENSHOTS=1 writes it";
  auto expected = engine::render::decodePng(*refBytes);
  ASSERT_TRUE(expected.ok());
  // Equal sizes must be established first, because MeanDifference indexes both images by the first
  // one's pixel count.
  ASSERT_EQ(actual->width, expected->width);
  ASSERT_EQ(actual->height, expected->height);
  double far = 0;
  const double mean = MeanDifference(*actual, *expected, far);
  // Rasterisers differ a little at edges; a moved or missing control differs a lot.
  EXPECT_LT(mean, 1.5) << "mean difference per channel; the new picture is " << shot;
  // Catches small local changes that the mean dilutes: 0.3% of the pixels off by a full 255 would
  // add only about 0.77 to the mean, under its limit of 1.5.
  EXPECT_LT(far, 0.003) << "share of pixels far off; the new picture is " << shot;
  // On failure the shot stays, since the messages above point to it.
  if (!HasFailure()) fs::remove(shot);
}

TEST(Gallery, ItsFilesReloadWhileItRunsAndABrokenOneKeepsTheLast) {
  const fs::path dir = fs::temp_directory_path() / ("kavro-ui-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path source = fs::path(KAVRO_SOURCE_RESOURCES_DIR).parent_path() / "ui";
  for (const char* f : {"theme.json", "gallery.json"})
    fs::copy_file(source / f, dir / f, fs::copy_options::overwrite_existing);
  // Set before the host is created, so that it loads the copies and the edits below never touch
  // the source files.
  setenv("KAVRO_UI", dir.c_str(), 1);
  NullWindow window({1280, 720});
  auto host = Host(window);
  host->watchFiles();
  host->frame(1.0 / 60);
  // Replaces the first match only. A failed ASSERT in here leaves just the lambda, and the test
  // goes on.
  auto edit = [&](const char* file, const std::string& from, const std::string& to) {
    std::string text = *engine::files::read(dir / file);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, from.size(), to);
    // The temporary stream closes at the end of this statement, so its write cannot land after the
    // time set next.
    std::ofstream(dir / file) << text;
    fs::last_write_time(dir / file, fs::last_write_time(dir / file) + std::chrono::seconds(5));
  };
  edit("gallery.json", "\"text\": \"Components\"", "\"text\": \"Widgets\"");
  EXPECT_TRUE(host->reloadChanged());
  host->frame(1.0 / 60);
  EXPECT_EQ(host->canvas().root().findAs<engine::ui::Text>("galleryTitle")->text, "Widgets");

  edit("theme.json", "\"ember\": \"#FF7A1A\"", "\"ember\": \"#00FF00\"");
  EXPECT_TRUE(host->reloadChanged());
  EXPECT_EQ(host->theme().color("ember"), engine::ui::Color::fromHex("#00FF00"));
  edit("gallery.json", "\"root\": {", "\"root\": {\"type\": \"Nonsense\",");
  // True means that a change was noticed, not that the new file was accepted.
  EXPECT_TRUE(host->reloadChanged());
  EXPECT_EQ(host->canvas().root().findAs<engine::ui::Text>("galleryTitle")->text, "Widgets")
      << "the last good tree stays";
  // Later tests in this process must not look for their files in the directory removed next.
  unsetenv("KAVRO_UI");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kavro
