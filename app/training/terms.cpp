// Texts of the training's panels.
#include "app/training/terms.h"

#include <cmath>

#include "engine/core/localization.h"
#include "engine/scene/runtime.h"

namespace kavro {

// Fetches panel texts from the localization table and puts numbers into them. The other lookups go
// through term, so a key without a translation shows as itself. achievementTitle splits an id into
// a count and a unit, and fillCount completes the pattern chosen by the unit.
std::string term(std::string_view key) {
  auto& loc = engine::Runtime::the().localization();
  if (auto t = loc.tryTranslate(key)) return *t;
  return std::string(key);
}

std::string upperTerm(std::string_view key) {
  return engine::toUpper(term(key), engine::Runtime::the().localization().currentLanguageCode());
}

std::string minutesSeconds(double seconds) {
  // Rounding the total before it is split carries seconds into minutes: 59.6 becomes 60 and gives
  // "01:00". A negative time counts as zero.
  const long total = std::lround(std::max(0.0, seconds));
  auto two = [](long v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); };
  return two(total / 60) + ":" + two(total % 60);
}

std::string fillCount(std::string pattern, long long n) {
  if (auto at = pattern.find("{0}"); at != std::string::npos)
    pattern.replace(at, 3, std::to_string(n));
  return pattern;
}

std::string achievementTitle(const std::string& id) {
  // Ids are a count and what is counted ("50W", "3Days", "100Punches"), or a name of their own.
  std::size_t digits = 0;
  while (digits < id.size() && id[digits] >= '0' && id[digits] <= '9') ++digits;
  // Nine digits at most keep stoll within range. "50W" splits into 50 and "W".
  if (digits == 0 || digits > 9) return term("ACHIEVEMENT_" + id);
  const long long n = std::stoll(id.substr(0, digits));
  const std::string what = id.substr(digits);
  if (what == "W")
    return n == 1 ? term("TRAINING_ACH_FIRST") : fillCount(term("TRAINING_ACH_WORKOUTS"), n);
  if (what == "Days") return fillCount(term("TRAINING_ACH_DAYS"), n);
  if (what == "Punches") return fillCount(term("TRAINING_ACH_PUNCHES"), n);
  if (what == "Kicks") return fillCount(term("TRAINING_ACH_KICKS"), n);
  return id;
}

}  // namespace kavro
