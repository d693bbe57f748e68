// The app data folder: where everything the app writes lives.
#pragma once

#include <filesystem>
#include <string_view>

#include "engine/core/result.h"

namespace engine {

class AppDataFolder {
 public:
  explicit AppDataFolder(std::filesystem::path root);

  /// $XDG_DATA_HOME/kavro, or ~/.local/share/kavro when XDG_DATA_HOME is unset or not absolute.
  static std::filesystem::path defaultRoot();

  const std::filesystem::path& root() const { return root_; }

  /// Creates the folder (and its parents) when missing.
  Result<void> ensureExists() const;

  /// The path of a file named from outside (a photo name, a bundle name). Fails for empty names,
  /// absolute paths, "." and "..", separators and NUL, so that no name can leave the folder.
  Result<std::filesystem::path> resolve(std::string_view fileName) const;

  /// Like resolve(), for a file in a sub-folder the app chose itself ("bundles", "queue").
  Result<std::filesystem::path> resolveIn(std::string_view subFolder,
                                          std::string_view fileName) const;

 private:
  std::filesystem::path root_;
};

}  // namespace engine
