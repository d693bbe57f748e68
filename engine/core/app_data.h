// The app data folder: where everything the app writes lives.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "engine/core/result.h"

namespace engine {

/// An advisory lock (flock) on the data folder's lock file, held until destroyed. It keeps a
/// second instance from writing into a folder another one is using.
class FolderLock {
 public:
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  const std::filesystem::path& file() const { return file_; }

 private:
  friend class AppDataFolder;
  FolderLock(int fd, std::filesystem::path file) : fd_(fd), file_(std::move(file)) {}
  int fd_;
  std::filesystem::path file_;
};

class AppDataFolder {
 public:
  explicit AppDataFolder(std::filesystem::path root);

  /// $XDG_DATA_HOME/kavro, or ~/.local/share/kavro when XDG_DATA_HOME is unset or not absolute.
  static std::filesystem::path defaultRoot();

  const std::filesystem::path& root() const { return root_; }

  /// Creates the folder (and its parents) when missing.
  Result<void> ensureExists() const;

  /// The lock file inside the folder.
  static constexpr std::string_view kLockFileName = "kavro.lock";

  /// Takes the folder's lock. When another process holds it: fails at once saying so (with
  /// that process's id), or, when `wait`, blocks until it is free. The folder must exist.
  Result<std::unique_ptr<FolderLock>> lock(bool wait) const;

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
