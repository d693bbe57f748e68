// Built-in resources installed with the app: text files and pictures found by name.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "engine/core/result.h"

namespace engine {

class Resources {
 public:
  explicit Resources(std::filesystem::path root);

  /// The installed resources folder: $KAVRO_RESOURCES when set, else "resources" beside the
  /// executable, else "../share/kavro/resources" beside it, else the source tree's folder.
  static std::filesystem::path defaultRoot();

  const std::filesystem::path& root() const { return root_; }

  /// A text resource by name without extension ("AllWorkouts" reads root/AllWorkouts.json, or
  /// .txt). Names may contain "/" for sub-folders but never leave the root. Texts are read once
  /// and kept.
  Result<std::string> loadText(std::string_view name) const;

  /// The file of a picture resource by name ("AnimIcons/JAB" finds root/AnimIcons/JAB.png).
  Result<std::filesystem::path> findPicture(std::string_view name) const;

  bool hasText(std::string_view name) const;
  bool hasPicture(std::string_view name) const;

 private:
  Result<std::filesystem::path> find(std::string_view name,
                                     std::initializer_list<std::string_view> extensions) const;
  std::filesystem::path root_;
  // Installed resources never change while the app runs, so a text is read from disk once.
  mutable std::map<std::string, std::string, std::less<>> texts_;
};

}  // namespace engine
