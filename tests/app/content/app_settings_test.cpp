// AppSettings: replacing and restoring the settings in force, and loading them from the built-in
// "Settings" resource and a settings file: overrides, unknown members, malformed files, and
// secrets kept out of the log.
#include "app/content/app_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "tests/support/test_runtime.h"

namespace kavro {
namespace {

// Drives AppSettings through set, reset, Apply, LoadFile and Load, and reads the outcome from
// current and from the log. The settings, the environment variable KAVRO_SETTINGS and the recent
// log lines are shared by the whole process, so the fixture clears the first two before and after
// each test. Load goes from the defaults to the built-in resource and then to the file named by
// the variable. Logged searches the recent lines for a text, both to find expected reports and to
// show that values stay out of them.
bool Logged(const std::string& text) {
  const auto lines = engine::log::recentLines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Comparing the written JSON covers the serialised members in one step, and a mismatch prints both
// texts in full.
std::string Json(const AppSettings& s) {
  return engine::json::write(s);
}

class AppSettingsTest : public ::testing::Test {
 protected:
  // A KAVRO_SETTINGS set in the shell that runs the tests would change what Load yields, and
  // settings left by another test would change the starting point. Console output is off, but the
  // recent lines that Logged reads are still kept.
  AppSettingsTest() {
    engine::log::setConsole(false);
    AppSettings::reset();
    ::unsetenv("KAVRO_SETTINGS");
  }
  ~AppSettingsTest() override {
    ::unsetenv("KAVRO_SETTINGS");
    AppSettings::reset();
    engine::log::setConsole(true);
  }
  // Writes a settings file for one test and returns its path. The stream is a temporary, so it is
  // flushed and closed at the end of its statement, before anyone opens the path.
  std::filesystem::path file(const std::string& name, const std::string& text) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  engine::testing::TempDir dir;
};

TEST_F(AppSettingsTest, SetKeepsTheContentStorageBaseEndingInASlashAndResetRestores) {
  AppSettings settings;
  settings.supportEmail = "care@kavro.app";
  settings.AWS3_ASSET_BASE_URL = "https://cdn.kavro.app/bundles";
  // The base goes in without a slash at its end and is read back with one, so current can differ
  // from what was passed to set.
  AppSettings::set(settings);
  EXPECT_EQ(AppSettings::current().supportEmail, "care@kavro.app");
  EXPECT_EQ(AppSettings::current().AWS3_ASSET_BASE_URL, "https://cdn.kavro.app/bundles/");

  AppSettings::reset();
  EXPECT_EQ(Json(AppSettings::current()), Json(AppSettings{}));
}

TEST_F(AppSettingsTest, BuiltInSettingsResourceHoldsTheDefaults) {
  // Starts from a value that is not the default, so the comparison below fails if Load merely
  // leaves the old settings in place.
  AppSettings changed;
  changed.supportEmail = "stale@kavro.app";
  AppSettings::set(changed);
  AppSettings::Load(engine::Resources(KAVRO_SOURCE_RESOURCES_DIR));
  EXPECT_EQ(Json(AppSettings::current()), Json(AppSettings{}));
  // The comma shows that more names follow: members present in the resource are logged as
  // overrides even where their value equals the default.
  EXPECT_TRUE(Logged("settings \"Settings\" override: URL_KAVRO,"));
}

// A fresh install contacts no outside host: nothing in the built-in settings names one the app
// would reach by itself, until the user configures it. Nor does it carry a password that every
// install would share.
TEST_F(AppSettingsTest, AFreshInstallNamesNoServiceToContactAndCarriesNoPassword) {
  // The order matters: the first round sees the defaults the fixture has just restored, the second
  // what Load made of the resource.
  for (bool fromResource : {false, true}) {
    SCOPED_TRACE(fromResource ? "built-in resource" : "defaults");
    if (fromResource) AppSettings::Load(engine::Resources(KAVRO_SOURCE_RESOURCES_DIR));
    const AppSettings& s = AppSettings::current();
    EXPECT_EQ(s.AWS3_ASSET_BASE_URL, "");
    EXPECT_EQ(s.analyticsUrl, "");
    EXPECT_EQ(s.analyticsApiKey, "");
    EXPECT_EQ(s.probePassword, "");
  }
  // Configured, they must be addresses the app can use; an empty one turns the feature off.
  EXPECT_TRUE(AppSettings::Apply(
      R"({"AWS3_ASSET_BASE_URL": "", "analyticsUrl": "", "probePassword": ""})", "off.json"));
  // A host without a scheme, a scheme other than http, and again a missing scheme for the other
  // address. The message has to mention http, so that the reader learns what is expected.
  for (const char* text : {R"({"AWS3_ASSET_BASE_URL": "assets.kavro.app/"})",
                           R"({"AWS3_ASSET_BASE_URL": "ftp://assets.kavro.app/"})",
                           R"({"analyticsUrl": "analytics.kavro.app"})"}) {
    auto applied = AppSettings::Apply(text, "bad.json");
    ASSERT_FALSE(applied.ok()) << text;
    EXPECT_NE(applied.message().find("http"), std::string::npos) << applied.message();
  }
}

TEST_F(AppSettingsTest, FileOverridesOnlyTheKeysItHasAndLogsTheirNamesNotTheirValues) {
  // 32 lower-case hex digits, the form that is accepted; the malformed cases further down show
  // that upper case or 31 digits are refused.
  const std::string key = "0123456789abcdef0123456789abcdef";
  auto applied =
      AppSettings::Apply(R"({"supportEmail": "help@kavro.app", "analyticsApiKey": ")" + key +
                             R"(", "AWS3_ASSET_BASE_URL": "https://cdn.kavro.app",
                                        "unknownSetting": {"nested": [1, 2]}, "URL_KAVRO": null})",
                         "test.json");
  ASSERT_TRUE(applied.ok()) << applied.message();
  // The names do not come in the order of the file, where the key stands before the storage base.
  // The unknown member and the null one are not listed.
  EXPECT_EQ(*applied,
            (std::vector<std::string>{"supportEmail", "AWS3_ASSET_BASE_URL", "analyticsApiKey"}));
  const AppSettings& s = AppSettings::current();
  EXPECT_EQ(s.supportEmail, "help@kavro.app");
  EXPECT_EQ(s.analyticsApiKey, key);
  EXPECT_EQ(s.AWS3_ASSET_BASE_URL, "https://cdn.kavro.app/");
  // A null member counts as absent: it neither clears the value nor fails the text.
  EXPECT_EQ(s.URL_KAVRO, AppSettings{}.URL_KAVRO);
  EXPECT_EQ(s.probePassword, AppSettings{}.probePassword);

  // A second file goes over the first, not over the defaults.
  ASSERT_TRUE(AppSettings::Apply(R"({"backendTitleId": "T1TLE"})", "second.json").ok());
  // The mail address set by the first text survives the second, which does not mention it.
  EXPECT_EQ(AppSettings::current().supportEmail, "help@kavro.app");
  EXPECT_EQ(AppSettings::current().backendTitleId, "T1TLE");

  EXPECT_TRUE(
      Logged("settings test.json override: supportEmail, AWS3_ASSET_BASE_URL, "
             "analyticsApiKey"));
  EXPECT_FALSE(Logged(key));
  EXPECT_FALSE(Logged("help@kavro.app"));
}

TEST_F(AppSettingsTest, MalformedTextFailsAndChangesNothing) {
  const std::string secret = "SecretPassw0rd!";  // the probe password's form, upper case
  struct Case {
    const char* name;
    std::string text;
  };
  // Several cases hold a valid member beside the bad one, such as a good mail address before a
  // numeric URL_KAVRO, so they show that nothing is applied unless everything is valid. The short
  // password has 14 characters, where one of 15 is accepted below. In the last case the password
  // is well formed and the numeric appVersion is what fails.
  const std::vector<Case> cases = {
      {"not JSON", "supportEmail = x"},
      {"truncated", R"({"supportEmail": "help@kavro.app")"},
      {"not an object", R"(["supportEmail"])"},
      {"wrong type", R"({"supportEmail": "help@kavro.app", "URL_KAVRO": 5})"},
      {"API key in upper case", R"({"analyticsApiKey": "0123456789ABCDEF0123456789ABCDEF"})"},
      {"API key too short", R"({"analyticsApiKey": "0123456789abcdef0123456789abcde"})"},
      {"probe password too short", R"({"probePassword": "Kv#probe-7Qz!x"})"},
      {"probe password with a blank", R"({"probePassword": "Kv#probe 7Qz!x2"})"},
      {"secret of the wrong type", R"({"probePassword": ")" + secret + R"(", "appVersion": 2})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto applied = AppSettings::Apply(c.text, "bad.json");
    ASSERT_FALSE(applied.ok());
    EXPECT_NE(applied.message().find("bad.json"), std::string::npos) << applied.message();
    // The error names its source but must not repeat the text it rejects, since messages can end
    // up in the log. The digits checked next begin both of the bad API keys.
    EXPECT_EQ(applied.message().find(secret), std::string::npos);
    EXPECT_EQ(applied.message().find("0123456789"), std::string::npos);
    // Because a failure changes nothing, each round of the loop starts from the defaults without a
    // reset.
    EXPECT_EQ(Json(AppSettings::current()), Json(AppSettings{}));
  }
}

TEST_F(AppSettingsTest, LoadFileReadsAFileAndFailsForAMissingOne) {
  // LoadFile returns the failure to its caller, whereas Load, tested below, logs it and goes on.
  EXPECT_FALSE(AppSettings::LoadFile(dir.path() / "missing.json").ok());
  EXPECT_EQ(Json(AppSettings::current()), Json(AppSettings{}));

  ASSERT_TRUE(AppSettings::LoadFile(file("s.json", R"({"probePassword": "Zz9!probe-only1"})")));
  EXPECT_EQ(AppSettings::current().probePassword, "Zz9!probe-only1");
  EXPECT_FALSE(Logged("Zz9!probe-only1"));
}

TEST_F(AppSettingsTest, LoadTakesTheFileOfTheEnvironmentOverTheBuiltInSettings) {
  const engine::Resources resources(KAVRO_SOURCE_RESOURCES_DIR);
  ::setenv("KAVRO_SETTINGS",
           file("env.json", R"({"workoutSubmissionEmail": "new@kavro.app"})").c_str(), 1);
  // setenv copied the path, so the temporary it came from may be gone by now.
  AppSettings::Load(resources);
  EXPECT_EQ(AppSettings::current().workoutSubmissionEmail, "new@kavro.app");
  EXPECT_EQ(AppSettings::current().supportEmail, AppSettings{}.supportEmail);

  // A malformed or missing file is reported and ignored; Load starts from the defaults again.
  for (const auto& path : {file("broken.json", R"({"supportEmail": )"), dir.path() / "nope.json"}) {
    SCOPED_TRACE(path.string());
    ::setenv("KAVRO_SETTINGS", path.c_str(), 1);
    AppSettings::Load(resources);
    // The address taken from env.json is gone too; it would still show here if Load built on the
    // settings in force.
    EXPECT_EQ(Json(AppSettings::current()), Json(AppSettings{}));
    EXPECT_TRUE(Logged(path.string()));
  }
}

TEST_F(AppSettingsTest, LoadWithoutTheBuiltInResourceKeepsTheDefaults) {
  // The fixture's folder is empty, so there is no "Settings" resource to find. Load still returns
  // normally and leaves usable settings.
  AppSettings::Load(engine::Resources(dir.path()));
  EXPECT_EQ(Json(AppSettings::current()), Json(AppSettings{}));
  EXPECT_TRUE(Logged("built-in settings missing"));
}

}  // namespace
}  // namespace kavro
