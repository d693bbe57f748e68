// Key-value preference stores: int, float and string values by key, saved explicitly.
//
// Two kinds share this interface: the plain store (a JSON file in the app data folder) and the
// tamper-resistant store (the same content sealed with a secret key that is kept in a separate
// file, so an edited or swapped file fails to open instead of being believed).
// A key holds one value of one type; reading it as another type gives the default.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "engine/core/result.h"

namespace engine {

class PreferenceStore {
 public:
  /// An in-memory store that never touches disk (tests, and the fallback when a file can't be
  /// used); save() succeeds and does nothing.
  static std::unique_ptr<PreferenceStore> inMemory();

  /// The plain store kept in `file`. A missing file gives an empty store. A file that exists but
  /// cannot be read is moved aside (never overwritten), the failure is logged, and the store
  /// starts empty. Fails only when the folder cannot be used at all.
  static Result<std::unique_ptr<PreferenceStore>> openPlain(const std::filesystem::path& file);

  /// The sealed store kept in `file`, sealed with the key in `keyFile` (created with owner-only
  /// permissions when missing). A file that fails to open (tampered, wrong key, truncated) is
  /// moved aside and the store starts empty.
  static Result<std::unique_ptr<PreferenceStore>> openSealed(const std::filesystem::path& file,
                                                             const std::filesystem::path& keyFile);

  virtual ~PreferenceStore();

  int getInt(std::string_view key, int defaultValue = 0) const;
  float getFloat(std::string_view key, float defaultValue = 0.0f) const;
  std::string getString(std::string_view key, std::string_view defaultValue = {}) const;

  void setInt(std::string_view key, int value);
  void setFloat(std::string_view key, float value);
  void setString(std::string_view key, std::string_view value);

  bool hasKey(std::string_view key) const;
  void deleteKey(std::string_view key);
  void deleteAll();

  /// Writes the store to its file atomically. Values set since the last save are lost when the
  /// process ends without one.
  Result<void> save();

 protected:
  using Value = std::variant<int, float, std::string>;
  using Map = std::map<std::string, Value, std::less<>>;
  PreferenceStore() = default;
  virtual Result<void> persist(const Map& values) = 0;
  Map values_;
};

}  // namespace engine
