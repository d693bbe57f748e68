// Texts of the menu scene's panels: terms of the localization table in the interface language,
// and lengths of time as the panels show them.
#pragma once

#include <string>
#include <string_view>

namespace kavro {

/// The term's text in the interface language; the term itself when the table has none.
std::string tr(std::string_view term);
/// The same, upper-cased by the rules of the interface language.
std::string trUpper(std::string_view term);
/// Upper case by the rules of the interface language.
std::string upperText(std::string_view text);
/// "mm:ss" of whole seconds, at least two digits of minutes (150 gives "02:30"; negative counts
/// as 0).
std::string minutesSecondsText(int seconds);

}  // namespace kavro
