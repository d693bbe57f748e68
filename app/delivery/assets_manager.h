// AssetsManager: the one owner of the content bundles. It opens the installed asset packs and the
// bundles downloaded earlier from the content storage, replaces outdated storage copies, opens
// further bundles on demand, downloads storage bundles with progress and size query, and hands
// out single assets or all assets of a bundle. Training, players and panels never touch bundles.
//
// A bundle name goes from absent to being loaded (`bundlesBeingLoaded`) to loaded (a key of
// the bundles map). A load that fails leaves the name free and marks it failed
// (IsBundleFailed / lastError) so that whoever polls can stop waiting; polling IsBundleLoaded
// does not start a failed name again (nothing is retried without the user), an explicit
// LoadAssetBundle / TriggerAssetBundleLoading does.
//
// Storage copies heal: a cached download whose record was lost is checked and taken back (or
// replaced when it no longer opens), and a cached copy whose entries fail their CRC when assets
// are loaded is moved aside and fetched again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/clip.h"
#include "engine/audio/stream.h"
#include "engine/bundle/bundle.h"
#include "engine/coro/task.h"
#include "engine/scene/object.h"

namespace engine::net {
class HttpClient;
}

namespace kavro {

using BundlePtr = engine::bundle::BundlePtr;

/// A picture asset: the encoded file (PNG or JPEG) as it was stored.
struct Picture {
  std::string name;
  std::string bytes;
};
using PicturePtr = std::shared_ptr<const Picture>;

class AssetsManager : public engine::Component {
 public:
  /// Where bundles come from; empty members take the defaults (packs folder of the install,
  /// "bundles" in the app data folder, the content storage base URL of the settings, the
  /// version table of MyConstants).
  struct Sources {
    std::filesystem::path packsFolder;
    std::filesystem::path cacheFolder;
    std::string baseUrl;
    std::optional<std::map<std::string, unsigned, std::less<>>> versions;
  };

  using BundleCallback = std::function<void(BundlePtr bundle)>;

  explicit AssetsManager(std::vector<std::string> bundleNames = {}, Sources sources = {});
  ~AssetsManager() override;

  /// The single live manager, or null.
  static AssetsManager* Instance() { return instance_; }

  /// The asset-pack bundles opened at start, in this order.
  std::vector<std::string> bundlesNames;
  /// Progress 0..1 of the asset pack being retrieved on demand (shown by the scene loader).
  float loadAssetBundleProgress = 0.0f;

  std::vector<std::string> GetBundleNames() const { return bundlesNames; }
  /// True when loaded; when neither loaded, being loaded nor failed, starts its load.
  bool IsBundleLoaded(const std::string& bundleName);
  bool IsBundleBeingLoaded(std::string_view bundleName) const;
  /// The last load of that name failed (and no new one has started).
  bool IsBundleFailed(std::string_view bundleName) const;
  /// Why the last load of that name failed, or "".
  std::string lastError(std::string_view bundleName) const;
  const std::map<std::string, BundlePtr, std::less<>>& bundles() const { return bundles_; }
  const std::vector<std::string>& bundlesBeingLoaded() const { return bundlesBeingLoaded_; }

  /// Opens one bundle: its storage copy when the record list names one, else its asset pack.
  /// `onComplete` gets the bundle, or null when the load failed (then IsBundleFailed holds);
  /// it is not called when the name is being loaded already. Start it with startCoroutine on
  /// Instance(), or use TriggerAssetBundleLoading.
  engine::Task LoadAssetBundle(std::string bundleName, BundleCallback onComplete);
  void TriggerAssetBundleLoading(const std::string& bundleName, BundleCallback onComplete);
  void InspectorLoadAssetBundle(const std::string& bundleName);
  engine::Task LoadAssetBundles(std::function<void()> onComplete);
  engine::Task VerifyAWSBundles();

  /// The asset pack is on the device, or the bundle is loaded, or the cache holds a version.
  bool IsAssetBundleAvailable(std::string_view bundleName) const;
  /// Downloads the storage version of a bundle of the version table, loads it and records it.
  engine::Task AWSDownloadAssetPack(std::string bundleName,
                                    std::function<void()> onDownloadComplete = {},
                                    std::function<void(std::string)> onDownloadFail = {},
                                    std::function<void(float)> onDownloadProgress = {});
  /// The byte size of the storage file (HEAD, "Content-Length"; 0 when absent).
  engine::Task GetAWSDownloadSize(std::string bundleName,
                                  std::function<void(std::int64_t)> onGetDownloadSizeComplete,
                                  std::function<void(std::string)> onGetDownloadSizeFailed);
  /// The first record entry of the bundle `bundleName` ("<version>-<name>-android"), or "".
  std::string GetDownloadedAWSBundleFileName(std::string_view bundleName) const;

  /// One asset by name; an empty bundle name searches every loaded bundle. Null when missing.
  /// T is engine::audio::ClipPtr (decoded), engine::audio::StreamSourcePtr (a sound kept
  /// encoded, to be played streamed) or PicturePtr.
  template <class T>
  T LoadAsset(std::string_view assetName, std::string_view bundleName = {});
  /// All assets of type T of a loaded bundle, in bundle order; nothing when it is not loaded.
  template <class T>
  std::optional<std::vector<T>> LoadAllAssets(std::string_view bundleName);
  /// The concatenation over the names; names not loaded add nothing.
  template <class T>
  std::vector<T> LoadAllAssets(const std::vector<std::string>& bundleNames);
  /// A picture of the installed resources by path ("AnimIcons/JAB").
  PicturePtr LoadFromResources(std::string_view assetPath) const;

  /// The record list of storage downloads, as stored.
  std::string downloadedBundlesRecord() const;
  engine::bundle::BundleCache& cache() { return *cache_; }
  engine::net::HttpClient& http() { return *http_; }

 protected:
  void awake() override;
  void update() override;
  void onDestroy() override;

 private:
  struct Download;
  /// Opens base URL + fileName through the cache; the state says when it is done.
  std::shared_ptr<Download> startCachedDownload(const std::string& fileName, unsigned version,
                                                const std::string& bundleName);
  std::optional<unsigned> storageVersion(std::string_view bundleName) const;
  std::string baseUrl() const;
  void beginLoading(const std::string& name);
  void endLoading(std::string_view name);
  void markFailed(const std::string& name, std::string error);
  void storeRecord(const std::vector<std::string>& entries);
  std::vector<std::string> readRecord() const;
  BundlePtr findBundle(std::string_view name) const;
  /// A loaded storage copy whose entries failed their CRC is moved aside and fetched again.
  void replaceDamaged();

  Sources sources_;
  bool duplicate_ = false;
  std::map<std::string, BundlePtr, std::less<>> bundles_;
  std::vector<std::string> bundlesBeingLoaded_;
  std::map<std::string, std::string, std::less<>> failures_;
  std::unique_ptr<engine::net::HttpClient> http_;
  std::unique_ptr<engine::bundle::BundleCache> cache_;
  std::unique_ptr<engine::bundle::AssetPacks> packs_;
  static AssetsManager* instance_;
};

template <>
engine::audio::ClipPtr AssetsManager::LoadAsset<engine::audio::ClipPtr>(std::string_view,
                                                                        std::string_view);
template <>
engine::audio::StreamSourcePtr AssetsManager::LoadAsset<engine::audio::StreamSourcePtr>(
    std::string_view, std::string_view);
template <>
PicturePtr AssetsManager::LoadAsset<PicturePtr>(std::string_view, std::string_view);
template <>
std::optional<std::vector<engine::audio::ClipPtr>>
    AssetsManager::LoadAllAssets<engine::audio::ClipPtr>(std::string_view);
template <>
std::optional<std::vector<PicturePtr>> AssetsManager::LoadAllAssets<PicturePtr>(std::string_view);

template <class T>
std::vector<T> AssetsManager::LoadAllAssets(const std::vector<std::string>& bundleNames) {
  std::vector<T> out;
  for (const std::string& name : bundleNames) {
    auto some = LoadAllAssets<T>(std::string_view(name));
    if (!some) continue;
    for (auto& item : *some) out.push_back(std::move(item));
  }
  return out;
}

/// Splits a record entry "1-music_pop-android" into its bundle name ("music_pop"; an entry
/// without '-' is the name itself) and its version (0 when the first part is not a number).
std::string RecordEntryBundleName(std::string_view entry);
unsigned RecordEntryVersion(std::string_view entry);

}  // namespace kavro
