// Localization tables, the current language and ICU's language-aware upper case.
#include "engine/core/localization.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "engine/core/json.h"
#include "engine/core/log.h"
#include "engine/core/preferences.h"

namespace engine {

// Languages are read before terms because the term loop keeps only translations whose language
// name is already in the table. Any failure returns an error, so a half-filled table never reaches
// the caller.
Result<Localization> Localization::parse(std::string_view text) {
  auto doc = json::Document::parse(text);
  if (!doc) return fail("localization table: " + doc.message());
  json::Node root = doc->root();
  if (!root.isObject()) return fail("localization table: expected an object");

  auto languages = root.member("languages");
  // Refusing an empty list here is what makes languages_.front() valid at the end of the parse.
  if (!languages || !languages->isArray() || languages->size() == 0)
    return fail("localization table: languages: expected a non-empty array");
  Localization table;
  for (std::size_t i = 0; i < languages->size(); ++i) {
    json::Node entry = languages->at(i);
    std::string where = "localization table: languages[" + std::to_string(i) + "]";
    if (!entry.isObject()) return fail(where + ": expected an object");
    auto name = entry.member("name");
    auto code = entry.member("code");
    if (!name || !name->isString() || name->asString().empty())
      return fail(where + ".name: expected a text");
    if (!code || !code->isString()) return fail(where + ".code: expected a text");
    // Names must be unique because translations and the current language are looked up by name;
    // two entries may share a code.
    if (table.hasLanguage(name->asString()))
      return fail(where + ": " + name->asString() + " appears twice");
    table.languages_.push_back({name->asString(), code->asString()});
  }

  auto terms = root.member("terms");
  if (!terms || !terms->isObject()) return fail("localization table: terms: expected an object");
  for (const auto& [term, translations] : terms->members()) {
    std::string where = "localization table: terms." + std::string(term);
    if (!translations.isObject()) return fail(where + ": expected an object");
    // The entry is created even if no translation below is kept, so hasTerm() can be true for a
    // term that tryTranslate() finds nothing for.
    auto& byLanguage = table.terms_[std::string(term)];
    for (const auto& [language, translation] : translations.members()) {
      // A table may carry languages this build does not offer; they are skipped, not an error.
      if (!table.hasLanguage(language)) continue;
      if (!translation.isString())
        return fail(where + "." + std::string(language) + ": expected a text");
      // Names and texts are copied into strings because the views point into doc, which is
      // destroyed on return. An empty text is stored too, but lookups treat it as missing.
      byLanguage.emplace(std::string(language), translation.asString());
    }
  }
  table.current_ = table.languages_.front().name;
  return table;
}

bool Localization::hasLanguage(std::string_view name) const {
  for (const auto& l : languages_)
    if (l.name == name) return true;
  return false;
}

// Gives an empty code when no language matches, as in a default-constructed table.
std::string Localization::currentLanguageCode() const {
  for (const auto& l : languages_)
    if (l.name == current_) return l.code;
  return {};
}

bool Localization::setCurrentLanguage(std::string_view name, PreferenceStore* store) {
  if (!hasLanguage(name)) return false;
  current_ = std::string(name);
  if (store) {
    store->setString(kLanguageKey, name);
    // A failed save is only logged: the switch has already happened in memory, so the result is
    // still true.
    if (auto r = store->save(); !r) log::warn("language choice not saved: {}", r.message());
  }
  return true;
}

void Localization::restore(const PreferenceStore& store, std::string_view systemLanguage) {
  if (languages_.empty()) return;
  // A stored name the table does not have falls through to the system language. The outcome is not
  // written back to the store.
  if (std::string stored = store.getString(kLanguageKey); hasLanguage(stored)) {
    current_ = stored;
  } else if (hasLanguage(systemLanguage)) {
    current_ = std::string(systemLanguage);
  } else {
    current_ = languages_.front().name;
  }
}

std::optional<std::string> Localization::tryTranslate(std::string_view term) const {
  return tryTranslate(term, current_);
}

// There is no fallback to another language: a term with only an English text gives nothing for
// "Spanish".
std::optional<std::string> Localization::tryTranslate(std::string_view term,
                                                      std::string_view language) const {
  auto t = terms_.find(term);
  if (t == terms_.end()) return std::nullopt;
  auto l = t->second.find(language);
  if (l == t->second.end() || l->second.empty()) return std::nullopt;
  return l->second;
}

std::string Localization::translate(std::string_view term) const {
  return tryTranslate(term).value_or(std::string());
}

bool Localization::hasTerm(std::string_view term) const {
  return terms_.contains(term);
}

// The terms come out in the map's sorted order, not in the order of the JSON text.
std::vector<std::string> Localization::terms() const {
  std::vector<std::string> out;
  out.reserve(terms_.size());
  for (const auto& [term, translations] : terms_) out.push_back(term);
  return out;
}

std::string toUpper(std::string_view text, std::string_view languageCode) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The view need not end in a null character, which icu::Locale requires, hence the copy.
  std::string code(languageCode);
  // The locale matters: "i" becomes "İ" under "tr" but "I" under "en".
  unicode.toUpper(icu::Locale(code.c_str()));
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

}  // namespace engine
