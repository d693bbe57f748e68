// Error reports and the service's time format.
#include "app/cloud/backend_types.h"

namespace kavro {

// Turns a failed call into readable text, sorts its code into the two groups the cloud client
// reacts to, and converts the service's file times into numbers that can be compared.
// PlayFabManager asks IsCredentialError() whether to drop a sign-in, and IsThrottled() to tell a
// refused probe from an answer about an account. Connection() fills the same record for failures
// found on the client, so callers handle one error type. ParseIsoTicks() checks shape and ranges
// before it calls DaysFromYearOne(), which checks nothing itself.
std::string PlayFabError::GenerateErrorReport() const {
  std::string report = ErrorMessage;
  for (const auto& [name, messages] : ErrorDetails) {
    report += '\n';
    report += name;
    report += ": ";
    for (std::size_t i = 0; i < messages.size(); ++i) {
      if (i > 0) report += ", ";
      report += messages[i];
    }
  }
  if (!RequestId.empty()) report += "\n RequestId: " + RequestId + "\n";
  return report;
}

bool PlayFabError::IsCredentialError() const {
  using namespace PlayFabErrorCode;
  switch (Error) {
    case NotAuthenticated:
    case InvalidSessionTicket:
    case EntityTokenMissing:
    case EntityTokenInvalid:
    case EntityTokenExpired:
    case EntityTokenRevoked:
      return true;
    default:
      return false;
  }
}

bool PlayFabError::IsThrottled() const {
  // 429 also covers a proxy in front of the service that answers without an envelope.
  return HttpCode == 429 || Error == PlayFabErrorCode::APIClientRequestRateLimitExceeded ||
         Error == PlayFabErrorCode::FailedLoginAttemptRateLimitExceeded;
}

PlayFabError PlayFabError::Connection(std::string message) {
  PlayFabError e;
  e.HttpCode = 408;
  e.HttpStatus = "Failed to contact server";
  e.Error = PlayFabErrorCode::ConnectionError;
  e.ErrorName = "ConnectionError";
  e.ErrorMessage = std::move(message);
  return e;
}

namespace {

bool Digits(std::string_view s, std::size_t at, std::size_t count, int& out) {
  if (at + count > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Days from 0001-01-01 to the given proleptic Gregorian date.
std::int64_t DaysFromYearOne(int y, int m, int d) {
  // Shifted so that the year starts in March and the leap day comes last.
  const std::int64_t yy = m <= 2 ? y - 1 : y;
  const std::int64_t mm = m <= 2 ? m + 9 : m - 3;
  // (153 * mm + 2) / 5 is the number of days before month mm, counted from March: April (mm 1)
  // gives 31, January (mm 10) gives 306.
  const std::int64_t days = 365 * yy + yy / 4 - yy / 100 + yy / 400 + (153 * mm + 2) / 5 + d - 1;
  // 0001-01-01 is day 306 of that count (the shifted year 0 began on 0000-03-01).
  return days - 306;
}

}  // namespace

std::optional<std::int64_t> ParseIsoTicks(std::string_view t) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Digits() checks its own range, but the separators are indexed directly, so the length test has
  // to come before t[4].
  if (!Digits(t, 0, 4, year) || t.size() < 19 || t[4] != '-' || !Digits(t, 5, 2, month) ||
      t[7] != '-' || !Digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != ' ') ||
      !Digits(t, 11, 2, hour) || t[13] != ':' || !Digits(t, 14, 2, minute) || t[16] != ':' ||
      !Digits(t, 17, 2, second))
    return std::nullopt;
  static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (year < 1 || month < 1 || month > 12 || day < 1 || day > kMonthDays[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  std::size_t i = 19;
  std::int64_t fraction = 0;  // in 100 ns
  if (i < t.size() && t[i] == '.') {
    ++i;
    const std::size_t start = i;
    // The first digit is worth 1,000,000 ticks, so ".5" gives 5,000,000. After the seventh digit
    // the scale is 0 and further digits add nothing.
    std::int64_t scale = 1000000;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
      fraction += (t[i] - '0') * scale;
      scale /= 10;
    }
    if (i == start) return std::nullopt;
  }
  if (i < t.size() && t[i] == 'Z') ++i;
  if (i != t.size()) return std::nullopt;
  const std::int64_t days = DaysFromYearOne(year, month, day);
  // A leap second (60) counts as 59, so it does not run into the next minute.
  const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + std::min(second, 59);
  return seconds * 10'000'000 + fraction;
}

}  // namespace kavro
