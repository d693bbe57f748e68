// Preference stores: the typed accessors, the in-memory store, the plain JSON file and the
// sealed file (libsodium secretbox with a key kept in its own owner-only file).
#include "engine/core/preferences.h"

#include <sodium.h>

#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>

#include "engine/core/files.h"
#include "engine/core/json.h"
#include "engine/core/log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using Map = std::map<std::string, std::variant<int, float, std::string>, std::less<>>;

// ---- the content, shared by both file kinds ----

std::string serialize(const Map& values) {
  // Each value is filed under a section named for its type, because the JSON number alone would
  // not say whether it was an int or a float. An int "a" of 1 and a float "b" of 2.5 become ints
  // {a: 1}, floats {b: 2.5} and an empty strings object. The map is sorted, so equal content gives
  // its keys in the same order.
  json::Writer w;
  w.beginObject();
  w.key("ints");
  w.beginObject();
  for (const auto& [k, v] : values)
    if (auto* i = std::get_if<int>(&v)) w.key(k), w.value(*i);
  w.endObject();
  w.key("floats");
  w.beginObject();
  for (const auto& [k, v] : values)
    if (auto* f = std::get_if<float>(&v)) w.key(k), w.value(*f);
  w.endObject();
  w.key("strings");
  w.beginObject();
  for (const auto& [k, v] : values)
    if (auto* s = std::get_if<std::string>(&v)) w.key(k), w.value(*s);
  w.endObject();
  w.endObject();
  return w.take();
}

// Loading is all or nothing: the first bad entry fails the whole text, so a caller never gets half
// a map. Top-level members other than the three sections are ignored.
Result<Map> deserialize(std::string_view text) {
  auto doc = json::Document::parse(text);
  if (!doc) return doc.error();
  json::Node root = doc->root();
  if (!root.isObject()) return fail("preferences: expected an object");
  Map values;
  auto section = [&](std::string_view name, auto&& take) -> Result<void> {
    auto node = root.member(name);
    // A missing or null section counts as empty, not as an error.
    if (!node || node->isNull()) return {};
    if (!node->isObject()) return fail("preferences: " + std::string(name) + " is not an object");
    for (const auto& [key, value] : node->members()) {
      if (!take(key, value))
        return fail("preferences: " + std::string(name) + "." + std::string(key) +
                    ": a value of the wrong type");
    }
    return {};
  };
  auto ints = section("ints", [&](std::string_view key, const json::Node& v) {
    if (!v.isInteger()) return false;
    std::int64_t i = v.asInt();
    // The range is checked in 64 bits before narrowing, so 2147483648 is refused where int has 32
    // bits instead of turning into another number.
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return false;
    values.insert_or_assign(std::string(key), static_cast<int>(i));
    return true;
  });
  if (!ints) return ints.error();
  auto floats = section("floats", [&](std::string_view key, const json::Node& v) {
    if (!v.isNumber()) return false;
    // Sections are read in the order ints, floats, strings, and insert_or_assign lets the later
    // one win. A key listed in both ints and floats therefore ends up as a float.
    values.insert_or_assign(std::string(key), static_cast<float>(v.asDouble()));
    return true;
  });
  if (!floats) return floats.error();
  auto strings = section("strings", [&](std::string_view key, const json::Node& v) {
    if (!v.isString()) return false;
    values.insert_or_assign(std::string(key), v.asString());
    return true;
  });
  if (!strings) return strings.error();
  return values;
}

Result<void> ensureFolder(const fs::path& file, bool ownerOnly) {
  fs::path dir = file.parent_path();
  // A bare file name has no parent; it lives in the current folder, so there is nothing to create.
  if (dir.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  fs::create_directories(dir, ec);
  if (ec) return fail("cannot create folder " + dir.string() + ": " + ec.message());
  // Reached only for a folder created just now; one that already existed returned above with its
  // permissions unchanged.
  if (ownerOnly) {
    fs::permissions(dir, fs::perms::owner_all, ec);
    if (ec) return fail("cannot restrict folder " + dir.string() + ": " + ec.message());
  }
  return {};
}

bool pathExists(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present. A plain exists()
  // would report it missing and the caller would treat the path as free.
  return fs::exists(fs::symlink_status(path, ec));
}

/// Moves an unusable file aside so a later save cannot overwrite it; fails when it cannot move.
Result<void> setAside(const fs::path& file, std::string_view why) {
  auto moved = files::moveAside(file);
  if (!moved) return fail("cannot set aside unreadable " + file.string() + ": " + moved.message());
  log::warn("preferences: {} {}; moved aside to {}, starting empty", file.string(), why,
            moved->string());
  // Success here tells load() to carry on with an empty store, so a caller can return this result
  // directly.
  return {};
}

// ---- the stores ----

class MemoryStore final : public PreferenceStore {
 public:
  Result<void> persist(const Map&) override { return {}; }
};

// Far above what the keys of the app hold; a bigger file is not one of ours.
constexpr std::size_t kMaxStoreBytes = 16u << 20;

// load() runs once, right after construction in openPlain(); after that the file is only written,
// by persist().
class PlainStore final : public PreferenceStore {
 public:
  explicit PlainStore(fs::path file) : file_(std::move(file)) {}

  Result<void> load() {
    if (auto r = ensureFolder(file_, false); !r) return r;
    // A first run has no file yet. Testing for that here keeps it from being logged and moved
    // aside as unreadable.
    if (!pathExists(file_)) return {};
    auto bytes = files::read(file_, kMaxStoreBytes);
    if (!bytes) return setAside(file_, "cannot be read (" + bytes.message() + ")");
    auto values = deserialize(*bytes);
    if (!values) return setAside(file_, "is not valid (" + values.message() + ")");
    // values_ is assigned only after the whole text has parsed, so on each earlier return it is
    // still empty.
    values_ = std::move(*values);
    return {};
  }

  Result<void> persist(const Map& values) override {
    return files::writeAtomic(file_, serialize(values));
  }

 private:
  fs::path file_;
};

// Marks the start of a sealed file. open() compares exactly four characters with it, so a marker
// of another length needs that check changed too.
constexpr std::string_view kMagic = "KVS1";

// load() must succeed before persist() is used, because it is what fills key_. openSealed() keeps
// that order by handing out the store only after a successful load.
class SealedStore final : public PreferenceStore {
 public:
  SealedStore(fs::path file, fs::path keyFile)
      : file_(std::move(file)), keyFile_(std::move(keyFile)) {}
  // sodium_memzero is not optimised away, as a plain memset on a dying object may be.
  ~SealedStore() override { sodium_memzero(key_, sizeof key_); }

  // The key is settled first, since it decides what can be done with the store file. A usable key
  // leads to opening the file; no usable key means setting the file aside and making a new key.
  Result<void> load() {
    if (auto r = ensureFolder(file_, false); !r) return r;
    if (auto r = ensureFolder(keyFile_, true); !r) return r;

    bool haveKey = false;
    if (pathExists(keyFile_)) {
      auto key = files::read(keyFile_, 4096);
      // The size must match exactly: a 32-byte key followed by a newline is 33 bytes and is
      // refused.
      if (key && key->size() == sizeof key_) {
        std::memcpy(key_, key->data(), sizeof key_);
        haveKey = true;
      } else {
        // Never overwrite a key that might still open an older copy of the store.
        if (auto r = setAside(keyFile_, "is not a valid key"); !r) return r;
      }
      // Wipes the buffer in both cases, since content of the wrong size may still hold key
      // material.
      if (key) sodium_memzero(key->data(), key->size());
    }

    if (!haveKey) {
      // Without the key the sealed file can never be opened again.
      if (pathExists(file_)) {
        if (auto r = setAside(file_, "has no key"); !r) return r;
      }
      // The new key reaches disk before any store is sealed with it. If that write fails, load()
      // fails too, so no save can produce a file whose key is lost when the process ends.
      crypto_secretbox_keygen(key_);
      std::string bytes(reinterpret_cast<const char*>(key_), sizeof key_);
      auto written =
          files::writeAtomic(keyFile_, bytes, fs::perms::owner_read | fs::perms::owner_write);
      // Wiped before the result is checked, so the failure path leaves no copy in this buffer
      // either.
      sodium_memzero(bytes.data(), bytes.size());
      if (!written) return written.error();
      return {};
    }

    if (!pathExists(file_)) return {};
    auto sealed = files::read(file_, kMaxStoreBytes);
    if (!sealed) return setAside(file_, "cannot be read (" + sealed.message() + ")");
    auto plain = open(*sealed);
    // Decrypted text stays out of every message: it holds the values.
    if (!plain) return setAside(file_, "cannot be opened");
    auto values = deserialize(*plain);
    // The same order as for the key: wipe first, then look at the outcome.
    sodium_memzero(plain->data(), plain->size());
    // The parser's message can name a preference key, so it is dropped here, whereas PlainStore
    // logs it.
    if (!values) return setAside(file_, "cannot be opened");
    values_ = std::move(*values);
    return {};
  }

  // The layout is marker (4 bytes), nonce (24), authentication tag (16), then the encrypted text,
  // which is as long as the plain text. A text of 100 bytes gives a file of 144.
  Result<void> persist(const Map& values) override {
    std::string plain = serialize(values);
    std::string sealed(
        kMagic.size() + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
        '\0');
    std::memcpy(sealed.data(), kMagic.data(), kMagic.size());
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data() + kMagic.size());
    // Each save draws a fresh nonce; using one twice with the same key would break the secrecy of
    // secretbox. It is not secret itself and is stored in the file for open().
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          key_);
    sodium_memzero(plain.data(), plain.size());
    return files::writeAtomic(file_, sealed, fs::perms::owner_read | fs::perms::owner_write);
  }

 private:
  Result<std::string> open(std::string_view sealed) const {
    std::size_t header = kMagic.size() + crypto_secretbox_NONCEBYTES;
    // The length is checked first so that the subtractions below cannot wrap around. The shortest
    // accepted input is 4 + 24 + 16 = 44 bytes, which holds an empty text.
    if (sealed.size() < header + crypto_secretbox_MACBYTES || sealed.substr(0, 4) != kMagic)
      return fail("not a sealed store");
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data() + kMagic.size());
    std::size_t cipherSize = sealed.size() - header;
    std::string plain(cipherSize - crypto_secretbox_MACBYTES, '\0');
    // The tag is verified before anything is decrypted, so a changed byte or another key gives a
    // non-zero result and no text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   nonce + crypto_secretbox_NONCEBYTES, cipherSize, nonce,
                                   key_) != 0)
      return fail("seal does not match");
    return plain;
  }

  fs::path file_;
  fs::path keyFile_;
  unsigned char key_[crypto_secretbox_KEYBYTES] = {};
};

Result<void> initSodium() {
  // The static runs sodium_init() once, even with several threads, and keeps its outcome. A return
  // of 1 means it was already initialised, so only negative values are failures.
  static int status = [] { return sodium_init(); }();
  if (status < 0) return fail("libsodium cannot be initialised");
  return {};
}

}  // namespace

// ---- PreferenceStore ----

PreferenceStore::~PreferenceStore() = default;

std::unique_ptr<PreferenceStore> PreferenceStore::inMemory() {
  return std::make_unique<MemoryStore>();
}

Result<std::unique_ptr<PreferenceStore>> PreferenceStore::openPlain(
    const std::filesystem::path& file) {
  auto store = std::make_unique<PlainStore>(file);
  if (auto r = store->load(); !r) return r.error();
  // The conversion to the base pointer is spelled out because going from there to Result would be
  // a second user-defined conversion, which the language does not apply implicitly.
  return std::unique_ptr<PreferenceStore>(std::move(store));
}

Result<std::unique_ptr<PreferenceStore>> PreferenceStore::openSealed(
    const std::filesystem::path& file, const std::filesystem::path& keyFile) {
  // Must come before load(), which may generate a key.
  if (auto r = initSodium(); !r) return r.error();
  auto store = std::make_unique<SealedStore>(file, keyFile);
  if (auto r = store->load(); !r) return r.error();
  return std::unique_ptr<PreferenceStore>(std::move(store));
}

int PreferenceStore::getInt(std::string_view key, int defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  // Nothing is converted between types: after setFloat("x", 2.0f), getInt("x", 7) returns 7.
  const int* v = std::get_if<int>(&it->second);
  return v ? *v : defaultValue;
}

float PreferenceStore::getFloat(std::string_view key, float defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  const float* v = std::get_if<float>(&it->second);
  return v ? *v : defaultValue;
}

std::string PreferenceStore::getString(std::string_view key, std::string_view defaultValue) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::string(defaultValue);
  const std::string* v = std::get_if<std::string>(&it->second);
  return v ? *v : std::string(defaultValue);
}

void PreferenceStore::setInt(std::string_view key, int value) {
  // Replaces whatever the key held, including a value of another type.
  values_.insert_or_assign(std::string(key), value);
}

void PreferenceStore::setFloat(std::string_view key, float value) {
  values_.insert_or_assign(std::string(key), value);
}

void PreferenceStore::setString(std::string_view key, std::string_view value) {
  values_.insert_or_assign(std::string(key), std::string(value));
}

bool PreferenceStore::hasKey(std::string_view key) const {
  // True for a value of any type, so a getter may still return its default for this key.
  return values_.contains(key);
}

void PreferenceStore::deleteKey(std::string_view key) {
  // Deleting an absent key does nothing.
  if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
}

void PreferenceStore::deleteAll() {
  // Clears memory only; the file keeps its old content until save().
  values_.clear();
}

Result<void> PreferenceStore::save() {
  // The whole map is handed over as const, so after a failed save the values are still here and
  // save() can be tried again.
  return persist(values_);
}

}  // namespace engine
