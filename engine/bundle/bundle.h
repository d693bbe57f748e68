// Content bundles: zip archives of named assets (audio clips, pictures) opened at run time.
//
// File format (written by the build's bundle generator, read here):
//   a zip archive with the entry "manifest.json":
//     {"name":"voices_english","version":1,"assets":[
//        {"name":"COMBO_1","type":"audio","entry":"audio/COMBO_1.ogg"},
//        {"name":"1","type":"picture","entry":"pictures/1.png"}, ...]}
//   "version" 0 or absent: unversioned. Types "audio" and "picture"; names unique per type;
//   entries are plain relative paths of entries in the same archive (no absolute paths, no "..",
//   no backslashes, each entry named once).
//
// Where bundles live:
//   asset packs (installed with the app): "<packs>/<name>", no extension, e.g. packs/voices_english
//     (packs folder: $KAVRO_PACKS, else "packs" beside the executable, else
//     "../share/kavro/packs" beside it, else the build's KAVRO_PACKS_DIR).
//   content storage: FLAT files directly under the base URL, named "<version>-<name>-<platform>",
//     e.g. <base URL>1-music_pop-android. A storage folder served at the base URL therefore holds
//     the files "1-music_pop-android", "1-music_rock-android", ... with no sub-folders.
//     (storageFileName() below builds the name.)
//   download cache: "<app data>/bundles/<storage file name>/<version>".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/byte_source.h"
#include "engine/core/result.h"

namespace engine::net {
class HttpClient;
}

namespace engine::bundle {

enum class AssetType { Audio, Picture };

/// "audio" or "picture", as in the manifest.
std::string_view assetTypeName(AssetType type);

/// A bigger entry is refused before anything is decompressed (and while decompressing, since a
/// hostile archive can declare a small size).
inline constexpr std::uint64_t kMaxEntryBytes = 200ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxManifestBytes = 4ull * 1024 * 1024;
/// A storage download larger than this (announced or received) is cut off; bundles are tens of
/// megabytes.
inline constexpr std::uint64_t kMaxDownloadBytes = 1ull << 30;

struct AssetInfo {
  std::string name;
  AssetType type = AssetType::Audio;
  /// The archive entry that holds the bytes.
  std::string entry;
  /// Uncompressed size as the archive declares it.
  std::uint64_t size = 0;
};

struct Asset {
  std::string name;
  std::string bytes;
};

/// "<version>-<name>-<platform>": the storage file name of a bundle version
/// ("1-music_pop-android").
std::string storageFileName(std::uint32_t version, std::string_view name,
                            std::string_view platform);

class Bundle {
 public:
  /// Opens an archive and checks it: a readable zip, a well-formed manifest, every listed entry
  /// present and within kMaxEntryBytes. Any fault gives an error naming the file.
  static Result<std::shared_ptr<Bundle>> open(const std::filesystem::path& path);

  ~Bundle();
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  const std::string& name() const { return name_; }
  /// 0 when the manifest names no version.
  std::uint32_t version() const { return version_; }
  const std::filesystem::path& path() const { return path_; }
  /// In manifest order.
  const std::vector<AssetInfo>& assets() const { return assets_; }

  bool contains(std::string_view assetName, AssetType type) const;
  /// The bytes of one asset (decompressed and checked against the archive's CRC).
  Result<std::string> loadAsset(std::string_view assetName, AssetType type) const;
  /// One asset read in place as it is needed, for an entry the archive stores uncompressed (a
  /// compressed one is an error: load it whole). The reader keeps the archive open, past
  /// release() too. Its parts may be read in any order, so the archive's CRC is not checked.
  Result<ByteSourcePtr> openStoredAsset(std::string_view assetName, AssetType type) const;
  /// Every asset of a type, in manifest order; fails as a whole when one entry is unreadable.
  Result<std::vector<Asset>> loadAllAssets(AssetType type) const;
  /// Reads every entry once, checking each against the archive's CRC.
  Result<void> verify() const;
  /// An entry failed its CRC or would not inflate: the file on disk is damaged (opening checks
  /// only the archive's directory).
  bool damaged() const { return damaged_; }

  /// Closes the archive; later loads fail. Bytes already handed out stay valid, and so do the
  /// readers of stored assets (each keeps the file open until it is let go).
  void release();
  bool released() const;

 private:
  struct Archive;
  Bundle() = default;
  Result<std::string> readEntry(const AssetInfo& info) const;
  const AssetInfo* find(std::string_view assetName, AssetType type) const;

  std::filesystem::path path_;
  std::string name_;
  std::uint32_t version_ = 0;
  std::vector<AssetInfo> assets_;
  std::shared_ptr<Archive> archive_;
  mutable bool damaged_ = false;
};

using BundlePtr = std::shared_ptr<Bundle>;

/// Download progress 0..1.
using ProgressCallback = std::function<void(float progress)>;
using OpenCallback = std::function<void(Result<BundlePtr> bundle)>;

/// Storage bundles downloaded once per file name and version into "<app data>/bundles/". A
/// download lands in a temporary file and enters the cache only after it opened and checked as
/// a bundle, so a truncated or corrupt transfer never does.
class BundleCache {
 public:
  /// `folder`: the cache folder, normally AppDataFolder root / "bundles"; created when needed.
  /// A download beyond `maxDownloadBytes` fails.
  explicit BundleCache(std::filesystem::path folder,
                       std::uint64_t maxDownloadBytes = kMaxDownloadBytes);

  const std::filesystem::path& folder() const { return folder_; }

  /// Answers from the cache when `fileName` at `version` was fetched before (`onDone` runs
  /// before this returns, progress jumps to 1); otherwise downloads `url` with `http` and calls
  /// `onProgress` from its polls and `onDone` once at the end. A file name that is not a plain
  /// name, or an empty `url` when nothing is cached, fails at once. When `expectedName` is given, a
  /// bundle whose manifest names another bundle is refused. A download enters the cache only when
  /// every entry passes its CRC check. Returns false when the answer was
  /// already given.
  bool openCached(std::string_view fileName, std::uint32_t version, const std::string& url,
                  net::HttpClient& http, ProgressCallback onProgress, OpenCallback onDone,
                  std::string_view expectedName = {});

  bool isCached(std::string_view fileName, std::uint32_t version) const;
  /// At least one version of `fileName` is in the cache.
  bool hasAnyVersion(std::string_view fileName) const;
  /// Removes every cached version stored under `fileName` (a bundle already open stays usable).
  void clearCachedVersions(std::string_view fileName);
  /// Removes the partial downloads an interrupted run left ("<version>.download" and the HTTP
  /// client's ".part" files); only while no download runs. Returns how many went.
  std::size_t removeStaleDownloads();

 private:
  Result<std::filesystem::path> versionPath(std::string_view fileName, std::uint32_t version) const;
  std::filesystem::path folder_;
  std::uint64_t maxDownloadBytes_;
};

/// A retrieval of an installed asset pack. Local packs are done at once (progress jumps 0 → 1).
class PackRequest {
 public:
  explicit PackRequest(Result<BundlePtr> result) : result_(std::move(result)) {}
  bool isDone() const { return true; }
  float progress() const { return 1.0f; }
  /// The opened bundle or why it could not be opened.
  const Result<BundlePtr>& result() const { return result_; }

 private:
  Result<BundlePtr> result_;
};

/// The asset packs installed with the app: one bundle file per name in the packs folder.
class AssetPacks {
 public:
  explicit AssetPacks(std::filesystem::path folder);

  /// $KAVRO_PACKS when set, else "packs" beside the executable, else "../share/kavro/packs"
  /// beside it, else the build's generated packs folder.
  static std::filesystem::path defaultFolder();

  const std::filesystem::path& folder() const { return folder_; }

  /// The pack file of that name is on the device.
  bool isOnDevice(std::string_view name) const;
  /// Opens the pack of that name.
  std::shared_ptr<PackRequest> retrieve(std::string_view name) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace engine::bundle
