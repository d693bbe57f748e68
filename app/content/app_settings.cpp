// The settings in force for this process.
#include "app/content/app_settings.h"

#include <utility>

namespace kavro {

namespace {

AppSettings& Current() {
  static AppSettings settings;
  return settings;
}

}  // namespace

const AppSettings& AppSettings::current() {
  return Current();
}

void AppSettings::set(AppSettings settings) {
  // The content storage base is joined with relative paths, so it must end in "/".
  if (!settings.AWS3_ASSET_BASE_URL.empty() && settings.AWS3_ASSET_BASE_URL.back() != '/')
    settings.AWS3_ASSET_BASE_URL += '/';
  Current() = std::move(settings);
}

void AppSettings::reset() {
  Current() = AppSettings{};
}

}  // namespace kavro
