// Localization: table parsing, lookups with missing terms and translations, the current language
// and its restore order, and language-aware upper case.
#include "engine/core/localization.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/core/preferences.h"
#include "tests/engine/core/fixtures.h"

namespace engine {
namespace {

// The gaps are deliberate and the tests rely on them: Klingon has a translation but is not a
// listed language, Round lacks Spanish, EMPTY_DE has an empty German text, and NONE has no
// translations at all.
constexpr const char* kTable = R"({
  "languages": [{"name": "English", "code": "en"}, {"name": "German", "code": "de"},
                {"name": "Spanish", "code": "es"}],
  "terms": {
    "WARM UP": {"English": "Warm up", "German": "Aufwärmen", "Spanish": "Calentamiento",
                "Klingon": "ignored"},
    "Round": {"English": "Round", "German": "Runde"},
    "EMPTY_DE": {"English": "Only English", "German": ""},
    "NONE": {}
  }
})";

// Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. After a
// failed parse it hands back an empty Localization, so the caller does not dereference an error.
Localization table() {
  auto r = Localization::parse(kTable);
  EXPECT_TRUE(r) << r.message();
  return r ? std::move(*r) : Localization();
}

TEST(Localization, ParsesLanguagesAndStartsWithTheFirst) {
  Localization l = table();
  ASSERT_EQ(l.languages().size(), 3u);
  EXPECT_EQ(l.languages()[1].name, "German");
  EXPECT_EQ(l.languages()[1].code, "de");
  EXPECT_EQ(l.currentLanguage(), "English");
  EXPECT_EQ(l.currentLanguageCode(), "en");
  EXPECT_TRUE(l.hasLanguage("Spanish"));
  EXPECT_FALSE(l.hasLanguage("Klingon"));
  // The terms come back sorted by byte value, not in table order: WARM UP is first in the table
  // and last here, and capitals sort before small letters, so NONE precedes Round.
  EXPECT_EQ(l.terms(), (std::vector<std::string>{"EMPTY_DE", "NONE", "Round", "WARM UP"}));
}

TEST(Localization, LooksUpTranslationsAndReportsMissingOnes) {
  Localization l = table();
  struct Case {
    const char* term;
    const char* language;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"WARM UP", "German", "Aufwärmen"},
      {"WARM UP", "Spanish", "Calentamiento"},
      {"WARM UP", "Klingon", std::nullopt},  // not a table language
      {"Round", "Spanish", std::nullopt},    // no translation there
      {"EMPTY_DE", "German", std::nullopt},  // empty counts as none
      {"EMPTY_DE", "English", "Only English"},
      {"NONE", "English", std::nullopt},
      {"UNKNOWN", "English", std::nullopt},
      {"round", "English", std::nullopt},  // terms are exact
  };
  for (const auto& c : cases)
    EXPECT_EQ(l.tryTranslate(c.term, c.language), c.expected) << c.term << " / " << c.language;

  ASSERT_TRUE(l.setCurrentLanguage("German"));
  // translate() and tryTranslate() without a language use the current one. They differ on a gap:
  // tryTranslate() reports nullopt, translate() an empty string. hasTerm() asks about the term
  // alone, so NONE exists although nothing translates it.
  EXPECT_EQ(l.translate("Round"), "Runde");
  EXPECT_EQ(l.tryTranslate("EMPTY_DE"), std::nullopt);
  EXPECT_EQ(l.translate("EMPTY_DE"), "");
  EXPECT_EQ(l.translate("UNKNOWN"), "");
  EXPECT_TRUE(l.hasTerm("NONE"));
  EXPECT_FALSE(l.hasTerm("UNKNOWN"));
}

TEST(Localization, RejectsMalformedTables) {
  // Being valid JSON is not enough. The rows also cover a wrong root type, a missing or empty
  // language list, a language without a name or with a numeric code, a repeated language, missing
  // terms, and wrong types for the terms, a term or a translation. An empty list would leave no
  // first language to start with.
  const char* broken[] = {
      "",
      "[]",
      R"({"terms": {}})",
      R"({"languages": [], "terms": {}})",
      R"({"languages": {"English": "en"}, "terms": {}})",
      R"({"languages": [{"code": "en"}], "terms": {}})",
      R"({"languages": [{"name": "English", "code": 1}], "terms": {}})",
      R"({"languages": [{"name": "English", "code": "en"}, {"name": "English", "code": "en"}],
          "terms": {}})",
      R"({"languages": [{"name": "English", "code": "en"}]})",
      R"({"languages": [{"name": "English", "code": "en"}], "terms": []})",
      R"({"languages": [{"name": "English", "code": "en"}], "terms": {"A": "a"}})",
      R"({"languages": [{"name": "English", "code": "en"}], "terms": {"A": {"English": 1}}})",
      R"({"languages": [{"name": "English", "code": "en"}], "terms": {"A": {"English": "a"})",
  };
  for (const char* text : broken) EXPECT_FALSE(Localization::parse(text)) << text;
}

class LocalizationStoreTest : public testing::TempFolderTest {};

TEST_F(LocalizationStoreTest, ChosenLanguageIsSavedAndUnknownOnesChangeNothing) {
  auto path = dir() / "prefs.json";
  {
    // The block ends the first store's life before the file is opened again, so the value read
    // below comes from disk.
    auto store = PreferenceStore::openPlain(path);
    ASSERT_TRUE(store);
    Localization l = table();
    EXPECT_FALSE(l.setCurrentLanguage("Klingon", store->get()));
    EXPECT_EQ(l.currentLanguage(), "English");
    EXPECT_FALSE((*store)->hasKey(Localization::kLanguageKey));
    EXPECT_TRUE(l.setCurrentLanguage("Spanish", store->get()));
    EXPECT_EQ(l.currentLanguageCode(), "es");
  }
  auto reopened = PreferenceStore::openPlain(path);  // saved without an explicit save()
  ASSERT_TRUE(reopened);
  Localization l = table();
  // The system language given here differs from the saved one, so Spanish can only come from the
  // stored choice.
  l.restore(**reopened, "German");
  EXPECT_EQ(l.currentLanguage(), "Spanish");
}

TEST(LocalizationRestore, StoredChoiceThenSystemLanguageThenFirst) {
  struct Case {
    const char* stored;  // nullptr: nothing stored
    const char* system;
    const char* expected;
  };
  // A stored choice wins if the table knows it, then the system language under the same condition,
  // then the first language. Klingon with an empty system language falls through both steps to
  // English.
  const Case cases[] = {
      {"Spanish", "German", "Spanish"}, {nullptr, "German", "German"},
      {"Klingon", "German", "German"},  // a stored choice the table lost
      {nullptr, "French", "English"},   {"Klingon", "", "English"},
  };
  for (const auto& c : cases) {
    auto store = PreferenceStore::inMemory();
    if (c.stored) store->setString(Localization::kLanguageKey, c.stored);
    Localization l = table();
    // Starts from a language that is not the first, so the rows expecting English show that
    // restore() really goes back to the first language instead of keeping the current one. No
    // store is passed, so this choice is not saved.
    l.setCurrentLanguage("Spanish");
    l.restore(*store, c.system);
    EXPECT_EQ(l.currentLanguage(), c.expected) << (c.stored ? c.stored : "-") << " / " << c.system;
  }
}

TEST(LocalizationUpper, FollowsTheLanguageRules) {
  struct Case {
    const char* text;
    const char* code;
    const char* expected;
  };
  const Case cases[] = {
      {"straße", "de", "STRASSE"},
      {"çà", "fr", "ÇÀ"},
      {"çà", "en", "ÇÀ"},
      {"istanbul", "tr", "İSTANBUL"},
      {"istanbul", "en", "ISTANBUL"},
      {"", "en", ""},
      {"Jab 2x!", "en", "JAB 2X!"},
  };
  for (const auto& c : cases) EXPECT_EQ(toUpper(c.text, c.code), c.expected) << c.text;
  EXPECT_EQ(toUpper("straße"), "STRASSE");
}

}  // namespace
}  // namespace engine
