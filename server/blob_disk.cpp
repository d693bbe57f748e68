// File contents in a folder of the data folder, two levels of subfolders by key so that no folder
// grows too large; written to a temporary file and renamed into place.
#include <fmt/core.h>

#include "engine/core/files.h"
#include "server/blob_store.h"

namespace kavro::cloud {

// Keeps each blob as one file under a root folder, at a path cut from the key's own characters.
// This check runs before a key reaches pathOf, so no separator or dot can lead a path out of the
// folder, and the slicing there has enough characters to work on. Put reports a bad key as an
// error, while Get and Delete treat it as a key that holds nothing. OpenDiskBlobs creates the root
// up front, and Put adds subfolders as keys need them.
bool IsBlobKey(std::string_view key) {
  if (key.size() < 8 || key.size() > 100) return false;
  for (char c : key)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-'))
      return false;
  return true;
}

namespace {

class DiskBlobs final : public BlobStore {
 public:
  explicit DiskBlobs(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::string_view kind() const override { return "disk"; }

  engine::Result<void> Put(const std::string& key, const std::string& bytes) override {
    if (!IsBlobKey(key)) return engine::fail("bad blob key");
    const auto path = pathOf(key);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return engine::fail(fmt::format("{}: {}", path.parent_path().string(), ec.message()));
    return engine::files::writeAtomic(
        path, bytes, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  engine::Result<std::optional<std::string>> Get(const std::string& key) override {
    if (!IsBlobKey(key)) return std::optional<std::string>{};
    const auto path = pathOf(key);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::optional<std::string>{};
    auto bytes = engine::files::read(path);
    if (!bytes) return bytes.error();
    return std::optional<std::string>(std::move(bytes).value());
  }

  engine::Result<void> Delete(const std::string& key) override {
    if (!IsBlobKey(key)) return {};
    std::error_code ec;
    // A missing file is no error to remove: it returns false and leaves ec clear, so deleting an
    // unknown key succeeds.
    std::filesystem::remove(pathOf(key), ec);
    if (ec) return engine::fail(ec.message());
    return {};
  }

 private:
  std::filesystem::path pathOf(const std::string& key) const {
    // Key "abCD1234" lands in ab/CD/abCD1234; substr(2, 2) would throw on a key shorter than 2
    // characters.
    return folder_ / key.substr(0, 2) / key.substr(2, 2) / key;
  }
  std::filesystem::path folder_;
};

}  // namespace

engine::Result<std::unique_ptr<BlobStore>> OpenDiskBlobs(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return engine::fail(fmt::format("{}: {}", folder.string(), ec.message()));
  return std::unique_ptr<BlobStore>(std::make_unique<DiskBlobs>(folder));
}

}  // namespace kavro::cloud
