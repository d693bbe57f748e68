// The texts of the training's panels: terms of the localization table in the interface
// language, and clock times as panels show them.
#pragma once

#include <string>
#include <string_view>

namespace kavro {

/// The term's text in the interface language; the term itself when it has none.
std::string term(std::string_view key);
/// The same, upper-cased by the rules of the interface language.
std::string upperTerm(std::string_view key);
/// "mm:ss" of whole seconds (rounded), minutes not capped at 60.
std::string minutesSeconds(double seconds);
/// The pattern with "{0}" replaced by the number ("{0} rounds" → "6 rounds").
std::string fillCount(std::string pattern, long long n);
/// An achievement's name as the finish window tells it ("First workout", "100 punches").
std::string achievementTitle(const std::string& id);

}  // namespace kavro
