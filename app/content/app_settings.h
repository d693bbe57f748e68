// The system's settings: web addresses, mail addresses, the content storage and the outside
// services' ids and keys, and the app version. The built-in resource "Settings" holds the
// defaults; a settings file (KAVRO_SETTINGS, or AppSettings::LoadFile) may replace any of them.
// Some are secrets (analyticsApiKey, probePassword): their values are never logged. The services
// the app reaches by itself (content storage, analytics) have no built-in address: a fresh
// install contacts no outside host until one is configured.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"

namespace engine {
class Resources;
}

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
  /// The content storage; always ends in "/". Empty: none, storage bundles are off.
  std::string AWS3_ASSET_BASE_URL;
  std::string backendTitleId = "K4VR0";
  /// The cloud server's origin ("https://cloud.example.org"); "{TitleId}" in it stands for the
  /// title id. Empty: no cloud, the app never contacts a server for accounts or files.
  std::string backendUrl;
  std::string analyticsApiKey;  ///< 32 lower-case hex digits, or empty
  /// The analytics service; empty: none, no events are sent.
  std::string analyticsUrl;
  /// The password of the e-mail probe: a log-in with it tells from the error whether an account
  /// exists. 15 printable characters that no real account uses. Empty: each probe sends a fresh
  /// random password instead, which no account has either.
  std::string probePassword;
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
                      field("backendUrl", &AppSettings::backendUrl),
                      field("analyticsApiKey", &AppSettings::analyticsApiKey),
                      field("analyticsUrl", &AppSettings::analyticsUrl),
                      field("probePassword", &AppSettings::probePassword),
                      field("appVersion", &AppSettings::appVersion)};
  }

  /// The settings in force; the defaults above until set() is called.
  static const AppSettings& current();
  /// Replaces the settings in force (start-up, tests).
  static void set(AppSettings settings);
  /// Back to the built-in defaults.
  static void reset();

  /// The settings of this run: the defaults, the built-in resource "Settings" over them, then the
  /// file named by the environment variable KAVRO_SETTINGS when it is set. A missing or
  /// malformed source is logged and skipped; what came before it stays.
  static void Load(const engine::Resources& resources);
  /// Applies the settings file at `path` over the settings in force. A missing, unreadable or
  /// malformed file fails and changes nothing.
  static engine::Result<void> LoadFile(const std::filesystem::path& path);
  /// Applies settings text over the settings in force: every known member present replaces the
  /// current value, unknown members are ignored. A value of the wrong type, a service address
  /// that is neither empty nor http(s), an API key that is neither empty nor 32 lower-case
  /// hexadecimal digits or a probe password that is neither empty nor 15 printable characters makes
  /// the whole text fail and change nothing. Logs which keys `source` overrode, never their values.
  /// Returns those keys.
  static engine::Result<std::vector<std::string>> Apply(std::string_view text,
                                                        std::string_view source);
};

}  // namespace kavro
