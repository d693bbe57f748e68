// Texts of the menu scene's panels.
#include "app/shell/ui_terms.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/localization.h"
#include "engine/scene/runtime.h"

namespace kavro {

// The current language is looked up on each call, so text fetched after a language switch follows
// it.
std::string tr(std::string_view term) {
  auto& loc = engine::Runtime::the().localization();
  if (auto t = loc.tryTranslate(term)) return *t;
  return std::string(term);
}

std::string trUpper(std::string_view term) {
  return upperText(tr(term));
}

std::string upperText(std::string_view text) {
  return engine::toUpper(text, engine::Runtime::the().localization().currentLanguageCode());
}

std::string minutesSecondsText(int seconds) {
  // Without the clamp, -5 would print as "00:-5".
  seconds = std::max(0, seconds);
  char buf[32];
  // Minutes never roll over into hours: 3600 gives "60:00".
  std::snprintf(buf, sizeof buf, "%02d:%02d", seconds / 60, seconds % 60);
  return buf;
}

}  // namespace kavro
