/*
 * Loads asset bundles from on-device packs and from a versioned download cache, and makes clips,
 * songs and pictures from their contents. On awake the listed packs load one by one, then the
 * bundles named in the saved record, and after that outdated storage bundles are fetched anew. The
 * coroutines share the map of loaded bundles, the list of running loads and the failure map;
 * beginLoading and endLoading bracket a load so that others can see it. Downloads report through a
 * small shared state that the waiting coroutine looks at once per frame, while update polls the
 * HTTP client.
 */
#include "app/delivery/assets_manager.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "app/content/app_settings.h"
#include "app/content/my_constants.h"
#include "app/shell/services/crash_manager.h"
#include "app/shell/services/instance_locator.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/net/http.h"
#include "engine/scene/runtime.h"

namespace kavro {

namespace bundle = engine::bundle;
using engine::audio::ClipPtr;

// Points to the manager that woke first and does not own it. It is null before the first awake and
// after that manager is destroyed.
AssetsManager* AssetsManager::instance_ = nullptr;

// State shared by a waiting coroutine and the cache's callbacks. When done is true, either bundle
// is set or error holds the reason, so a waiter checks bundle after the wait.
struct AssetsManager::Download {
  bool done = false;
  float progress = 0.0f;
  BundlePtr bundle;
  std::string error;
};

namespace {

constexpr std::string_view kLoadAsset = "AssetsManager.LoadAsset";

// An empty text gives one empty piece, so the result has at least one part and callers may use
// front() without a check.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(separator, start);
    out.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Reverses split. An empty list becomes an empty text, which readRecord turns back into an empty
// list.
std::string join(const std::vector<std::string>& parts, char separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// The whole text must be one number that fits. from_chars stops at the first character it cannot
// use, so for "12a" end points at the "a" and the result is nullopt. Overflow sets ec, and an
// unsigned target takes no minus sign.
std::optional<unsigned> parseUnsigned(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Failures of single assets go to CrashManager under one common tag.
void report(const std::string& message) {
  CrashManager::LogException(kLoadAsset, message);
}

}  // namespace

// A record entry starts with version and bundle name, separated by "-": "7-music_pop-x" gives
// "music_pop". An entry without "-" is taken as the name itself. Bundle names must not contain
// "-", since only the second piece is returned.
std::string RecordEntryBundleName(std::string_view entry) {
  auto parts = split(entry, '-');
  return parts.size() < 2 ? std::string(entry) : parts[1];
}

// "7-music_pop-x" gives 7. A first piece that is not a number gives 0, so a caller that must tell
// the two apart has to parse it itself, as VerifyAWSBundles does.
unsigned RecordEntryVersion(std::string_view entry) {
  return parseUnsigned(split(entry, '-').front()).value_or(0);
}

AssetsManager::AssetsManager(std::vector<std::string> bundleNames, Sources sources)
    : bundlesNames(std::move(bundleNames)), sources_(std::move(sources)) {
  // Empty folders are replaced by defaults before the cache and the packs are built from them
  // further down, so this order has to stay.
  if (sources_.packsFolder.empty()) sources_.packsFolder = bundle::AssetPacks::defaultFolder();
  if (sources_.cacheFolder.empty()) {
    // A manager can be built without a running Runtime; the default data root then takes the place
    // of the Runtime's own.
    auto root = engine::Runtime::exists() ? engine::Runtime::the().dataFolder().root()
                                          : engine::AppDataFolder::defaultRoot();
    sources_.cacheFolder = root / "bundles";
  }
  http_ = std::make_unique<engine::net::HttpClient>();
  cache_ = std::make_unique<bundle::BundleCache>(sources_.cacheFolder);
  packs_ = std::make_unique<bundle::AssetPacks>(sources_.packsFolder);
}

AssetsManager::~AssetsManager() {
  // The comparison keeps a destroyed duplicate from clearing the pointer to the manager in use.
  if (instance_ == this) instance_ = nullptr;
  InstanceLocator::Forget(this);
}

void AssetsManager::awake() {
  if (instance_ && instance_ != this) {
    // The first manager survives every later load of the menu scene; this one stays inert.
    duplicate_ = true;
    // A disabled duplicate returns before it binds itself, cleans the cache or starts a load. The
    // flag duplicate_ makes onDestroy skip its clean-up too.
    setEnabled(false);
    return;
  }
  instance_ = this;
  gameObject().dontDestroyOnLoad();
  (void)InstanceLocator::Bind<AssetsManager>(this, true);
  // Only this run writes the cache (the data folder is locked): half downloads are leftovers.
  cache_->removeStaleDownloads();
  if (baseUrl().empty())
    engine::log::info(
        "[AssetsManager] no content storage is configured (AWS3_ASSET_BASE_URL is empty): "
        "storage bundles are off, cached ones still load");
  // Verification starts from the completion callback, so it begins after the start-up loads have
  // ended and does not fetch a bundle that they are still opening.
  startCoroutine(LoadAssetBundles([this] { startCoroutine(VerifyAWSBundles()); }));
}

void AssetsManager::update() {
  // Coroutines that wait for a request depend on this call, because it drives the client whose
  // answers end their wait.
  http_->poll();
}

void AssetsManager::onDestroy() {
  if (duplicate_) return;
  // Pending requests are dropped with the object. A callback that still arrives finds its weak
  // pointer expired and does nothing.
  http_->cancelAll();
  if (instance_ == this) instance_ = nullptr;
  InstanceLocator::Forget(this);
}

// ---------------------------------------------------------------------------------------------

std::string AssetsManager::baseUrl() const {
  // A base URL given in the sources wins over the settings. File names are appended to it
  // directly, so it has to end with its own separator.
  return sources_.baseUrl.empty() ? AppSettings::current().AWS3_ASSET_BASE_URL : sources_.baseUrl;
}

std::optional<unsigned> AssetsManager::storageVersion(std::string_view bundleName) const {
  // A version table given in the sources replaces the built-in one completely: a name missing from
  // it has no version, even if the built-in table knows it.
  if (sources_.versions) {
    if (auto it = sources_.versions->find(bundleName); it != sources_.versions->end())
      return it->second;
    return std::nullopt;
  }
  const auto& table = MyConstants::MUSIC_TYPE_ASSET_BUNDLE_VERSIONS;
  if (auto it = table.find(bundleName); it != table.end()) return it->second;
  return std::nullopt;
}

// Forgets an earlier failure, so IsBundleFailed is false while a new attempt runs. The name is
// listed once, however often this is called.
void AssetsManager::beginLoading(const std::string& name) {
  failures_.erase(name);
  if (!IsBundleBeingLoaded(name)) bundlesBeingLoaded_.push_back(name);
}

void AssetsManager::endLoading(std::string_view name) {
  std::erase(bundlesBeingLoaded_, name);
}

// The entry stays until the next beginLoading for this name. Until then IsBundleLoaded does not
// start another attempt on its own.
void AssetsManager::markFailed(const std::string& name, std::string error) {
  failures_[name] = std::move(error);
}

std::vector<std::string> AssetsManager::readRecord() const {
  std::string text = downloadedBundlesRecord();
  // split would turn an empty record into one empty entry, which would then be loaded as a bundle
  // without a name.
  if (text.empty()) return {};
  return split(text, MyConstants::PP_AWS_DOWNLOADED_BUNDLES_SEPARATOR);
}

std::string AssetsManager::downloadedBundlesRecord() const {
  return engine::Runtime::the().securePrefs().getString(MyConstants::PP_AWS_DOWNLOADED_BUNDLES, "");
}

// Overwrites the whole list, so callers pass the entries to keep along with the new ones. A failed
// save is logged and does not stop the caller.
void AssetsManager::storeRecord(const std::vector<std::string>& entries) {
  auto& store = engine::Runtime::the().securePrefs();
  store.setString(MyConstants::PP_AWS_DOWNLOADED_BUNDLES,
                  join(entries, MyConstants::PP_AWS_DOWNLOADED_BUNDLES_SEPARATOR));
  if (auto saved = store.save(); !saved)
    engine::log::error("[AssetsManager] Cannot save the downloaded bundles list: {}",
                       saved.message());
}

BundlePtr AssetsManager::findBundle(std::string_view name) const {
  auto it = bundles_.find(name);
  return it == bundles_.end() ? nullptr : it->second;
}

std::shared_ptr<AssetsManager::Download> AssetsManager::startCachedDownload(
    const std::string& fileName, unsigned version, const std::string& bundleName) {
  auto state = std::make_shared<Download>();
  // The callbacks hold only a weak pointer, so the returned state lives as long as the caller
  // keeps it. If the waiting coroutine is destroyed, late answers find nothing to write to.
  std::weak_ptr<Download> weak = state;
  // Without a storage there is no address: the cache answers or the download fails at once (an
  // address of the file name alone would be looked up as a host).
  const std::string base = baseUrl();
  cache_->openCached(
      fileName, version, base.empty() ? std::string() : base + fileName, *http_,
      [weak](float p) {
        if (auto s = weak.lock()) s->progress = p;
      },
      [weak](engine::Result<BundlePtr> r) {
        auto s = weak.lock();
        if (!s) return;
        // Set on success and failure alike; otherwise the coroutine polling the state would wait
        // forever after an error.
        s->done = true;
        if (r)
          s->bundle = std::move(r).value();
        else
          s->error = r.message();
      },
      bundleName);
  return state;
}

// ---------------------------------------------------------------------------------------------

bool AssetsManager::IsBundleLoaded(const std::string& bundleName) {
  if (bundles_.count(bundleName)) return true;
  // Asking has a side effect: a bundle that is neither loading nor marked as failed starts to
  // load. A failed one is left alone, otherwise a caller polling every frame would start a new
  // attempt each time.
  if (!IsBundleBeingLoaded(bundleName) && !IsBundleFailed(bundleName) && instance_)
    instance_->startCoroutine(instance_->LoadAssetBundle(bundleName, {}));
  // Looked up again in case the load finished before startCoroutine returned.
  return bundles_.count(bundleName) != 0;
}

bool AssetsManager::IsBundleBeingLoaded(std::string_view bundleName) const {
  return std::find(bundlesBeingLoaded_.begin(), bundlesBeingLoaded_.end(), bundleName) !=
         bundlesBeingLoaded_.end();
}

bool AssetsManager::IsBundleFailed(std::string_view bundleName) const {
  return failures_.count(bundleName) != 0;
}

// An empty text means that no failure is noted, which is also the case while a new attempt runs.
std::string AssetsManager::lastError(std::string_view bundleName) const {
  auto it = failures_.find(bundleName);
  return it == failures_.end() ? std::string() : it->second;
}

void AssetsManager::TriggerAssetBundleLoading(const std::string& bundleName,
                                              BundleCallback onComplete) {
  // Calls on a duplicate go to the manager in use, so the bundle lands in the map that is read by
  // others. Without one, this object does the work itself.
  AssetsManager* target = instance_ ? instance_ : this;
  target->startCoroutine(target->LoadAssetBundle(bundleName, std::move(onComplete)));
}

void AssetsManager::InspectorLoadAssetBundle(const std::string& bundleName) {
  TriggerAssetBundleLoading(bundleName, {});
}

// The arguments are taken by value because the coroutine goes on after the caller's variables are
// gone. A recorded bundle comes from the cache, one without a record from its pack, and a storage
// bundle with neither is looked for in the cache under its current file name.
engine::Task AssetsManager::LoadAssetBundle(std::string bundleName, BundleCallback onComplete) {
  if (BundlePtr loaded = findBundle(bundleName)) {
    if (onComplete) onComplete(loaded);
    co_return;
  }
  // The caller that started the running load gets its callback; others poll IsBundleLoaded.
  if (IsBundleBeingLoaded(bundleName)) co_return;
  // Marked before the first wait, so a second call for the same name in the meantime returns
  // early.
  beginLoading(bundleName);
  std::string record = GetDownloadedAWSBundleFileName(bundleName);
  BundlePtr result;
  std::string error;
  // A storage bundle with no pack of its name: a cached copy without a record lost its record
  // (a kill while the sealed store was written, a lost key); it is checked and taken back.
  const auto version = storageVersion(bundleName);
  bool adopting = false;
  // A pack on the device takes precedence: with one present, the cache is not searched for an
  // unrecorded copy and the pack is opened.
  if (record.empty() && version && !packs_->isOnDevice(bundleName)) {
    const std::string fileName =
        bundle::storageFileName(*version, bundleName, MyConstants::BUNDLE_PLATFORM);
    if (cache_->isCached(fileName, *version)) {
      record = fileName;
      adopting = true;
    } else {
      // Setting the error here makes the branches below skip both pack and cache, and the message
      // names the two folders that were searched.
      error = bundleName + " is not downloaded from the content storage (no record, nothing in " +
              cache_->folder().string() + ") and no asset pack holds it (" +
              packs_->folder().string() + ")";
    }
  }
  // The error is already known, so nothing is requested and the failure handling after endLoading
  // takes over.
  if (!error.empty()) {
  } else if (record.empty()) {
    auto request = packs_->retrieve(bundleName);
    loadAssetBundleProgress = 0.0f;
    while (!request->isDone()) {
      loadAssetBundleProgress = request->progress();
      co_await engine::NextFrame{};
    }
    // Read once more after the loop, because the request can finish without the last value having
    // been seen.
    loadAssetBundleProgress = request->progress();
    if (request->result())
      result = *request->result();
    else
      error = request->result().message();
  } else {
    auto download = startCachedDownload(record, RecordEntryVersion(record), bundleName);
    while (!download->done) co_await engine::NextFrame{};
    result = download->bundle;
    error = download->error;
    // The record gets its entry back only after the cache has opened the file, so a copy that
    // fails to open is not recorded.
    if (result && adopting) {
      std::vector<std::string> entries = readRecord();
      entries.push_back(record);
      storeRecord(entries);
      engine::log::warn("[AssetsManager] Took back the cached {}, which had lost its record",
                        record);
    }
  }
  // The name leaves the list before the callbacks run, so a callback can start another load of the
  // same bundle.
  endLoading(bundleName);
  if (!result) {
    engine::log::error("[AssetsManager] Cannot load bundle {}. Error: {}", bundleName, error);
    markFailed(bundleName, error);
    if (onComplete) onComplete(nullptr);
    co_return;
  }
  // Stored before the callback, which can therefore already load assets from the bundle through
  // the manager.
  bundles_[bundleName] = result;
  engine::log::info("[AssetsManager] Loaded bundle {}", bundleName);
  if (onComplete) onComplete(result);
}

engine::Task AssetsManager::LoadAssetBundles(std::function<void()> onComplete) {
  // All names are marked before the first wait. Otherwise IsBundleLoaded, asked about a pack
  // further down the list, would start a second load of it.
  for (const std::string& name : bundlesNames) beginLoading(name);
  // The loop suspends between packs; its own copy keeps the iteration valid if bundlesNames
  // changes in the meantime.
  const std::vector<std::string> names = bundlesNames;
  for (const std::string& name : names) {
    // The bundle was loaded by other means, but the mark set above still has to go, or callers
    // waiting for it would never continue.
    if (bundles_.count(name)) {
      endLoading(name);
      continue;
    }
    // One pack at a time.
    auto request = packs_->retrieve(name);
    while (!request->isDone()) co_await engine::NextFrame{};
    endLoading(name);
    if (request->result()) {
      bundles_[name] = *request->result();
      engine::log::info("[AssetsManager] Loaded bundle {}", name);
    } else {
      engine::log::error("[AssetsManager] Cannot load bundle {}. Error: {}", name,
                         request->result().message());
      // A failed pack is noted and the loop goes on, so one bad pack does not hold up the others.
      markFailed(name, request->result().message());
    }
  }

  for (const std::string& entry : readRecord()) {
    const std::string name = RecordEntryBundleName(entry);
    // Packs come first: a recorded bundle already loaded from a pack is not opened a second time,
    // and one that another coroutine is loading is left to it.
    if (bundles_.count(name) || IsBundleBeingLoaded(name)) continue;
    beginLoading(name);
    // Answered from the cache when this file and version were fetched before.
    auto download = startCachedDownload(entry, RecordEntryVersion(entry), name);
    while (!download->done) co_await engine::NextFrame{};
    endLoading(name);
    if (download->bundle) {
      bundles_[name] = download->bundle;
      engine::log::info("[AssetsManager] Loaded bundle {}", name);
    } else {
      engine::log::error("[AssetsManager] Cannot load bundle {}. Error: {}", name, download->error);
      markFailed(name, download->error);
    }
  }
  // Called after failures too; it says that the attempts are over, not that each bundle is there.
  if (onComplete) onComplete();
}

// Compares each recorded version with the current one and replaces those that differ, in either
// direction. For current version 3, an entry "2-music_pop-x" is dropped, its cached copies are
// cleared and the new file is fetched and recorded.
engine::Task AssetsManager::VerifyAWSBundles() {
  std::vector<std::string> working = readRecord();
  if (working.empty()) co_return;
  std::vector<std::string> removed;
  std::vector<std::string> added;
  const std::vector<std::string> entries = working;
  for (const std::string& entry : entries) {
    const std::string name = RecordEntryBundleName(entry);
    auto v = storageVersion(name);
    // Without a current version there is nothing to compare with, so the entry stays in the
    // record.
    if (!v) continue;
    // Parsed here and not through RecordEntryVersion, whose fallback 0 would let an unreadable
    // entry pass as version 0.
    auto current = parseUnsigned(split(entry, '-').front());
    if (current && *current == *v) continue;

    beginLoading(name);
    const std::string fileName = bundle::storageFileName(*v, name, MyConstants::BUNDLE_PLATFORM);
    // The old entry goes even if the download below fails, because its cached file is cleared as
    // well.
    removed.push_back(entry);
    // Assets already handed out are copies and stay valid.
    if (BundlePtr old = findBundle(name)) old->release();
    bundles_.erase(name);
    // The cache is cleared under the bundle name and under the recorded file name, since downloads
    // are kept under the latter.
    cache_->clearCachedVersions(name);
    cache_->clearCachedVersions(entry);

    auto download = startCachedDownload(fileName, *v, name);
    while (!download->done) co_await engine::NextFrame{};
    endLoading(name);
    if (download->bundle) {
      added.push_back(fileName);
      bundles_[name] = download->bundle;
      engine::log::info("[AssetsManager] Updated bundle {} to {}", name, fileName);
    } else {
      engine::log::error("[AssetsManager] Cannot update bundle {}. Error: {}", name,
                         download->error);
      markFailed(name, download->error);
    }
  }
  // With nothing replaced the record is unchanged, so no save is needed.
  if (removed.empty()) co_return;
  std::erase_if(working, [&](const std::string& e) {
    return std::find(removed.begin(), removed.end(), e) != removed.end();
  });
  working.insert(working.end(), added.begin(), added.end());
  storeRecord(working);
}

// Tells whether a copy is on the device, loaded or not; unlike IsBundleLoaded it starts nothing.
bool AssetsManager::IsAssetBundleAvailable(std::string_view bundleName) const {
  if (packs_->isOnDevice(bundleName) || bundles_.count(bundleName) != 0 ||
      cache_->hasAnyVersion(bundleName))
    return true;
  // The cache keeps downloads under their storage file names.
  if (auto v = storageVersion(bundleName); v && cache_->hasAnyVersion(bundle::storageFileName(
                                                    *v, bundleName, MyConstants::BUNDLE_PLATFORM)))
    return true;
  // The record can name the file of an older version, which the lookup under the current file name
  // does not find.
  std::string recorded = GetDownloadedAWSBundleFileName(bundleName);
  return !recorded.empty() && cache_->hasAnyVersion(recorded);
}

engine::Task AssetsManager::AWSDownloadAssetPack(std::string bundleName,
                                                 std::function<void()> onDownloadComplete,
                                                 std::function<void(std::string)> onDownloadFail,
                                                 std::function<void(float)> onDownloadProgress) {
  // Two downloads of one file would race for the same cache file: wait for the running one.
  while (IsBundleBeingLoaded(bundleName)) co_await engine::NextFrame{};
  // A cached copy alone is not enough: without its record it would never load. The cached
  // download below answers from it (or replaces it) and records it.
  if (bundles_.count(bundleName) || packs_->isOnDevice(bundleName)) {
    // Already present counts as success: the callback runs, but no progress is reported.
    if (onDownloadComplete) onDownloadComplete();
    co_return;
  }
  // The captured references point into the coroutine's own frame, so they hold across the waits. A
  // failure here goes to the log and the callback and is not entered in failures_.
  auto fail = [&](const std::string& error) {
    engine::log::error("[AssetsManager] Cannot download {}. Error: {}", bundleName, error);
    if (onDownloadFail) onDownloadFail(error);
  };
  auto v = storageVersion(bundleName);
  if (!v) {
    fail("the bundle has no storage version");
    co_return;
  }
  const std::string fileName =
      bundle::storageFileName(*v, bundleName, MyConstants::BUNDLE_PLATFORM);
  // Nothing suspends between the end of the wait above and this mark, so no other load of the
  // bundle can slip in between.
  beginLoading(bundleName);
  auto download = startCachedDownload(fileName, *v, bundleName);
  while (!download->done) {
    // Reported before each wait, so a download that is answered at once gives no progress, and the
    // last value seen need not be 1. Completion is told by the callback alone.
    if (onDownloadProgress) onDownloadProgress(download->progress);
    co_await engine::NextFrame{};
  }
  endLoading(bundleName);
  if (!download->bundle) {
    fail(download->error);
    co_return;
  }
  bundles_[bundleName] = download->bundle;
  std::vector<std::string> record = readRecord();
  // The file may already be recorded, and a second entry for it would be checked and loaded twice.
  if (std::find(record.begin(), record.end(), fileName) == record.end()) {
    record.push_back(fileName);
    storeRecord(record);
  }
  engine::log::info("[AssetsManager] Downloaded bundle {}", fileName);
  if (onDownloadComplete) onDownloadComplete();
}

// Asks the storage with a HEAD request, which returns the headers without the file. Just one of
// the two callbacks is called, and only if it was given.
engine::Task AssetsManager::GetAWSDownloadSize(
    std::string bundleName, std::function<void(std::int64_t)> onGetDownloadSizeComplete,
    std::function<void(std::string)> onGetDownloadSizeFailed) {
  auto failed = [&](const std::string& error) {
    engine::log::error("Error While Getting Length: {}", error);
    if (onGetDownloadSizeFailed) onGetDownloadSizeFailed(error);
  };
  auto v = storageVersion(bundleName);
  if (!v) {
    failed("the bundle has no storage version");
    co_return;
  }
  // Checked first, because the file name alone would be taken for an address.
  if (baseUrl().empty()) {
    failed("no content storage is configured");
    co_return;
  }
  struct Answer {
    bool done = false;
    engine::net::Response response;
  };
  // Held by this coroutine and seen weakly by the callback, as with Download: if the coroutine
  // goes away, the answer is dropped.
  auto answer = std::make_shared<Answer>();
  engine::net::Request request;
  request.method = engine::net::Method::Head;
  request.url = baseUrl() + bundle::storageFileName(*v, bundleName, MyConstants::BUNDLE_PLATFORM);
  std::weak_ptr<Answer> weak = answer;
  http_->send(std::move(request), [weak](const engine::net::Response& r) {
    // The response is copied, as the reference is only good during the callback.
    if (auto a = weak.lock()) a->done = true, a->response = r;
  });
  while (!answer->done) co_await engine::NextFrame{};
  const auto& r = answer->response;
  if (!r.ok()) {
    // An error text from the client comes first; without one the server did answer, and its status
    // is reported.
    failed(!r.error.empty() ? r.error : "HTTP status " + std::to_string(r.status));
    co_return;
  }
  // Stays 0 if the server sends no Content-Length, so a size of 0 can also mean unknown.
  std::int64_t bytes = 0;
  if (auto length = r.header("Content-Length")) {
    auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), bytes);
    if (ec != std::errc() || bytes < 0) {
      failed("bad Content-Length: " + std::string(*length));
      co_return;
    }
  }
  if (onGetDownloadSizeComplete) onGetDownloadSizeComplete(bytes);
}

// Returns the full entry, which is both the storage file name and the name used to open the file
// in the cache. An empty text means that the bundle has no record.
std::string AssetsManager::GetDownloadedAWSBundleFileName(std::string_view bundleName) const {
  // The entry's own bundle name, whole: "music_pop" is not "music_pop_live".
  for (const std::string& entry : readRecord())
    if (RecordEntryBundleName(entry) == bundleName) return entry;
  return "";
}

// ---------------------------------------------------------------------------------------------

namespace {

// Ties a returned asset type to the kind stored in a bundle and to the function that builds it
// from bytes. The general template has no body, so an unsupported type fails to compile.
template <class T>
struct AssetKind;
template <>
struct AssetKind<ClipPtr> {
  // Clips and songs share this type in the bundle; the C++ type the caller asks for decides
  // between full decoding and streaming.
  static constexpr bundle::AssetType type = bundle::AssetType::Audio;
  static engine::Result<ClipPtr> make(std::string name, std::string bytes) {
    return engine::audio::decodeClip(bytes, std::move(name));
  }
};
// Songs stay encoded and are decoded as they play.
template <>
struct AssetKind<engine::audio::StreamSourcePtr> {
  static constexpr bundle::AssetType type = bundle::AssetType::Audio;
  static engine::Result<engine::audio::StreamSourcePtr> make(std::string name, std::string bytes) {
    return engine::audio::streamBytes(std::move(bytes), std::move(name));
  }
  // A stored song is read from the bundle's file as it plays: it costs no memory and no frame
  // reads it whole. A compressed one is loaded whole.
  static std::optional<engine::Result<engine::audio::StreamSourcePtr>> inPlace(
      const bundle::Bundle& source, const std::string& name) {
    // Returning nullopt is not an error: it makes loadFrom take the ordinary way and read the
    // bytes whole.
    auto entry = source.openStoredAsset(name, type);
    if (!entry) return std::nullopt;
    return engine::audio::streamBytes(std::move(entry).value(), name);
  }
};
template <>
struct AssetKind<PicturePtr> {
  static constexpr bundle::AssetType type = bundle::AssetType::Picture;
  static engine::Result<PicturePtr> make(std::string name, std::string bytes) {
    return PicturePtr(std::make_shared<Picture>(Picture{std::move(name), std::move(bytes)}));
  }
};

template <class Kind>
auto loadFrom(const bundle::Bundle& source, const std::string& name)
    -> decltype(Kind::make(name, std::string())) {
  // Checked at compile time, so only kinds that define inPlace try it. An engaged result is final,
  // even if it holds an error; an empty one falls through to loadAsset.
  if constexpr (requires { Kind::inPlace(source, name); })
    if (auto made = Kind::inPlace(source, name)) return std::move(*made);
  auto bytes = source.loadAsset(name, Kind::type);
  if (!bytes) return bytes.error();
  return Kind::make(name, std::move(bytes).value());
}

template <class T>
T loadOne(const std::map<std::string, BundlePtr, std::less<>>& bundles, std::string_view assetName,
          std::string_view bundleName) {
  using Kind = AssetKind<T>;
  const std::string asset(assetName);
  const std::string unavailable = "Cannot load asset with name " + asset + ", bundle " +
                                  std::string(bundleName) + " is not available.";
  const bundle::Bundle* source = nullptr;
  // Without a bundle name the first bundle holding the asset wins. The map is sorted, so with the
  // asset in both "a" and "b" it comes from "a".
  if (bundleName.empty()) {
    for (const auto& [name, b] : bundles)
      if (b->contains(assetName, Kind::type)) {
        source = b.get();
        break;
      }
    if (!source) {
      report("Asset " + asset + " is not part of any of the loaded asset bundles.");
      return nullptr;
    }
  } else {
    auto it = bundles.find(bundleName);
    if (it == bundles.end()) {
      report(unavailable);
      return nullptr;
    }
    // Checked before loading so that a wrong asset name gets its own message, apart from a bundle
    // that cannot be read.
    if (!it->second->contains(assetName, Kind::type)) {
      report("Cannot load asset with name " + asset + ", it is not available in bundle " +
             std::string(bundleName) + ".");
      return nullptr;
    }
    // A plain pointer is enough: the map keeps the bundle alive and is not changed during this
    // call.
    source = it->second.get();
  }
  auto made = loadFrom<Kind>(*source, asset);
  if (!made) {
    report(unavailable + " " + made.message());
    return nullptr;
  }
  return std::move(made).value();
}

// nullopt means that the bundle is absent or could not be read. An asset that cannot be built is
// logged and left out, so the list can be shorter than the bundle's contents, or empty.
template <class T>
std::optional<std::vector<T>> loadAll(const std::map<std::string, BundlePtr, std::less<>>& bundles,
                                      std::string_view bundleName) {
  using Kind = AssetKind<T>;
  auto it = bundles.find(bundleName);
  if (it == bundles.end()) {
    engine::log::error(
        "[AssetsManager] Cannot load all assets from bundle {}, it is not available.", bundleName);
    return std::nullopt;
  }
  auto assets = it->second->loadAllAssets(Kind::type);
  if (!assets) {
    engine::log::error("[AssetsManager] Cannot load all assets from bundle {}: {}", bundleName,
                       assets.message());
    return std::nullopt;
  }
  std::vector<T> out;
  out.reserve(assets->size());
  for (auto& a : *assets) {
    auto made = Kind::make(a.name, std::move(a.bytes));
    if (made)
      out.push_back(std::move(made).value());
    else
      engine::log::error("[AssetsManager] Cannot load asset {} from bundle {}: {}", a.name,
                         bundleName, made.message());
  }
  return out;
}

}  // namespace

template <>
ClipPtr AssetsManager::LoadAsset<ClipPtr>(std::string_view assetName, std::string_view bundleName) {
  auto asset = loadOne<ClipPtr>(bundles_, assetName, bundleName);
  // The load can also have failed for a missing name; replaceDamaged acts only on bundles that
  // report damage, so calling it after any failure does no harm to the others.
  if (!asset) replaceDamaged();
  return asset;
}

template <>
engine::audio::StreamSourcePtr AssetsManager::LoadAsset<engine::audio::StreamSourcePtr>(
    std::string_view assetName, std::string_view bundleName) {
  return loadOne<engine::audio::StreamSourcePtr>(bundles_, assetName, bundleName);
}

template <>
PicturePtr AssetsManager::LoadAsset<PicturePtr>(std::string_view assetName,
                                                std::string_view bundleName) {
  auto asset = loadOne<PicturePtr>(bundles_, assetName, bundleName);
  if (!asset) replaceDamaged();
  return asset;
}

template <>
std::optional<std::vector<ClipPtr>> AssetsManager::LoadAllAssets<ClipPtr>(
    std::string_view bundleName) {
  auto assets = loadAll<ClipPtr>(bundles_, bundleName);
  // An empty list is a valid answer and does not lead here; only nullopt does.
  if (!assets) replaceDamaged();
  return assets;
}

template <>
std::optional<std::vector<PicturePtr>> AssetsManager::LoadAllAssets<PicturePtr>(
    std::string_view bundleName) {
  auto assets = loadAll<PicturePtr>(bundles_, bundleName);
  if (!assets) replaceDamaged();
  return assets;
}

// Takes damaged cached bundles out of use, moves their files aside and starts a new load for each.
// The asset that was asked for is still missing in this call; a later request can find it once the
// load has ended.
void AssetsManager::replaceDamaged() {
  for (auto it = bundles_.begin(); it != bundles_.end();) {
    // Holding a copy keeps the bundle alive after its map entry is erased.
    const BundlePtr bundle = it->second;
    // Tells cached bundles from packs by their path. With the cache in /d/bundles, a file
    // /d/bundles/a gives "a" and is handled, while /d/packs/a gives "../packs/a" and is passed
    // over.
    const auto inCache = bundle->path().lexically_relative(cache_->folder());
    if (!bundle->damaged() || inCache.empty() || *inCache.begin() == "..") {
      ++it;
      continue;
    }
    // Copied before the erase, which destroys the key it refers to.
    const std::string name = it->first;
    it = bundles_.erase(it);
    // Assets already handed out are copies and stay valid.
    bundle->release();
    auto aside = engine::files::moveAside(bundle->path());
    if (!aside) {
      engine::log::error(
          "[AssetsManager] Cached bundle {} is damaged and cannot be moved aside: {}", name,
          aside.message());
      // The failure mark keeps IsBundleLoaded from opening the same damaged file again and again.
      markFailed(name, "damaged: " + aside.message());
      continue;
    }
    engine::log::error("[AssetsManager] Cached bundle {} is damaged; kept as {}, fetching it again",
                       name, aside->string());
    // The record is left untouched, so a recorded bundle goes back through the cache, which no
    // longer has the file in its place. The iterator stays valid if the load inserts into the map.
    startCoroutine(LoadAssetBundle(name, {}));
  }
}

// Gives null without a log entry when the picture is not found or cannot be read. The result
// carries the path that was asked for as its name, not the path of the file found.
PicturePtr AssetsManager::LoadFromResources(std::string_view assetPath) const {
  auto path = engine::Runtime::the().resources().findPicture(assetPath);
  if (!path) return nullptr;
  auto bytes = engine::files::read(*path, 32u << 20);
  if (!bytes) return nullptr;
  return std::make_shared<Picture>(Picture{std::string(assetPath), std::move(bytes).value()});
}

}  // namespace kavro
