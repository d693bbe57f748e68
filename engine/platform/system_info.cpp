// What the running system tells about itself: DMI, os-release, uname and ICU's default locale.
#include "engine/platform/system_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <sstream>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "engine/core/files.h"

namespace engine {
namespace {

// Collects a description of the machine from system files, POSIX calls and ICU, for detect() to
// return in one record. Each text source has a fallback or ends as an empty string, so a missing
// file or failed call leaves a field less complete rather than raising an error. Strings from
// files and the kernel are stripped of surrounding whitespace before they are joined or tested for
// emptiness.
std::string trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n";
  auto begin = s.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  auto end = s.find_last_not_of(kSpace);
  return std::string(s.substr(begin, end - begin + 1));
}

// A failed read becomes an empty string, so callers treat a missing file and an empty one alike.
std::string readSmallFile(const char* path) {
  return files::read(path, 64u << 10).valueOr("");
}

std::string readDeviceModel() {
  std::string vendor = trim(readSmallFile("/sys/class/dmi/id/sys_vendor"));
  std::string product = trim(readSmallFile("/sys/class/dmi/id/product_name"));
  // Trimming the joined string removes the stray space when one part is missing, and leaves
  // nothing when both are, which leads to the host name below.
  std::string model = trim(vendor + " " + product);
  if (!model.empty()) return model;
  char host[256] = {};
  // The buffer starts zeroed and its last byte is withheld from the call, so the name is
  // terminated even if it was cut short.
  if (::gethostname(host, sizeof host - 1) == 0) return trim(host);
  return {};
}

// PRETTY_NAME of os-release, its quotes removed.
std::string prettyName() {
  std::string text = readSmallFile("/etc/os-release");
  if (text.empty()) text = readSmallFile("/usr/lib/os-release");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    constexpr std::string_view kKey = "PRETTY_NAME=";
    if (!line.starts_with(kKey)) continue;
    std::string value = trim(std::string_view(line).substr(kKey.size()));
    // Quotes are stripped only as a matching pair; the length check keeps a lone quote from
    // counting as both ends. "Debian" in double quotes becomes plain Debian.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

std::string readOperatingSystem() {
  std::string os = prettyName();
  struct utsname names {};
  if (::uname(&names) == 0) {
    std::string kernel = trim(std::string(names.sysname) + " " + names.release);
    // The kernel is appended after a comma, or stands alone when no distribution name was found.
    if (!kernel.empty()) os = os.empty() ? kernel : os + ", " + kernel;
  }
  return os;
}

}  // namespace

SystemInfo SystemInfo::detect() {
  SystemInfo info;
  info.deviceModel = readDeviceModel();
  info.operatingSystem = readOperatingSystem();
  const icu::Locale& locale = icu::Locale::getDefault();
  if (const char* name = locale.getName()) info.systemLocale = name;
  icu::UnicodeString language;
  locale.getDisplayLanguage(icu::Locale::getEnglish(), language);
  // ICU appends to the target string, which is still empty here because `info` is new.
  language.toUTF8String(info.systemLanguage);
  return info;
}

}  // namespace engine
