// System information: the running system is described without crashing, and the language
// follows ICU's default locale.
#include "engine/platform/system_info.h"

#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <string>

#include <unicode/locid.h>

namespace engine {
namespace {

// Sets ICU's default locale for one scope.
class ScopedLocale {
 public:
  // old_ is a copy taken before setDefault() replaces the default, so the destructor still has the
  // earlier locale to put back.
  explicit ScopedLocale(const char* name) : old_(icu::Locale::getDefault()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(name), status);
    EXPECT_TRUE(U_SUCCESS(status));
  }
  // ICU's default locale belongs to the whole process; without this, later tests would run in the
  // last language set here.
  ~ScopedLocale() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(old_, status);
  }

 private:
  icu::Locale old_;
};

TEST(SystemInfo, DescribesTheRunningSystem) {
  SystemInfo info = SystemInfo::detect();
  EXPECT_FALSE(info.deviceModel.empty());
  struct utsname names {};
  ASSERT_EQ(::uname(&names), 0);
  // A substring search, so the description may hold more than the kernel's name and release.
  EXPECT_NE(info.operatingSystem.find(std::string(names.sysname) + " " + names.release),
            std::string::npos)
      << info.operatingSystem;
  EXPECT_EQ(info.deviceModel.find('\n'), std::string::npos);
  EXPECT_EQ(info.operatingSystem.find('"'), std::string::npos);
}

TEST(SystemInfo, LanguageIsTheEnglishNameOfTheDefaultLocale) {
  struct Case {
    const char* locale;
    const char* language;
  };
  const Case cases[] = {
      {"de_DE", "German"}, {"en_US", "English"}, {"es", "Spanish"}, {"ja_JP", "Japanese"}};
  for (const auto& c : cases) {
    // Lives for one pass of the loop and must come before detect(), which reads the default
    // locale.
    ScopedLocale locale(c.locale);
    SystemInfo info = SystemInfo::detect();
    EXPECT_EQ(info.systemLocale, c.locale);
    // The name is in English whatever the locale: de_DE gives "German", not "Deutsch".
    EXPECT_EQ(info.systemLanguage, c.language);
  }
}

}  // namespace
}  // namespace engine
