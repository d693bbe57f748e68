// Where the contents of the account files live, by a key the server chose (never a name from
// outside): a folder on the local disk by default, or a bucket of any S3-compatible object store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/result.h"

namespace kavro::cloud {

class BlobStore {
 public:
  virtual ~BlobStore() = default;
  /// Stores the bytes whole: a reader sees either nothing or all of them.
  virtual engine::Result<void> Put(const std::string& key, const std::string& bytes) = 0;
  /// The bytes, or nothing when the key is unknown.
  virtual engine::Result<std::optional<std::string>> Get(const std::string& key) = 0;
  /// Deleting an unknown key succeeds.
  virtual engine::Result<void> Delete(const std::string& key) = 0;
  virtual std::string_view kind() const = 0;
};

/// Keys are random text of [A-Za-z0-9_-], so they are safe file names.
bool IsBlobKey(std::string_view key);

engine::Result<std::unique_ptr<BlobStore>> OpenDiskBlobs(const std::filesystem::path& folder);

struct S3Settings {
  std::string endpoint;  ///< "https://s3.eu-central-1.amazonaws.com", "http://127.0.0.1:9000"
  std::string bucket;
  std::string region = "us-east-1";
  std::string accessKey;
  std::string secretKey;
  std::string prefix = "files/";  ///< before each key in the bucket
  double timeoutSeconds = 60;
};
/// Path-style requests signed with AWS Signature Version 4.
engine::Result<std::unique_ptr<BlobStore>> OpenS3Blobs(const S3Settings& settings);

}  // namespace kavro::cloud
