// The installed files' folders.
#include "app/content/installed_files.h"

#include <cstdlib>
#include <system_error>

namespace kavro {

// Derives both folders from the resources root: sounds are looked for inside it, then under an
// environment variable, then in a compiled-in directory, while clips are taken from beside it
// without checking that they exist.
std::filesystem::path fixedSoundsFolder(const engine::Resources& resources) {
  std::error_code ec;
  const auto installed = resources.root() / "sounds";
  // With the error code argument a failed lookup counts as "no folder" instead of throwing.
  if (std::filesystem::is_directory(installed, ec)) return installed;
  if (const char* env = std::getenv("KAVRO_GENERATED"); env && *env)
    return std::filesystem::path(env) / "sounds";
#ifdef KAVRO_GENERATED_DIR
  return std::filesystem::path(KAVRO_GENERATED_DIR) / "sounds";
#else
  return installed;
#endif
}

std::filesystem::path movementClipsFolder(const engine::Resources& resources) {
  return resources.root().parent_path() / "clips";
}

}  // namespace kavro
