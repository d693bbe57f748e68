// Built-in resources: where the installed folder is, and finding files in it by checked names.
#include "engine/core/resources.h"

#include <cstdlib>
#include <system_error>

#include "engine/core/files.h"

#ifndef KAVRO_SOURCE_RESOURCES_DIR
#error "KAVRO_SOURCE_RESOURCES_DIR must be defined by the build"
#endif

namespace engine {
namespace {

namespace fs = std::filesystem;

bool isDirectory(const fs::path& p) {
  std::error_code ec;
  // The error_code overload makes a missing or inaccessible path false instead of an exception.
  return fs::is_directory(p, ec);
}

bool isFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Names come from content files, so they must not reach outside the root: no absolute paths, no
// "." or ".." steps, no empty steps, no backslashes or NUL.
Result<void> checkName(std::string_view name) {
  if (name.empty()) return fail("resource name is empty");
  // Tested before the name is quoted, so no message ever carries a NUL.
  if (name.find('\0') != std::string_view::npos) return fail("resource name contains NUL");
  std::string quoted = "\"" + std::string(name) + "\"";
  if (name.find('\\') != std::string_view::npos)
    return fail("resource name contains a backslash: " + quoted);
  if (name.front() == '/') return fail("resource name is absolute: " + quoted);
  std::size_t start = 0;
  // The <= matters for a trailing slash: "a/" yields "a", then start is 2, equal to the size, and
  // one more pass finds the empty step and refuses it. For "a/b" start ends at 4, past the size of
  // 3.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view step = name.substr(start, end - start);
    if (step.empty() || step == "." || step == "..")
      return fail("resource name has an invalid step: " + quoted);
    start = end + 1;
  }
  return {};
}

}  // namespace

Resources::Resources(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path Resources::defaultRoot() {
  // An empty variable counts as unset. A non-empty one is used as it stands, without checking that
  // the folder exists.
  if (const char* env = std::getenv("KAVRO_RESOURCES"); env && *env) return fs::path(env);
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path dir = exe.parent_path();
    if (fs::path beside = dir / "resources"; isDirectory(beside)) return beside;
    // For an executable in /opt/app/bin this gives /opt/app/share/kavro/resources.
    if (fs::path shared = (dir / ".." / "share" / "kavro" / "resources").lexically_normal();
        isDirectory(shared))
      return shared;
  }
  return fs::path(KAVRO_SOURCE_RESOURCES_DIR);
}

Result<std::filesystem::path> Resources::find(
    std::string_view name, std::initializer_list<std::string_view> extensions) const {
  if (auto r = checkName(name); !r) return r.error();
  for (std::string_view ext : extensions) {
    // The extension is appended, not substituted, so a dot in the name survives: "v1.2" becomes
    // "v1.2.png". Extensions are tried in the order given, so .json wins over .txt.
    fs::path candidate = root_ / fs::path(std::string(name) + std::string(ext));
    if (isFile(candidate)) return candidate;
  }
  return fail("resource not found: \"" + std::string(name) + "\" in " + root_.string());
}

Result<std::string> Resources::loadText(std::string_view name) const {
  // A hit needs no name check, since only names that passed find() are stored. The caller gets its
  // own copy.
  if (auto it = texts_.find(name); it != texts_.end()) return it->second;
  auto path = find(name, {".json", ".txt"});
  if (!path) return path.error();
  // The largest built-in text, the localization table, is well under a megabyte.
  auto text = files::read(*path, 16u << 20);
  // Failures are not kept, so a later call tries the disk again.
  if (text) texts_.emplace(std::string(name), text.value());
  return text;
}

Result<std::filesystem::path> Resources::findPicture(std::string_view name) const {
  return find(name, {".png", ".jpg"});
}

bool Resources::hasText(std::string_view name) const {
  // Looks for the file without reading it; an invalid name simply gives false.
  return find(name, {".json", ".txt"}).ok();
}

bool Resources::hasPicture(std::string_view name) const {
  return find(name, {".png", ".jpg"}).ok();
}

}  // namespace engine
