// Helpers of MyConstants: mail address check, clock texts, the feedback mail link, device and
// culture queries.
#include "app/content/my_constants.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <fmt/core.h>
#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "app/content/app_settings.h"
#include "app/content/date_time.h"
#include "engine/core/localization.h"
#include "engine/scene/runtime.h"

namespace kavro {

namespace {

// --- Mail addresses (RFC 5322 bare address form, without comments or folding white space) -----

bool IsAtext(char c) {
  // Bytes above 127 fall in none of these ranges nor in the set below, so addresses with non-ASCII
  // letters are refused.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool IsVchar(char c) {
  return c >= 33 && c <= 126;
}
bool IsWsp(char c) {
  return c == ' ' || c == '\t';
}

// dot-atom-text = 1*atext *("." 1*atext)
bool IsDotAtomText(std::string_view s) {
  // With outer dots and the empty text ruled out here, the loop only has to catch two dots in a
  // row: "a.b" passes, "a..b" fails at the second dot.
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  char previous = '\0';
  for (char c : s) {
    if (c == '.') {
      if (previous == '.') return false;
    } else if (!IsAtext(c)) {
      return false;
    }
    previous = c;
  }
  return true;
}

// Consumes a quoted-string at the start of `s`; returns its length, or 0 when it is none.
// Blanks inside the quotes are content; a line break is not (it would be folding).
std::size_t QuotedStringLength(std::string_view s) {
  if (s.empty() || s.front() != '"') return 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    // The length counts both quotes: for "a b" with its quotes the closing one is at index 4 and
    // the result is 5.
    if (c == '"') return i + 1;
    // A backslash takes the next character with it, so an escaped quote does not end the string. A
    // backslash as the last character has nothing to escape and makes the text invalid.
    if (c == '\\') {
      if (i + 1 >= s.size()) return 0;
      const char escaped = s[i + 1];
      if (!IsVchar(escaped) && !IsWsp(escaped)) return 0;
      ++i;
      continue;
    }
    if (!IsVchar(c) && !IsWsp(c)) return 0;  // qtext is VCHAR minus '"' and '\'
  }
  return 0;
}

// domain-literal = "[" *dtext "]", dtext = %d33-90 / %d94-126
bool IsDomainLiteral(std::string_view s) {
  // The size test comes first because front() and back() need a non-empty view. An empty literal,
  // "[]", passes.
  if (s.size() < 2 || s.front() != '[' || s.back() != ']') return false;
  for (char c : s.substr(1, s.size() - 2)) {
    const bool dtext = (c >= 33 && c <= 90) || (c >= 94 && c <= 126);
    if (!dtext) return false;
  }
  return true;
}

// --- Text helpers -------------------------------------------------------------------------------

std::string Translate(const engine::Localization& localization, std::string_view term) {
  return localization.translate(term);
}

std::string Rule() {
  return std::string(41, '-');
}

// `from` must not be empty: an empty pattern is found at every position and the loop would not
// end.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Continue behind the inserted text, so that a replacement containing the pattern is not
    // replaced again.
    at += to.size();
  }
  return text;
}

std::string FromUnicode(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

Culture InvariantCulture() {
  // The empty name tells this fallback from a matched English culture, whose language fields read
  // the same.
  return Culture{"", "en", "English", datetime::Sunday};
}

int Mod7(int value) {
  // The % operator keeps the sign of its left operand, so -1 % 7 is -1; adding 7 and reducing
  // again gives 6.
  return ((value % 7) + 7) % 7;
}

}  // namespace

std::string MyConstants::CloudLastModifiedPhotoKey(std::int64_t userId) {
  return std::string(PP_CLOUD_LAST_MODIFIED_PHOTO) + std::to_string(userId);
}

bool MyConstants::IsValidEmail(std::string_view email) {
  // The local part may be quoted and then contain "@", so split after it rather than at the
  // first "@".
  std::size_t localLength = 0;
  if (!email.empty() && email.front() == '"') {
    localLength = QuotedStringLength(email);
    if (localLength == 0) return false;
  } else {
    localLength = email.find('@');
    if (localLength == std::string_view::npos) return false;
    if (!IsDotAtomText(email.substr(0, localLength))) return false;
  }
  // A quoted local part may be followed by nothing or by some other character, so the separator is
  // checked here for both branches. With a quoted a@b before @c.de the length is 5 and index 5
  // holds the "@".
  if (localLength >= email.size() || email[localLength] != '@') return false;

  // Everything behind the separator has to be the domain. In "a@b@c" it is "b@c", which fails
  // because "@" is not allowed in a dot-atom.
  const std::string_view domain = email.substr(localLength + 1);
  if (!domain.empty() && domain.front() == '[') return IsDomainLiteral(domain);
  return IsDotAtomText(domain);
}

bool MyConstants::IsPortrait() {
  const auto& screen = engine::Runtime::the().screen();
  return IsPortrait(screen.width, screen.height);
}

std::string MyConstants::GetMonthName(int index) {
  return GetMonthName(index, engine::Runtime::the().localization());
}

std::string MyConstants::GetMonthName(int index, const engine::Localization& localization) {
  if (index >= 1 && index <= 11) return Translate(localization, "Month" + std::to_string(index));
  return Translate(localization, "Month12");
}

std::string MyConstants::Time2String(float time, bool showSeconds, bool shortFormat) {
  // Negative and NaN count as 0; a huge value is capped so that the conversion stays defined.
  constexpr double kMaxSeconds = 1e15;
  double value = time > 0 ? static_cast<double>(time) : 0.0;
  value = std::min(value, kMaxSeconds);
  // Under the default rounding mode nearbyint rounds halves to the even neighbour.
  const auto t = static_cast<std::int64_t>(std::nearbyint(value));

  // Integer division carries any excess of seconds and minutes into the larger unit by itself.
  const std::int64_t hours = t / 3600;
  const std::int64_t minutes = (t % 3600) / 60;
  const std::int64_t seconds = t % 60;

  if (showSeconds && shortFormat) return fmt::format("{:02}:{:02}:{:02}", hours, minutes, seconds);
  if (showSeconds) return fmt::format("{:02}h {:02}m {:02}s", hours, minutes, seconds);
  // Rounding to whole seconds has already happened when the seconds are dropped: 119.6 becomes 120
  // and shows 00:02, while 119.4 becomes 119 and shows 00:01.
  if (shortFormat) return fmt::format("{:02}:{:02}", hours, minutes);
  return fmt::format("{:02}h {:02}m", hours, minutes);
}

std::string MyConstants::GetHelpFeedbackURL() {
  // Only gathers the current values; the overload builds the link from them, so the text format
  // has a single home.
  auto& rt = engine::Runtime::the();
  const AppSettings& settings = AppSettings::current();
  HelpFeedbackInfo info;
  info.emailHeader = rt.localization().translate("EMAIL_HEADER");
  info.deviceModel = rt.system().deviceModel;
  info.operatingSystem = rt.system().operatingSystem;
  info.language = rt.localization().currentLanguage();
  info.playerId = rt.prefs().getString(PP_PLAYFAB_ID, "");
  info.supportEmail = settings.supportEmail;
  info.appVersion = settings.appVersion;
  return GetHelpFeedbackURL(info);
}

std::string MyConstants::GetHelpFeedbackURL(const HelpFeedbackInfo& info) {
  constexpr std::string_view L = "\n";
  std::string body = info.emailHeader;
  // Four line breaks put three blank lines between the header text and the ruled block of device
  // details.
  for (int i = 0; i < 4; ++i) body += L;
  body += Rule();
  body += L;
  body += "Device: " + info.deviceModel;
  body += L;
  body += "OS: " + info.operatingSystem;
  body += L;
  body += "Language: " + info.language;
  body += L;
  body += "ID: " + info.playerId;
  body += L;
  body += Rule();

  const std::string subject = "Kavro " + info.appVersion;
  // Mail clients do not all read "+" as a blank, so the escaped blanks become "%20"; a literal
  // "+" was escaped to "%2B" before and is left alone.
  const std::string escapedSubject = ReplaceAll(EscapeURL(subject), "+", "%20");
  // Escaping the finished body as a whole turns line breaks into %0A and an "&" inside a value
  // into %26, so no value can begin another field of the link.
  const std::string escapedBody = ReplaceAll(EscapeURL(body), "+", "%20");
  return "mailto:" + info.supportEmail + "?subject=" + escapedSubject + "&body=" + escapedBody;
}

std::string MyConstants::EscapeURL(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // A byte grows to three characters at most, so the output is not reallocated while it is filled.
  out.reserve(text.size() * 3);
  for (char ch : text) {
    // Where char is signed, a byte above 127 would be negative and the shift below would index
    // outside kHex. As unsigned, 0xC3 splits into 12 and 3 and is written "%C3".
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

int MyConstants::GetWorkoutTime(int rounds) {
  if (rounds < 3 || rounds > 8) return 0;
  // Five minutes per round plus five: 3 rounds give 20, 8 rounds give 45.
  return 5 * rounds + 5;
}

int MyConstants::GetMusic(int music) {
  // The bounds mirror the values of MusicType, so a further style needs a wider range here.
  return music >= 1 && music <= 3 ? music : 0;
}

std::string MyConstants::GetBoxingNumber(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kNumbers[] = {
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
  };
  // Whole names are compared, so the order of the table does not matter and "JAB_BODY" is not
  // mistaken for "JAB".
  for (const auto& [punch, number] : kNumbers)
    if (punch == name) return std::string(number);
  return std::string(name);
}

int MyConstants::GetToggleIndexFromDayOfWeek(int dayOfWeek, int firstDayOfWeek) {
  // Wednesday (3) in a week from Monday (1) is at position 2; Sunday gives 0 - 1 = -1, which wraps
  // to 6, the last position.
  return Mod7(dayOfWeek - firstDayOfWeek);
}

std::int64_t MyConstants::GetStartOfWeek(std::int64_t date, int firstDayOfWeek) {
  // Days since the week began: 0 on its first day, so that date yields its own midnight; a Sunday
  // in a week from Monday goes back 6 days.
  const int back = Mod7(datetime::DayOfWeek(date) - firstDayOfWeek);
  return datetime::AddDays(datetime::Midnight(date), -back);
}

Culture MyConstants::GetSystemCultureInfo() {
  return GetSystemCultureInfo(engine::Runtime::the().system().systemLanguage);
}

Culture MyConstants::GetSystemCultureInfo(std::string_view systemLanguage) {
  if (systemLanguage.empty()) return InvariantCulture();

  int32_t count = 0;
  // The array belongs to ICU, so `match` only borrows an entry and nothing is freed here.
  const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
  const icu::Locale* match = nullptr;
  for (int32_t i = 0; i < count && !match; ++i) {
    icu::UnicodeString display;
    locales[i].getDisplayLanguage(icu::Locale::getEnglish(), display);
    // The comparison is exact and case-sensitive: "Spanish" matches, "spanish" does not. The first
    // hit ends the loop.
    if (FromUnicode(display) == systemLanguage) match = &locales[i];
  }
  if (!match) return InvariantCulture();

  // The specific culture of the language: its most likely region ("es" → "es-ES").
  UErrorCode status = U_ZERO_ERROR;
  // Only the language is taken from the match, so it does not matter which regional entry of that
  // language came first in the list.
  icu::Locale specific(match->getLanguage());
  specific.addLikelySubtags(status);
  if (U_FAILURE(status)) return InvariantCulture();

  Culture culture;
  culture.twoLetterLanguage = specific.getLanguage();
  culture.name = culture.twoLetterLanguage;
  // A language without a likely region keeps its bare code instead of ending in a hyphen.
  if (const std::string_view region = specific.getCountry(); !region.empty())
    culture.name += "-" + std::string(region);
  icu::UnicodeString english;
  specific.getDisplayLanguage(icu::Locale::getEnglish(), english);
  culture.englishLanguageName = FromUnicode(english);

  status = U_ZERO_ERROR;
  // The likely subtags also bring a script, as in es_Latn_ES; the calendar is asked for by
  // language and region alone.
  const icu::Locale calendarLocale(specific.getLanguage(), specific.getCountry());
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(calendarLocale, status));
  if (U_SUCCESS(status) && calendar) {
    // ICU counts Sunday as 1.
    culture.firstDayOfWeek = Mod7(static_cast<int>(calendar->getFirstDayOfWeek(status)) - 1);
  }
  // One check covers both ICU calls above, as they share `status`; it also replaces a week start
  // stored from a failed query.
  if (U_FAILURE(status)) culture.firstDayOfWeek = datetime::Sunday;
  return culture;
}

DEVICE MyConstants::GetDeviceType() {
  const auto& screen = engine::Runtime::the().screen();
  return GetDeviceType(screen.width, screen.height, screen.dpi);
}

DEVICE MyConstants::GetDeviceType(int width, int height, float dpi) {
  // Sorting the sides makes the answer the same in both orientations.
  const int longSide = std::max(width, height);
  const int shortSide = std::min(width, height);
  // Guards the division below; a screen of unknown size counts as a phone.
  if (shortSide <= 0) return DEVICE::Phone;
  // Whole-number ratio: a 16:10 tablet gives 1, every phone shape 2 or more.
  const bool squareish = longSide / shortSide <= 1;
  // 2560 x 1600 at 320 dpi measures 8 by 5 inches, about 9.4 across, with ratio 1: a tablet. An
  // unknown density measures 0 and so gives a phone.
  if (DeviceDiagonalSizeInInches(width, height, dpi) > 6.5f && squareish) return DEVICE::Tablet;
  return DEVICE::Phone;
}

float MyConstants::DeviceDiagonalSizeInInches() {
  const auto& screen = engine::Runtime::the().screen();
  return DeviceDiagonalSizeInInches(screen.width, screen.height, screen.dpi);
}

float MyConstants::DeviceDiagonalSizeInInches(int width, int height, float dpi) {
  // An unknown density gives no size rather than infinity.
  if (!(dpi > 0)) return 0.0f;
  const float w = static_cast<float>(width) / dpi;
  const float h = static_cast<float>(height) / dpi;
  // Pythagoras on the sides in inches: 1200 x 900 at 150 dpi gives 8 and 6, hence 10.
  return std::sqrt(w * w + h * h);
}

std::string_view MyConstants::GetBundleVoice() {
  return GetBundleVoice(engine::Runtime::the().localization().currentLanguage());
}

std::string_view MyConstants::GetBundleVoice(std::string_view language) {
  // Expects the English language name in exactly this spelling; a code such as "es" would fall
  // through to the English voices.
  if (language == "Spanish") return ASSET_BUNDLE_VOICES_SPANISH;
  if (language == "German") return ASSET_BUNDLE_VOICES_GERMAN;
  if (language == "French") return ASSET_BUNDLE_VOICES_FRENCH;
  if (language == "Italian") return ASSET_BUNDLE_VOICES_ITALIAN;
  if (language == "Portuguese") return ASSET_BUNDLE_VOICES_PORTUGUESE;
  return ASSET_BUNDLE_VOICES_ENGLISH;
}

}  // namespace kavro
