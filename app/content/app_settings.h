// The system's settings: web addresses, mail addresses, the content storage and the outside
// services' ids, and the app version. They are fixed per build today; a settings file will be
// able to replace them, which is why they are a record rather than constants.
#pragma once

#include <string>
#include <tuple>

#include "engine/core/json.h"

namespace kavro {

struct AppSettings {
  std::string URL_KAVRO = "https://kavro.app";
  std::string URL_PRIVACY_POLICY = "https://kavro.app/privacy";
  std::string URL_TERMS_OF_USE = "https://kavro.app/terms";
  std::string URL_YOUTUBE_KAVRO = "https://www.youtube.com/@kavroapp";
  std::string URL_INSTAGRAM_KAVRO = "https://www.instagram.com/kavro.app";
  std::string URL_STORE_KAVRO = "market://details?id=app.kavro.trainer";
  std::string supportEmail = "support@kavro.app";
  std::string workoutSubmissionEmail = "workouts@kavro.app";
  std::string AWS3_ASSET_BASE_URL = "https://assets.kavro.app/";  ///< always ends in "/"
  std::string backendTitleId = "K4VR0";
  std::string analyticsApiKey = "00000000000000000000000000000000";
  std::string analyticsUrl = "https://analytics.kavro.app/2/httpapi";
  std::string appVersion = "0.1.0";

  static constexpr auto fields() {
    using engine::json::field;
    return std::tuple{field("URL_KAVRO", &AppSettings::URL_KAVRO),
                      field("URL_PRIVACY_POLICY", &AppSettings::URL_PRIVACY_POLICY),
                      field("URL_TERMS_OF_USE", &AppSettings::URL_TERMS_OF_USE),
                      field("URL_YOUTUBE_KAVRO", &AppSettings::URL_YOUTUBE_KAVRO),
                      field("URL_INSTAGRAM_KAVRO", &AppSettings::URL_INSTAGRAM_KAVRO),
                      field("URL_STORE_KAVRO", &AppSettings::URL_STORE_KAVRO),
                      field("supportEmail", &AppSettings::supportEmail),
                      field("workoutSubmissionEmail", &AppSettings::workoutSubmissionEmail),
                      field("AWS3_ASSET_BASE_URL", &AppSettings::AWS3_ASSET_BASE_URL),
                      field("backendTitleId", &AppSettings::backendTitleId),
                      field("analyticsApiKey", &AppSettings::analyticsApiKey),
                      field("analyticsUrl", &AppSettings::analyticsUrl),
                      field("appVersion", &AppSettings::appVersion)};
  }

  /// The settings in force; the defaults above until set() is called.
  static const AppSettings& current();
  /// Replaces the settings in force (start-up, tests).
  static void set(AppSettings settings);
  /// Back to the built-in defaults.
  static void reset();
};

}  // namespace kavro
