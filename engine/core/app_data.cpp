// The app data folder and the checks that keep names from outside inside it.
#include "engine/core/app_data.h"

#include <cstdlib>
#include <system_error>

namespace engine {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxNameBytes = 255;  // NAME_MAX on the file systems we run on

Result<void> checkName(std::string_view name) {
  auto quoted = [&] { return "\"" + std::string(name.substr(0, 64)) + "\""; };
  if (name.empty()) return fail("file name is empty");
  if (name.size() > kMaxNameBytes) return fail("file name is too long: " + quoted());
  if (name.find('\0') != std::string_view::npos) return fail("file name contains NUL");
  if (name == "." || name == "..") return fail("not a file name: " + quoted());
  if (name.find_first_of("/\\") != std::string_view::npos)
    return fail("file name contains a separator: " + quoted());
  return {};
}

}  // namespace

AppDataFolder::AppDataFolder(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path AppDataFolder::defaultRoot() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && fs::path(xdg).is_absolute())
    return fs::path(xdg) / "kavro";
  const char* home = std::getenv("HOME");
  // Without a home there is nowhere sensible; the working folder at least stays visible.
  fs::path base = home && *home ? fs::path(home) : fs::path(".");
  return base / ".local" / "share" / "kavro";
}

Result<void> AppDataFolder::ensureExists() const {
  std::error_code ec;
  fs::create_directories(root_, ec);
  if (ec) return fail("cannot create data folder " + root_.string() + ": " + ec.message());
  if (!fs::is_directory(root_, ec))
    return fail("data folder " + root_.string() + " is not a folder");
  return {};
}

Result<std::filesystem::path> AppDataFolder::resolve(std::string_view fileName) const {
  if (auto r = checkName(fileName); !r) return r.error();
  return root_ / fs::path(std::string(fileName));
}

Result<std::filesystem::path> AppDataFolder::resolveIn(std::string_view subFolder,
                                                       std::string_view fileName) const {
  if (auto r = checkName(subFolder); !r) return fail("sub-folder: " + r.message());
  if (auto r = checkName(fileName); !r) return r.error();
  return root_ / fs::path(std::string(subFolder)) / fs::path(std::string(fileName));
}

}  // namespace engine
