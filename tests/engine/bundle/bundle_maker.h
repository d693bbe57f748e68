// Small bundle archives for tests, written with libzip: a manifest and the listed entries.
#pragma once

#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/json.h"

namespace engine::testing {

struct TestAsset {
  std::string name;
  std::string type;  ///< "audio" or "picture"
  std::string entry;
  std::string bytes;
};

struct TestBundle {
  std::string name;
  int version = 1;
  std::vector<TestAsset> assets;
  /// Replaces the generated manifest when set (hostile manifests).
  std::string manifest;
  bool withManifest = true;
  /// Stored without compression, so that tests can patch the bytes.
  bool store = false;
  /// Archive entries besides the listed assets.
  std::vector<std::pair<std::string, std::string>> extraEntries;
};

inline std::string manifestOf(const TestBundle& b) {
  json::Writer w;
  w.beginObject();
  w.key("name");
  w.value(b.name);
  w.key("version");
  w.value(b.version);
  w.key("assets");
  w.beginArray();
  for (const auto& a : b.assets) {
    w.beginObject();
    w.key("name");
    w.value(a.name);
    w.key("type");
    w.value(a.type);
    w.key("entry");
    w.value(a.entry);
    w.endObject();
  }
  w.endArray();
  w.endObject();
  return w.take();
}

/// Writes `entries` as a zip archive at `path` (replacing it).
inline void writeZip(const std::filesystem::path& path,
                     const std::vector<std::pair<std::string, std::string>>& entries,
                     bool store = false) {
  std::filesystem::remove(path);
  int err = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!zip) throw std::runtime_error("zip_open failed");
  for (const auto& [name, bytes] : entries) {
    // libzip reads the buffer at close; keep a copy alive until then by letting it free one.
    void* copy = std::malloc(bytes.size() ? bytes.size() : 1);
    std::memcpy(copy, bytes.data(), bytes.size());
    zip_source_t* src = zip_source_buffer(zip, copy, bytes.size(), 1);
    zip_int64_t index = zip_file_add(zip, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(src);
      zip_discard(zip);
      throw std::runtime_error("zip_file_add failed: " + name);
    }
    if (store) zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(zip) != 0) throw std::runtime_error("zip_close failed");
}

inline void writeBundle(const std::filesystem::path& path, const TestBundle& b) {
  std::vector<std::pair<std::string, std::string>> entries;
  if (b.withManifest)
    entries.emplace_back("manifest.json", b.manifest.empty() ? manifestOf(b) : b.manifest);
  for (const auto& a : b.assets) entries.emplace_back(a.entry, a.bytes);
  for (const auto& e : b.extraEntries) entries.push_back(e);
  writeZip(path, entries, b.store);
}

/// A bundle of `count` audio assets "CLIP_<i>" holding `bytes`.
inline TestBundle audioBundle(std::string name, int version, const std::string& bytes,
                              int count = 2) {
  TestBundle b{std::move(name), version, {}, {}, true, false, {}};
  for (int i = 0; i < count; ++i)
    b.assets.push_back(
        {"CLIP_" + std::to_string(i), "audio", "audio/CLIP_" + std::to_string(i) + ".ogg", bytes});
  return b;
}

}  // namespace engine::testing
