// The settings in force for this process, and their loading from settings files.
#include "app/content/app_settings.h"

#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"

namespace kavro {

namespace {

// Built on first use, so the defaults are ready even for a caller running during static
// initialisation. There is one object: a reference kept from current() shows the values of a later
// set().
AppSettings& Current() {
  static AppSettings settings;
  return settings;
}

bool IsApiKey(std::string_view key) {
  if (key.empty()) return true;  // not configured
  if (key.size() != 32) return false;
  for (char c : key)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Empty (not configured) or an address the HTTP client can reach.
bool IsServiceUrl(std::string_view url) {
  return url.empty() || url.starts_with("https://") || url.starts_with("http://");
}

// The range 0x21 to 0x7e leaves out the space. Bytes of non-ASCII letters fail too, whether char
// is signed (negative) or unsigned (above 0x7e).
bool IsProbePassword(std::string_view password) {
  if (password.empty()) return true;  // not configured: a random one per probe
  if (password.size() != 15) return false;
  for (char c : password)
    if (c < 0x21 || c > 0x7e) return false;
  return true;
}

std::string Join(const std::vector<std::string>& keys) {
  std::string text;
  for (const auto& k : keys) {
    if (!text.empty()) text += ", ";
    text += k;
  }
  return text;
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

// Works on a copy and puts it in force only after the last check, which is what makes a failure
// change nothing. The checks look at the merged result, so a bad value already in force fails a
// text that doesn't mention it.
engine::Result<std::vector<std::string>> AppSettings::Apply(std::string_view text,
                                                            std::string_view source) {
  auto doc = engine::json::Document::parse(text);
  if (!doc) return engine::fail(fmt::format("settings {}: {}", source, doc.message()));
  const engine::json::Node root = doc->root();
  // Read on its own first: a wrong type anywhere leaves the settings in force untouched.
  auto read = engine::json::read<AppSettings>(root);
  if (!read) return engine::fail(fmt::format("settings {}: {}", source, read.message()));
  const AppSettings& given = read.value();

  // Merging starts from the settings in force, not from the parsed ones: those carry the built-in
  // defaults for members the text lacks and would undo an earlier source.
  AppSettings next = Current();
  std::vector<std::string> overridden;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              // A null member counts as absent and keeps the current value; to clear a setting,
              // the text must give "". Keys are collected in the order of fields(), not of the
              // text.
              auto m = root.member(f.name);
              if (!m || m->isNull()) return;
              next.*(f.member) = given.*(f.member);
              overridden.emplace_back(f.name);
            }(),
            ...);
      },
      AppSettings::fields());
  // The messages name the setting, never its value: both are secrets.
  if (!IsApiKey(next.analyticsApiKey))
    return engine::fail(fmt::format(
        "settings {}: analyticsApiKey must be 32 lower-case hexadecimal digits", source));
  for (const auto& [name, url] : {std::pair{"AWS3_ASSET_BASE_URL", &next.AWS3_ASSET_BASE_URL},
                                  std::pair{"analyticsUrl", &next.analyticsUrl}})
    if (!IsServiceUrl(*url))
      return engine::fail(fmt::format(
          "settings {}: {} must be empty or an http:// or https:// address", source, name));
  if (!IsProbePassword(next.probePassword))
    return engine::fail(
        fmt::format("settings {}: probePassword must be empty or 15 printable characters", source));

  set(std::move(next));
  if (!overridden.empty()) engine::log::info("settings {} override: {}", source, Join(overridden));
  return overridden;
}

engine::Result<void> AppSettings::LoadFile(const std::filesystem::path& path) {
  auto text = engine::files::read(path, 1u << 20);
  if (!text) return engine::fail("settings file: " + text.message());
  auto applied = Apply(text.value(), path.string());
  if (!applied) return applied.error();
  return {};
}

void AppSettings::Load(const engine::Resources& resources) {
  // Without this, a second Load() would keep overrides from the first that the sources no longer
  // contain.
  reset();
  // Failures are logged and not returned, so start-up goes on. The file below is still applied
  // when the built-in text fails, then directly over the defaults.
  if (auto text = resources.loadText("Settings"); !text) {
    engine::log::warn("built-in settings missing, defaults kept: {}", text.message());
  } else if (auto applied = Apply(text.value(), "\"Settings\""); !applied) {
    engine::log::warn("{}; defaults kept", applied.message());
  }
  const char* file = std::getenv("KAVRO_SETTINGS");
  // A variable that is set but empty counts as not set, so no attempt is made to open a file with
  // an empty path.
  if (file != nullptr && *file != '\0') {
    if (auto loaded = LoadFile(file); !loaded)
      engine::log::warn("{}; the file is ignored", loaded.message());
  }
}

}  // namespace kavro
