// MyConstants helpers: clock texts, month names, workout minutes, music and punch numbers, device
// kind, mail address check, week arithmetic, the feedback mail link, voice bundles and cultures.
#include "app/content/my_constants.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "app/content/app_settings.h"
#include "app/content/date_time.h"
#include "engine/core/files.h"
#include "engine/core/localization.h"
#include "tests/support/test_runtime.h"

namespace kavro {
namespace {

using engine::testing::TempDir;
using engine::testing::TestRuntime;

// A resources folder holding only a localization table, so that runtime-reading helpers see
// known translations.
constexpr std::string_view kLocalization = R"({
  "languages": [{"name": "English", "code": "en"}, {"name": "Spanish", "code": "es"},
                {"name": "German", "code": "de"}, {"name": "French", "code": "fr"}],
  "terms": {
    "EMAIL_HEADER": {"English": "Tell us how we can help:", "Spanish": "Cuéntanos:"},
    "Month1": {"English": "January"}, "Month2": {"English": "February"},
    "Month3": {"English": "March"}, "Month4": {"English": "April"}, "Month5": {"English": "May"},
    "Month6": {"English": "June"}, "Month7": {"English": "July"},
    "Month8": {"English": "August"}, "Month9": {"English": "September"},
    "Month10": {"English": "October"}, "Month11": {"English": "November"},
    "Month12": {"English": "December"}
  }})";

// Checks the MyConstants helpers mostly through tables of inputs and expected results. Several
// helpers come in two forms: one takes its inputs as arguments and is tested with tables, the
// other reads them from the running engine and needs a FixtureRuntime. That class writes a small
// localization table into a temporary folder and starts a runtime on it, so the translations are
// known. A test may adjust the configuration before the start, or change screen, preferences and
// language through rt() afterwards.
class FixtureRuntime {
 public:
  // Members are initialised in the order of their declaration: the folder, then the table written
  // into it, then the runtime that reads it. Moving runtime_ above written_ would start the
  // runtime before the table exists.
  explicit FixtureRuntime(const TestRuntime::Edit& edit = {})
      : written_(Write(resources_.path())), runtime_([&](engine::Runtime::Config& config) {
          config.resourcesDir = resources_.path();
          // Runs last, so a test's edit can override the folder as well.
          if (edit) edit(config);
        }) {}
  engine::Runtime& rt() { return runtime_.rt(); }

 private:
  // Returns a value so that it can run as a member initialiser, between the folder and the
  // runtime. A failed write is recorded as a test failure but does not stop the construction.
  static bool Write(const std::filesystem::path& dir) {
    auto written = engine::files::writeAtomic(dir / "Localization.json", kLocalization);
    EXPECT_TRUE(written.ok()) << (written ? "" : written.message());
    return written.ok();
  }
  TempDir resources_;
  bool written_;
  TestRuntime runtime_;
};

TEST(MyConstantsTime2String, FormatsRoundsHalvesToEvenAndCutsMinutes) {
  struct Case {
    float time;
    bool showSeconds;
    bool shortFormat;
    const char* expected;
  };
  // Negative times and NaN give zero. Seconds are rounded first, halves to the even number, so
  // 60.5 becomes 60 and 59.5 becomes 60 as well. Without seconds the rest is cut and not rounded:
  // 3599 stays at 59 minutes. Hours are not wrapped at a day: 360000 / 3600 gives 100.
  const Case cases[] = {
      {-5.0f, true, true, "00:00:00"},
      {0.0f, true, true, "00:00:00"},
      {0.5f, true, true, "00:00:00"},  // half to even: 0
      {1.5f, true, true, "00:00:02"},  // half to even: 2
      {59.5f, true, true, "00:01:00"},
      {60.5f, true, true, "00:01:00"},
      {61.4f, true, true, "00:01:01"},
      {3725.0f, true, false, "01h 02m 05s"},
      {3725.0f, true, true, "01:02:05"},
      {3599.0f, false, true, "00:59"},
      {3599.0f, false, false, "00h 59m"},
      {3599.5f, false, true, "01:00"},  // rounded to 3600 s before minutes are cut
      {360000.0f, true, true, "100:00:00"},
      {std::numeric_limits<float>::quiet_NaN(), true, true, "00:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MyConstants::Time2String(c.time, c.showSeconds, c.shortFormat), c.expected)
        << "time " << c.time << " showSeconds " << c.showSeconds << " short " << c.shortFormat;
  }
}

TEST(MyConstantsGetMonthName, IndexOutsideOneToElevenGivesTheTwelfthMonth) {
  // The table is passed in directly, so this test needs no runtime.
  auto localization = engine::Localization::parse(kLocalization);
  ASSERT_TRUE(localization.ok()) << localization.message();
  // Only 1 to 11 are looked up by their own number; 12 and anything out of range share the last
  // case, so a bad index yields a month and not an error.
  const std::pair<int, const char*> cases[] = {{1, "January"},  {11, "November"}, {12, "December"},
                                               {0, "December"}, {13, "December"}, {-1, "December"}};
  for (const auto& [index, expected] : cases)
    EXPECT_EQ(MyConstants::GetMonthName(index, *localization), expected) << index;
}

TEST(MyConstantsSmallTables, WorkoutMinutesMusicAndPunchNumbers) {
  // For the rounds listed with a time, the minutes are 5 × rounds + 5: 3 gives 20 and 8 gives 45.
  // The neighbours 2 and 9 give 0, as does a negative count.
  const std::pair<int, int> minutes[] = {{0, 0},  {2, 0},  {3, 20}, {4, 25},
                                         {7, 40}, {8, 45}, {9, 0},  {-3, 0}};
  for (const auto& [rounds, expected] : minutes)
    EXPECT_EQ(MyConstants::GetWorkoutTime(rounds), expected) << rounds;

  // Values 1 to 3 pass through unchanged; those outside fall back to 0.
  const std::pair<int, int> music[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {-1, 0}};
  for (const auto& [value, expected] : music)
    EXPECT_EQ(MyConstants::GetMusic(value), expected) << value;

  // A body punch has the number of the same punch to the head with "b" added. Names that are not
  // in the table come back as they are, and the match is case sensitive.
  const std::pair<const char*, const char*> numbers[] = {
      {"JAB", "1"},
      {"CROSS", "2"},
      {"HOOK_LEFT", "3"},
      {"HOOK_RIGHT", "4"},
      {"UPPERCUT_LEFT", "5"},
      {"UPPERCUT_RIGHT", "6"},
      {"JAB_BODY", "1b"},
      {"CROSS_BODY", "2b"},
      {"HOOK_LEFT_BODY", "3b"},
      {"HOOK_RIGHT_BODY", "4b"},
      {"UPPERCUT_LEFT_BODY", "5b"},
      {"UPPERCUT_RIGHT_BODY", "6b"},
      {"STEP_FRONT", "STEP_FRONT"},
      {"jab", "jab"},
      {"", ""},
  };
  for (const auto& [name, expected] : numbers)
    EXPECT_EQ(MyConstants::GetBoxingNumber(name), expected) << name;
}

// Density that gives a screen of `width` × `height` pixels the wanted diagonal.
float DpiFor(int width, int height, float inches) {
  // Inverts diagonal = pixels / density. For 1920 × 1200 at 10 inches the diagonal is about 2264
  // pixels, so the density is about 226. The cast comes before the product, so the squares are
  // computed as floats.
  return std::sqrt(static_cast<float>(width) * width + static_cast<float>(height) * height) /
         inches;
}

TEST(MyConstantsGetDeviceType, NeedsALargeDiagonalAndAWholeNumberRatioOfOne) {
  struct Case {
    int width, height;
    float inches;
    DEVICE expected;
  };
  // Both conditions count, and each has cases that fail on it alone. 1920 / 1080 is 1 in whole
  // numbers, so the last case is a phone only because of its 5.5 inches, while the first is one
  // only because of its ratio.
  const Case cases[] = {
      {2400, 1080, 8.0f, DEVICE::Phone},  // large, but 2400 / 1080 is 2 in whole numbers
      {1920, 1200, 10.0f, DEVICE::Tablet},
      {1200, 1920, 10.0f, DEVICE::Tablet},  // portrait tablet
      {2048, 1536, 7.0f, DEVICE::Tablet},
      {2048, 1536, 6.5f, DEVICE::Phone},  // 6.5 inches is not more than 6.5
      {2048, 1536, 5.0f, DEVICE::Phone},
      {1080, 1920, 5.5f, DEVICE::Phone},
  };
  for (const auto& c : cases) {
    const float dpi = DpiFor(c.width, c.height, c.inches);
    EXPECT_EQ(MyConstants::GetDeviceType(c.width, c.height, dpi), c.expected)
        << c.width << "x" << c.height << " at " << c.inches << " in";
  }
  // A density of zero would mean a division by zero, and an empty screen has no ratio; both count
  // as a phone.
  EXPECT_EQ(MyConstants::GetDeviceType(1920, 1200, 0.0f), DEVICE::Phone) << "unknown density";
  EXPECT_EQ(MyConstants::GetDeviceType(0, 0, 300.0f), DEVICE::Phone) << "no screen";
  // A 3-4-5 triangle: the diagonal is 5000 pixels, and 5000 / 500 is 10.
  EXPECT_FLOAT_EQ(MyConstants::DeviceDiagonalSizeInInches(3000, 4000, 500.0f), 10.0f);
}

TEST(MyConstantsGetDeviceType, ReadsTheRuntimeScreen) {
  FixtureRuntime fixture;  // a 1080 × 1920 phone at 400 dpi
  EXPECT_TRUE(MyConstants::IsPortrait());
  EXPECT_EQ(MyConstants::GetDeviceType(), DEVICE::Phone);
  // The square root of 1080² + 1920² is about 2202.9, and divided by 400 that is 5.507.
  EXPECT_NEAR(MyConstants::DeviceDiagonalSizeInInches(), 5.507f, 0.001f);

  // screen() gives access to the runtime's own value, so the assignment shows in the next call;
  // the helpers must not keep an earlier result.
  fixture.rt().screen() = engine::Screen{1920, 1200, DpiFor(1920, 1200, 10.0f)};
  EXPECT_FALSE(MyConstants::IsPortrait());
  EXPECT_EQ(MyConstants::GetDeviceType(), DEVICE::Tablet);
}

TEST(MyConstantsIsValidEmail, AcceptsOnlyOneBareAddress) {
  // The whole text must be one address, so blanks around it, a display name, a comment or a second
  // address fail. Dots may not begin or end a part or stand side by side. Inside quotes, blanks,
  // an @ and escaped quotes are allowed, but not a line break, and nothing may follow the closing
  // quote before the @. A domain in brackets must be closed and hold no further bracket.
  // Characters beyond ASCII are refused in the domain.
  const std::pair<const char*, bool> cases[] = {
      {"ann@example.com", true},
      {"ann.lee+gym@mail.example.co.uk", true},
      {"a@b", true},  // a domain needs no dot
      {"!#$%&'*+-/=?^_`{|}~@example.com", true},
      {"\"ann lee\"@example.com", true},
      {"\"ann@home\"@example.com", true},
      {"\"a\\\"b\"@example.com", true},
      {"\"\"@example.com", true},
      {"ann@[192.168.0.1]", true},
      {"ann@[IPv6:2001:db8::1]", true},
      {"", false},
      {"ann", false},
      {"@example.com", false},
      {"ann@", false},
      {" ann@example.com", false},
      {"ann@example.com ", false},
      {"Ann <ann@example.com>", false},
      {"<ann@example.com>", false},
      {"ann@example.com (Ann)", false},
      {"ann(home)@example.com", false},
      {"ann@@example.com", false},
      {"ann@b@example.com", false},
      {".ann@example.com", false},
      {"ann.@example.com", false},
      {"an..n@example.com", false},
      {"ann@example..com", false},
      {"ann@.example.com", false},
      {"ann@example.com.", false},
      {"an n@example.com", false},
      {"ann@exa mple.com", false},
      {"\"ann@example.com", false},
      {"\"ann\"x@example.com", false},
      {"\"a\nb\"@example.com", false},
      {"ann@[1.2.3.4", false},
      {"ann@[1.2[3].4]", false},
      {"ann@example.com\n", false},
      {"ann@exämple.com", false},
      {"a,b@example.com", false},
      {"ann@example.com,bob@example.com", false},
  };
  for (const auto& [email, expected] : cases)
    EXPECT_EQ(MyConstants::IsValidEmail(email), expected) << "\"" << email << "\"";
}

TEST(MyConstantsWeeks, ToggleIndexCountsFromTheFirstDayOfTheWeek) {
  struct Case {
    int dayOfWeek, firstDayOfWeek, expected;
  };
  // The index is (day - first + 7) % 7, with Sunday as 0. Sunday in a week from Monday gives (0 -
  // 1 + 7) % 7 = 6, and in a week from Saturday (0 - 6 + 7) % 7 = 1.
  const Case cases[] = {{0, 1, 6}, {1, 1, 0}, {6, 1, 5}, {6, 0, 6},
                        {0, 0, 0}, {0, 6, 1}, {3, 3, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(MyConstants::GetToggleIndexFromDayOfWeek(c.dayOfWeek, c.firstDayOfWeek), c.expected)
        << c.dayOfWeek << " from " << c.firstDayOfWeek;
}

TEST(MyConstantsWeeks, StartOfWeekIsMidnightOfItsFirstDay) {
  using datetime::FromParts;
  struct Case {
    datetime::Ticks date;
    int firstDayOfWeek;
    datetime::Ticks expected;
  };
  // The start lies as many days back as the day's index in its week, with the time dropped. For
  // Wednesday (3) in a week from Saturday (6) that is 4 days, from the 15th to the 11th. When the
  // date is itself the first day, the result is the same day.
  const Case cases[] = {
      // Wednesday 2024-05-15, 13:45:10
      {FromParts(2024, 5, 15, 13, 45, 10), datetime::Monday, FromParts(2024, 5, 13)},
      {FromParts(2024, 5, 15, 13, 45, 10), datetime::Sunday, FromParts(2024, 5, 12)},
      {FromParts(2024, 5, 15, 13, 45, 10), datetime::Saturday, FromParts(2024, 5, 11)},
      {FromParts(2024, 5, 15, 13, 45, 10), datetime::Wednesday, FromParts(2024, 5, 15)},
      // A Sunday in a week starting on Monday belongs to the week begun six days before.
      {FromParts(2024, 5, 19, 23, 59, 59), datetime::Monday, FromParts(2024, 5, 13)},
      {FromParts(2024, 5, 13), datetime::Monday, FromParts(2024, 5, 13)},
      // Across a year's end: Wednesday 2025-01-01.
      {FromParts(2025, 1, 1, 8), datetime::Monday, FromParts(2024, 12, 30)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MyConstants::GetStartOfWeek(c.date, c.firstDayOfWeek), c.expected)
        << "date " << c.date << " first day " << c.firstDayOfWeek;
  }
}

TEST(MyConstantsEscapeURL, KeepsUnreservedAndPercentEncodesTheRest) {
  // A blank becomes "+", so a real plus has to be encoded to stay distinct. Encoding goes byte by
  // byte: ñ is two bytes in UTF-8 and gives two escapes.
  const std::pair<const char*, const char*> cases[] = {
      {"Az09-_.~", "Az09-_.~"},
      {"a b", "a+b"},
      {"a+b", "a%2Bb"},
      {"a&b=c?", "a%26b%3Dc%3F"},
      {"x\ny", "x%0Ay"},
      {"España", "Espa%C3%B1a"},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(MyConstants::EscapeURL(text), expected);
}

TEST(MyConstantsGetHelpFeedbackURL, EscapesSubjectAndBodyWithBlanksAsPercent20) {
  // The operating system holds both blanks and pluses on purpose. In a mailto link a "+" is not
  // read as a blank, so blanks must come out as %20, while the two real pluses must stay %2B.
  HelpFeedbackInfo info;
  info.emailHeader = "Tell us:";
  info.deviceModel = "Pixel 8";
  info.operatingSystem = "Android 14 C++";
  info.language = "Español";
  info.playerId = "AB12";
  info.supportEmail = "help@kavro.app";
  info.appVersion = "1.2.3";

  const std::string rule = "-----------------------------------------";  // 41 hyphens
  // Guards the literal above against an edit that changes its length, which is hard to see by eye.
  ASSERT_EQ(rule.size(), 41u);
  const std::string expected =
      "mailto:help@kavro.app?subject=Kavro%201.2.3&body=Tell%20us%3A%0A%0A%0A%0A" + rule +
      "%0ADevice%3A%20Pixel%208%0AOS%3A%20Android%2014%20C%2B%2B%0ALanguage%3A%20Espa%C3%B1ol"
      "%0AID%3A%20AB12%0A" +
      rule;
  EXPECT_EQ(MyConstants::GetHelpFeedbackURL(info), expected);
}

TEST(MyConstantsGetHelpFeedbackURL, ReadsDeviceLanguagePlayerIdAndSettings) {
  FixtureRuntime fixture([](engine::Runtime::Config& config) {
    config.system = engine::SystemInfo{"Model X", "OS Y", "English", "en_US"};
  });
  // The settings outlive this test, so they are put back when the scope ends, even if an ASSERT
  // returns early.
  struct RestoreSettings {
    ~RestoreSettings() { AppSettings::reset(); }
  } restore;
  AppSettings settings;
  settings.supportEmail = "care@kavro.app";
  settings.appVersion = "9.9";
  AppSettings::set(settings);

  // The fields are given by position: header, device, system, language, an empty player id,
  // support address and version.
  HelpFeedbackInfo info{"Tell us how we can help:", "Model X", "OS Y", "English", "",
                        "care@kavro.app",           "9.9"};
  EXPECT_EQ(MyConstants::GetHelpFeedbackURL(), MyConstants::GetHelpFeedbackURL(info))
      << "no player id when not signed in";
  // Without an id the line remains, with nothing between its label and the line break before the
  // rule.
  EXPECT_NE(MyConstants::GetHelpFeedbackURL().find("ID%3A%20%0A-"), std::string::npos);

  // The link is built anew on each call, so a later sign-in or change of language shows at once.
  // The language reported is the app's current one: the system language stays English while the
  // link says Spanish and takes the Spanish header.
  fixture.rt().prefs().setString(MyConstants::PP_PLAYFAB_ID, "F00D");
  ASSERT_TRUE(fixture.rt().localization().setCurrentLanguage("Spanish"));
  info.playerId = "F00D";
  info.language = "Spanish";
  info.emailHeader = "Cuéntanos:";
  EXPECT_EQ(MyConstants::GetHelpFeedbackURL(), MyConstants::GetHelpFeedbackURL(info));
}

TEST(MyConstantsGetBundleVoice, OneBundlePerVoicedLanguageElseEnglish) {
  // A language without its own voices and an empty name both fall back to English, so there is
  // always a bundle to ask for.
  const std::pair<const char*, std::string_view> cases[] = {
      {"Spanish", "voices_spanish"},       {"German", "voices_german"},
      {"French", "voices_french"},         {"Italian", "voices_italian"},
      {"Portuguese", "voices_portuguese"}, {"English", "voices_english"},
      {"Japanese", "voices_english"},      {"", "voices_english"},
  };
  for (const auto& [language, expected] : cases)
    EXPECT_EQ(MyConstants::GetBundleVoice(language), expected) << language;

  FixtureRuntime fixture;
  EXPECT_EQ(MyConstants::GetBundleVoice(), "voices_english");
  // The form without an argument follows the app's current language and not a value taken at the
  // start.
  ASSERT_TRUE(fixture.rt().localization().setCurrentLanguage("German"));
  EXPECT_EQ(MyConstants::GetBundleVoice(), "voices_german");
}

TEST(MyConstantsGetSystemCultureInfo, SpecificCultureOfTheSystemLanguage) {
  // An unknown or empty language leaves the culture name empty, but the other fields are filled in
  // as for English, so callers still get a language and a first day of the week.
  const std::pair<const char*, Culture> cases[] = {
      {"Spanish", {"es-ES", "es", "Spanish", datetime::Monday}},
      {"German", {"de-DE", "de", "German", datetime::Monday}},
      {"English", {"en-US", "en", "English", datetime::Sunday}},
      {"Klingonish", {"", "en", "English", datetime::Sunday}},
      {"", {"", "en", "English", datetime::Sunday}},
  };
  for (const auto& [language, expected] : cases) {
    const Culture culture = MyConstants::GetSystemCultureInfo(language);
    EXPECT_EQ(culture.name, expected.name) << language;
    EXPECT_EQ(culture.twoLetterLanguage, expected.twoLetterLanguage) << language;
    EXPECT_EQ(culture.englishLanguageName, expected.englishLanguageName) << language;
    EXPECT_EQ(culture.firstDayOfWeek, expected.firstDayOfWeek) << language;
  }

  // The table above passes the language in; here it comes from the runtime's system information.
  FixtureRuntime fixture([](engine::Runtime::Config& config) {
    config.system = engine::SystemInfo{"Model", "OS", "German", "de_DE"};
  });
  EXPECT_EQ(MyConstants::GetSystemCultureInfo().name, "de-DE");
}

TEST(MyConstantsKeys, PhotoKeyAppendsTheDecimalUserId) {
  // The id is far beyond the range of 32 bits and has to appear in full, without grouping or an
  // exponent.
  EXPECT_EQ(MyConstants::CloudLastModifiedPhotoKey(638500000000000000),
            "PP_CLOUD_LAST_MODIFIED_PHOTO_638500000000000000");
}

}  // namespace
}  // namespace kavro
