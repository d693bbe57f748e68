// Localization: terms with their translations in the table's languages, and the current language.
//
// The table is a JSON text resource:
//   {"languages": [{"name": "English", "code": "en"}, {"name": "Spanish", "code": "es"}, ...],
//    "terms": {"WARM UP": {"English": "Warm up", "Spanish": "Calentamiento", ...}, ...}}
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"

namespace engine {

class PreferenceStore;

class Localization {
 public:
  struct Language {
    std::string name;  ///< English name: "English", "Spanish", ...
    std::string code;  ///< two-letter ISO code: "en", "es", ...
  };

  /// Preference key under which the chosen language survives restarts.
  static constexpr std::string_view kLanguageKey = "LOCALIZATION_LANGUAGE";

  Localization() = default;
  static Result<Localization> parse(std::string_view json);

  const std::vector<Language>& languages() const { return languages_; }
  bool hasLanguage(std::string_view name) const;

  /// The current language's English name; the first language of the table until one is set.
  const std::string& currentLanguage() const { return current_; }
  std::string currentLanguageCode() const;

  /// Switches the current language; false (and no change) for a language the table lacks.
  /// With a store, the choice is written and saved so that it survives restarts.
  bool setCurrentLanguage(std::string_view name, PreferenceStore* store = nullptr);

  /// Restores the stored choice, else the first table language matching `systemLanguage`
  /// (an English name such as "German"), else the table's first language.
  void restore(const PreferenceStore& store, std::string_view systemLanguage);

  /// Translation of `term` in the current language; nothing when the term is unknown or has no
  /// non-empty translation in that language.
  std::optional<std::string> tryTranslate(std::string_view term) const;
  /// Like tryTranslate(), in the given language.
  std::optional<std::string> tryTranslate(std::string_view term, std::string_view language) const;
  /// Translation of `term`, or an empty text when there is none.
  std::string translate(std::string_view term) const;

  bool hasTerm(std::string_view term) const;
  std::vector<std::string> terms() const;

 private:
  std::vector<Language> languages_;
  // term -> language name -> text
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> terms_;
  std::string current_;
};

/// Upper case of UTF-8 text by the rules of a language (ICU), e.g. "straße" -> "STRASSE".
std::string toUpper(std::string_view text, std::string_view languageCode = "en");

}  // namespace engine
