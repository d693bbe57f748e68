/*
 * Reads zip archives described by a JSON manifest, keeps downloaded ones on disk by version and
 * opens installed ones from a folder of packs. Opening a bundle checks the manifest and the
 * declared data of each listed entry; the contents are read later through the same libzip handle,
 * until the bundle is released. The cache opens a stored version or downloads to a temporary name,
 * reads the whole bundle through once and only then renames it into place. Errors travel as Result
 * values, and the cache hands its outcome to a callback.
 */
#include "engine/bundle/bundle.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <system_error>
#include <utility>

#include "engine/core/app_data.h"
#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/log.h"
#include "engine/net/http.h"

namespace fs = std::filesystem;

namespace engine::bundle {

namespace {

// Besides naming the entry, this is what readEntry() compares with to pick the size limit, and
// assets may not claim it.
constexpr std::string_view kManifest = "manifest.json";

// Cut to 80 bytes so that a very long name from a manifest cannot flood an error message; the
// result is for messages, not for comparing.
std::string quote(std::string_view s) {
  return "\"" + std::string(s.substr(0, 80)) + "\"";
}

// The match is exact, case included; open() turns nullopt into an error, so one unknown type
// refuses the whole bundle.
std::optional<AssetType> parseType(std::string_view s) {
  if (s == "audio") return AssetType::Audio;
  if (s == "picture") return AssetType::Picture;
  return std::nullopt;
}

// Archive entries named by the manifest must stay plain relative paths: an extractor or a later
// tool must never be led outside the archive's own tree.
Result<void> checkEntryPath(std::string_view entry) {
  if (entry.empty()) return fail("empty entry path");
  // Lookups pass the path to libzip as a C string, which would end at the NUL and name another
  // entry than the one checked here.
  if (entry.find('\0') != std::string_view::npos) return fail("entry path contains NUL");
  if (entry.find('\\') != std::string_view::npos)
    return fail("entry path contains a backslash: " + quote(entry));
  if (entry.front() == '/') return fail("entry path is absolute: " + quote(entry));
  std::size_t start = 0;
  // The bound is inclusive so that the empty part after a trailing slash is seen: for "a/" the
  // second round starts at 2, the size, finds an empty part and refuses it. For "a/b" start
  // becomes 4 after the last part and the loop ends.
  while (start <= entry.size()) {
    std::size_t end = entry.find('/', start);
    if (end == std::string_view::npos) end = entry.size();
    std::string_view part = entry.substr(start, end - start);
    if (part.empty() || part == "." || part == "..")
      return fail("entry path is not a plain relative path: " + quote(entry));
    start = end + 1;
  }
  return {};
}

// The file name a bundle cache keeps a version under: digits only, so that moved-aside and
// temporary files are never taken for a version.
bool isVersionFileName(const std::string& s) {
  // "12" passes, "12.download" does not. The empty test is needed because all_of is true for an
  // empty string.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Owns the libzip handle through a shared pointer: the bundle holds one share and each open
// StoredEntry another, and the handle goes with the last of them.
struct Bundle::Archive {
  zip_t* zip = nullptr;
  ~Archive() {
    // Closes without writing anything back, which suits an archive opened read-only.
    if (zip) zip_discard(zip);
  }
};

std::string_view assetTypeName(AssetType type) {
  return type == AssetType::Audio ? "audio" : "picture";
}

// Version 3 of "songs" for "linux" gives "3-songs-linux". The parts are joined unchecked, so a
// dash inside a name makes the result ambiguous to split again.
std::string storageFileName(std::uint32_t version, std::string_view name,
                            std::string_view platform) {
  return std::to_string(version) + "-" + std::string(name) + "-" + std::string(platform);
}

Bundle::~Bundle() = default;

Result<std::shared_ptr<Bundle>> Bundle::open(const fs::path& path) {
  const std::string where = "bundle " + path.string() + ": ";
  // libzip would open a FIFO or a device too, and block or read without end.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return fail(where + "not a regular file");
  int code = 0;
  // The consistency check compares the archive's headers and directory; it does not inflate the
  // entries, so damaged contents show up only in readEntry().
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!zip) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // Copied into a string because zip_error_fini() frees the text it points to.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(where + "cannot open the archive: " + text);
  }
  std::shared_ptr<Bundle> bundle(new Bundle());
  bundle->path_ = path;
  bundle->archive_ = std::make_shared<Archive>();
  // From here the handle belongs to the bundle, so each early return below closes it.
  bundle->archive_->zip = zip;

  // readEntry() looks at the entry path only; the type and the size given here are fillers.
  AssetInfo manifestInfo{std::string(kManifest), AssetType::Audio, std::string(kManifest), 0};
  auto manifestText = bundle->readEntry(manifestInfo);
  if (!manifestText) return fail(where + manifestText.message());
  if (manifestText->size() > kMaxManifestBytes) return fail(where + "manifest is too large");
  auto doc = json::Document::parse(*manifestText);
  if (!doc) return fail(where + "manifest: " + doc.message());
  json::Node root = doc->root();
  if (!root.isObject()) return fail(where + "manifest is not an object");

  auto name = root.member("name");
  if (!name || !name->isString() || name->asStringView().empty())
    return fail(where + "manifest: \"name\" must be a non-empty string");
  bundle->name_ = name->asString();

  // A missing or null version keeps the default; a present one must fit 32 bits, up to 4294967295.
  if (auto version = root.member("version"); version && !version->isNull()) {
    if (!version->isInteger() || version->asInt() < 0 || version->asInt() > 0xFFFFFFFFll)
      return fail(where + "manifest: \"version\" must be a whole number from 0");
    bundle->version_ = static_cast<std::uint32_t>(version->asInt());
  }

  auto assets = root.member("assets");
  if (assets && !assets->isNull() && !assets->isArray())
    return fail(where + "manifest: \"assets\" must be a list");
  // Names are unique per type, so an audio and a picture may share one, while an archive entry may
  // be listed only once whatever its type.
  std::set<std::pair<AssetType, std::string>> names;
  std::set<std::string> entries;
  const std::size_t count = assets && assets->isArray() ? assets->size() : 0;
  bundle->assets_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string at = "manifest: assets[" + std::to_string(i) + "]";
    json::Node item = assets->at(i);
    if (!item.isObject()) return fail(where + at + " is not an object");
    auto n = item.member("name");
    auto t = item.member("type");
    auto e = item.member("entry");
    if (!n || !n->isString() || n->asStringView().empty())
      return fail(where + at + ".name must be a non-empty string");
    if (!t || !t->isString()) return fail(where + at + ".type must be a string");
    if (!e || !e->isString()) return fail(where + at + ".entry must be a string");
    auto type = parseType(t->asStringView());
    if (!type) return fail(where + at + ".type is unknown: " + quote(t->asStringView()));
    AssetInfo info{n->asString(), *type, e->asString(), 0};
    if (auto r = checkEntryPath(info.entry); !r) return fail(where + at + ": " + r.message());
    if (info.entry == kManifest) return fail(where + at + " names the manifest");
    if (!names.emplace(info.type, info.name).second)
      return fail(where + at + ": " + std::string(assetTypeName(info.type)) + " " +
                  quote(info.name) + " is listed twice");
    if (!entries.insert(info.entry).second)
      return fail(where + at + ": entry " + quote(info.entry) + " is listed twice");
    // Without flags the lookup is exact and case-sensitive.
    zip_int64_t index = zip_name_locate(zip, info.entry.c_str(), 0);
    if (index < 0) return fail(where + at + ": entry " + quote(info.entry) + " is missing");
    zip_stat_t st;
    zip_stat_init(&st);
    // libzip marks which fields it filled in; without the size bit st.size means nothing and the
    // limit below could not be applied.
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE))
      return fail(where + at + ": entry " + quote(info.entry) + " cannot be read");
    if (st.size > kMaxEntryBytes)
      return fail(where + at + ": entry " + quote(info.entry) + " is too large");
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      return fail(where + at + ": entry " + quote(info.entry) + " is encrypted");
    // The declared uncompressed size, which readEntry() later holds the data to.
    info.size = st.size;
    bundle->assets_.push_back(std::move(info));
  }
  return bundle;
}

// Reads an entry whole, looking it up again by path each time. It is const but may set damaged_,
// which tells data that went bad on disk from other failures.
Result<std::string> Bundle::readEntry(const AssetInfo& info) const {
  if (!archive_ || !archive_->zip) return fail("bundle " + name_ + " was released");
  zip_t* zip = archive_->zip;
  zip_int64_t index = zip_name_locate(zip, info.entry.c_str(), 0);
  if (index < 0) return fail("entry " + quote(info.entry) + " is missing");
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
      !(st.valid & ZIP_STAT_SIZE))
    return fail("entry " + quote(info.entry) + " cannot be read");
  // Checked before the buffer is allocated, so the limit also bounds the memory a declared size
  // can claim.
  const std::uint64_t limit = info.entry == kManifest ? kMaxManifestBytes : kMaxEntryBytes;
  if (st.size > limit) return fail("entry " + quote(info.entry) + " is too large");
  zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
  if (!file) {
    // An unknown method is the archive's choice; anything else is damage on disk.
    if (zip_error_code_zip(zip_get_error(zip)) != ZIP_ER_COMPNOTSUPP) damaged_ = true;
    return fail("entry " + quote(info.entry) + " cannot be opened: " + zip_strerror(zip));
  }
  // The declared size may lie (a bomb announces little and inflates to much): read up to one
  // byte past it and refuse anything longer; reading to the end lets libzip check the CRC.
  std::string bytes(static_cast<std::size_t>(st.size) + 1, '\0');
  std::size_t got = 0;
  std::string error;
  // With a declared size of 1000 the buffer has 1001 bytes. A correct entry fills 1000, and the
  // next read, asking for one byte, returns 0 and ends the loop; a longer one fills byte 1001 and
  // is refused. The count asked for is thus never 0.
  for (;;) {
    zip_int64_t n = zip_fread(file, bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      error = zip_file_strerror(file);
      // A wrong CRC or data that will not inflate: the bytes on disk changed.
      const int code = zip_error_code_zip(zip_file_get_error(file));
      if (code == ZIP_ER_CRC || code == ZIP_ER_ZLIB || code == ZIP_ER_INCONS ||
          code == ZIP_ER_COMPRESSED_DATA)
        damaged_ = true;
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got > st.size) {
      error = "inflates beyond its declared size";
      break;
    }
  }
  // The error text was copied out above, since it belongs to the file being closed here.
  zip_fclose(file);
  if (!error.empty()) return fail("entry " + quote(info.entry) + ": " + error);
  if (got != st.size) {
    damaged_ = true;
    return fail("entry " + quote(info.entry) + " is shorter than declared");
  }
  // Drops the spare byte.
  bytes.resize(got);
  return bytes;
}

// Names are unique per type, so the first match is the only one. The pointer leads into assets_
// and lives no longer than the bundle.
const AssetInfo* Bundle::find(std::string_view assetName, AssetType type) const {
  auto it = std::find_if(assets_.begin(), assets_.end(),
                         [&](const AssetInfo& a) { return a.type == type && a.name == assetName; });
  return it == assets_.end() ? nullptr : &*it;
}

bool Bundle::contains(std::string_view assetName, AssetType type) const {
  return find(assetName, type) != nullptr;
}

Result<std::string> Bundle::loadAsset(std::string_view assetName, AssetType type) const {
  const AssetInfo* info = find(assetName, type);
  if (!info)
    return fail("bundle " + name_ + " has no " + std::string(assetTypeName(type)) + " " +
                quote(assetName));
  auto bytes = readEntry(*info);
  if (!bytes) return fail("bundle " + name_ + ": " + bytes.message());
  return bytes;
}

namespace {

// A stored entry read through libzip, which can seek only in uncompressed data. It holds the
// archive so that the archive outlives the open entry.
class StoredEntry final : public ByteSource {
 public:
  // Takes over the open file, which must belong to the given archive.
  StoredEntry(std::shared_ptr<void> archive, zip_file_t* file, std::uint64_t size,
              std::string where)
      : archive_(std::move(archive)), file_(file), size_(size), where_(std::move(where)) {}
  // Runs before archive_ is destroyed, so the file is closed while its archive is still open.
  ~StoredEntry() override { zip_fclose(file_); }
  StoredEntry(const StoredEntry&) = delete;
  StoredEntry& operator=(const StoredEntry&) = delete;

  std::uint64_t size() const override { return size_; }

  // Seeks before each read, so callers with different offsets can take turns on one entry. The
  // position is shared and there is no lock, so two threads must not read at once. With size 100,
  // a read of 20 at offset 90 returns 10.
  Result<std::size_t> read(std::uint64_t offset, char* out, std::size_t count) override {
    // Also keeps the subtraction in the next line from wrapping below zero.
    if (offset >= size_) return std::size_t{0};
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
    if (zip_fseek(file_, static_cast<zip_int64_t>(offset), SEEK_SET) != 0)
      return fail(where_ + ": " + zip_file_strerror(file_));
    std::size_t got = 0;
    while (got < count) {
      const zip_int64_t n = zip_fread(file_, out + got, count - got);
      if (n < 0) return fail(where_ + ": " + zip_file_strerror(file_));
      // Bytes within the declared size are missing; without this test the loop would never end.
      if (n == 0) return fail(where_ + " is shorter than declared");
      got += static_cast<std::size_t>(n);
    }
    return got;
  }

 private:
  std::shared_ptr<void> archive_;
  zip_file_t* file_;
  std::uint64_t size_;
  std::string where_;
};

}  // namespace

// Gives access in place instead of a copy in memory, for entries stored uncompressed only. The
// source returned shares the archive, so it goes on working after release().
Result<ByteSourcePtr> Bundle::openStoredAsset(std::string_view assetName, AssetType type) const {
  const std::string where = "bundle " + name_ + ": ";
  const AssetInfo* info = find(assetName, type);
  if (!info)
    return fail(where + "has no " + std::string(assetTypeName(type)) + " " + quote(assetName));
  if (!archive_ || !archive_->zip) return fail(where + "was released");
  zip_t* zip = archive_->zip;
  const std::string entry = "entry " + quote(info->entry);
  zip_int64_t index = zip_name_locate(zip, info->entry.c_str(), 0);
  zip_stat_t st;
  zip_stat_init(&st);
  if (index < 0 || zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &st) != 0)
    return fail(where + entry + " cannot be read");
  // All three bits must be set, hence the comparison with need rather than a test for non-zero.
  const auto need = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD;
  if ((st.valid & need) != need || st.comp_method != ZIP_CM_STORE || st.comp_size != st.size)
    return fail(where + entry + " is not stored uncompressed");
  if (st.size > kMaxEntryBytes) return fail(where + entry + " is too large");
  zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0);
  if (!file) return fail(where + entry + " cannot be opened: " + zip_strerror(zip));
  // The conversion to shared_ptr<void> keeps the original deleter, so the last owner still runs
  // the Archive destructor.
  return ByteSourcePtr(std::make_shared<StoredEntry>(archive_, file, st.size, where + entry));
}

// Keeps the manifest's order and holds the assets of that type in memory together. One failure
// drops those already read and returns the error alone.
Result<std::vector<Asset>> Bundle::loadAllAssets(AssetType type) const {
  std::vector<Asset> out;
  for (const AssetInfo& info : assets_) {
    if (info.type != type) continue;
    auto bytes = readEntry(info);
    if (!bytes) return fail("bundle " + name_ + ": " + bytes.message());
    out.push_back(Asset{info.name, std::move(bytes).value()});
  }
  return out;
}

// Reads each listed entry to its end, which is what makes libzip compare the CRC, and drops the
// bytes again, so only one entry is in memory at a time. Stops at the first failure.
Result<void> Bundle::verify() const {
  for (const AssetInfo& info : assets_)
    if (auto bytes = readEntry(info); !bytes)
      return fail("bundle " + name_ + ": " + bytes.message());
  return {};
}

// Gives up the bundle's share of the archive. Later loads fail, but the name and the asset list
// stay usable.
void Bundle::release() {
  archive_.reset();
}

bool Bundle::released() const {
  return !archive_;
}

// ---------------------------------------------------------------------------------------------

BundleCache::BundleCache(fs::path folder, std::uint64_t maxDownloadBytes)
    : folder_(std::move(folder)), maxDownloadBytes_(maxDownloadBytes) {}

// Looks exactly one level down, in the folders of the single bundles, and skips symlinks so that
// nothing outside the cache is removed. It cannot tell a running download from an interrupted one,
// so it must not run while one is in progress.
std::size_t BundleCache::removeStaleDownloads() {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator dir(folder_, ec), end; !ec && dir != end; dir.increment(ec)) {
    // Separate from ec, so that a folder that cannot be read does not end the outer loop.
    std::error_code e2;
    if (dir->is_symlink(e2) || !dir->is_directory(e2)) continue;
    for (fs::directory_iterator it(dir->path(), e2); !e2 && it != end; it.increment(e2)) {
      const std::string name = it->path().filename().string();
      std::error_code e3;
      if (it->is_symlink(e3) || !it->is_regular_file(e3)) continue;
      if (!name.ends_with(".download") && !name.ends_with(".part")) continue;
      if (fs::remove(it->path(), e3)) {
        ++removed;
        log::info("bundle cache: removed {}, left by an interrupted download", it->path().string());
      }
    }
  }
  return removed;
}

// The file name becomes a folder and the version a plain file in it: version 7 of "songs" is the
// file "7" in the folder resolved for "songs".
Result<fs::path> BundleCache::versionPath(std::string_view fileName, std::uint32_t version) const {
  auto dir = AppDataFolder(folder_).resolve(fileName);
  if (!dir) return fail("bundle cache: " + dir.message());
  return *dir / std::to_string(version);
}

// Tests presence only; a damaged file counts as cached here and is found out by openCached().
bool BundleCache::isCached(std::string_view fileName, std::uint32_t version) const {
  auto path = versionPath(fileName, version);
  std::error_code ec;
  return path && fs::is_regular_file(*path, ec);
}

bool BundleCache::hasAnyVersion(std::string_view fileName) const {
  auto dir = AppDataFolder(folder_).resolve(fileName);
  if (!dir) return false;
  std::error_code ec;
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && isVersionFileName(it->path().filename().string())) return true;
  }
  return false;
}

// Removes the bundle's folder with everything in it, not only the version files. A folder that
// does not exist is no error.
void BundleCache::clearCachedVersions(std::string_view fileName) {
  auto dir = AppDataFolder(folder_).resolve(fileName);
  if (!dir) return;
  std::error_code ec;
  fs::remove_all(*dir, ec);
  if (ec) log::warn("bundle cache: cannot clear {}: {}", dir->string(), ec.message());
}

// False means the matter was settled during the call and onDone has already been given its result;
// true means a request was handed to http and onDone follows from its completion.
bool BundleCache::openCached(std::string_view fileName, std::uint32_t version,
                             const std::string& url, net::HttpClient& http,
                             ProgressCallback onProgress, OpenCallback onDone,
                             std::string_view expectedName) {
  auto finish = [onDone](Result<BundlePtr> r) {
    if (onDone) onDone(std::move(r));
  };
  auto path = versionPath(fileName, version);
  if (!path) {
    finish(path.error());
    return false;
  }
  // The expected name is copied because the view may no longer be valid when the download ends. An
  // empty one accepts any bundle.
  auto checkName = [expected =
                        std::string(expectedName)](Result<BundlePtr> r) -> Result<BundlePtr> {
    if (r && !expected.empty() && (*r)->name() != expected)
      return fail("bundle " + (*r)->path().string() + " holds \"" + (*r)->name() +
                  "\" instead of \"" + expected + "\"");
    return r;
  };
  std::error_code ec;
  if (fs::is_regular_file(*path, ec)) {
    auto cached = checkName(Bundle::open(*path));
    if (cached) {
      if (onProgress) onProgress(1.0f);
      finish(std::move(cached));
      return false;
    }
    // A cached copy that no longer opens is kept aside for inspection and fetched again.
    log::warn("bundle cache: {}; downloading it again", cached.message());
    if (auto moved = files::moveAside(*path); !moved) {
      finish(fail("bundle cache: " + moved.message()));
      return false;
    }
  }
  // Tested only after the cache, so a cached version opens without a URL.
  if (url.empty()) {
    finish(fail("not in the cache, and no content storage is configured"));
    return false;
  }
  fs::create_directories(path->parent_path(), ec);
  if (ec) {
    finish(
        fail("bundle cache: cannot create " + path->parent_path().string() + ": " + ec.message()));
    return false;
  }
  // In the same folder as the final file, so the rename does not cross file systems. "7.download"
  // is not a version name and carries a suffix that removeStaleDownloads() looks for.
  fs::path temp = path->parent_path() / (std::to_string(version) + ".download");
  net::Request request;
  request.url = url;
  request.destination = temp;
  request.timeoutSeconds = 30 * 60;
  request.maxBodyBytes = static_cast<std::int64_t>(maxDownloadBytes_);
  if (onProgress) {
    request.onProgress = [onProgress](std::int64_t received, std::int64_t total) {
      // Without a known total there is no fraction to report; 3 of 4 bytes give 0.75.
      if (total > 0)
        onProgress(std::clamp(
            static_cast<float>(static_cast<double>(received) / static_cast<double>(total)), 0.0f,
            1.0f));
    };
  }
  fs::path final = *path;
  // Captures copies and not this, so the cache object need not outlive the request.
  http.send(std::move(request), [finish, checkName, temp, final,
                                 onProgress](const net::Response& response) {
    std::error_code ec2;
    if (!response.ok()) {
      fs::remove(temp, ec2);
      finish(fail(!response.error.empty() ? response.error
                                          : "HTTP status " + std::to_string(response.status)));
      return;
    }
    // The transfer is complete, but only a bundle that opens and checks, every entry of it, is
    // kept: a flipped byte passes the open and would fail every later load.
    auto opened = checkName(Bundle::open(temp));
    if (opened)
      if (auto verified = (*opened)->verify(); !verified) opened = verified.error();
    if (!opened) {
      fs::remove(temp, ec2);
      finish(fail("downloaded file is not a valid bundle: " + opened.message()));
      return;
    }
    (*opened)->release();
    // The version file appears under its name only now, complete and verified.
    fs::rename(temp, final, ec2);
    if (ec2) {
      fs::remove(temp, ec2);
      finish(fail("bundle cache: cannot store " + final.string()));
      return;
    }
    if (onProgress) onProgress(1.0f);
    // Opened anew because the verified bundle was released and remembers the temporary path.
    finish(Bundle::open(final));
  });
  return true;
}

// ---------------------------------------------------------------------------------------------

AssetPacks::AssetPacks(fs::path folder) : folder_(std::move(folder)) {}

// The first match wins: the environment variable, taken without checking that the folder exists,
// then folders found from the executable, then the built-in path. For /opt/app/bin/x these are
// /opt/app/bin/packs and /opt/app/share/kavro/packs.
fs::path AssetPacks::defaultFolder() {
  if (const char* env = std::getenv("KAVRO_PACKS"); env && *env) return fs::path(env);
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path dir = exe.parent_path();
    if (fs::path beside = dir / "packs"; fs::is_directory(beside, ec)) return beside;
    if (fs::path shared = (dir / ".." / "share" / "kavro" / "packs").lexically_normal();
        fs::is_directory(shared, ec))
      return shared;
  }
#ifdef KAVRO_PACKS_DIR
  return fs::path(KAVRO_PACKS_DIR);
#else
  // Relative, so it depends on the working directory.
  return fs::path("packs");
#endif
}

bool AssetPacks::isOnDevice(std::string_view name) const {
  auto path = AppDataFolder(folder_).resolve(name);
  std::error_code ec;
  return path && fs::is_regular_file(*path, ec);
}

// Opens the pack during the call; failures also come back inside a request, so the pointer
// returned is never null.
std::shared_ptr<PackRequest> AssetPacks::retrieve(std::string_view name) const {
  auto path = AppDataFolder(folder_).resolve(name);
  if (!path) return std::make_shared<PackRequest>(fail("asset pack: " + path.message()));
  std::error_code ec;
  if (!fs::is_regular_file(*path, ec))
    return std::make_shared<PackRequest>(
        fail("asset pack " + quote(name) + " is not on the device (" + folder_.string() + ")"));
  auto bundle = Bundle::open(*path);
  // A pack file must carry the name its manifest gives, so a renamed file is refused. If the open
  // itself failed, this is skipped and its error is passed on below.
  if (bundle && (*bundle)->name() != name)
    return std::make_shared<PackRequest>(
        fail("asset pack " + quote(name) + " holds \"" + (*bundle)->name() + "\""));
  return std::make_shared<PackRequest>(std::move(bundle));
}

}  // namespace engine::bundle
