// The cloud file storage as the users manager needs it: the counter of file steps under way, the
// users-file upload and the photo upload and removal. The real cloud client implements this; until
// it exists, CloudFilesStandIn answers at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavro {

class ICloudFiles {
 public:
  virtual ~ICloudFiles() = default;
  /// Number of cloud file steps under way; 0 when idle.
  virtual int GetGlobalFileLock() const = 0;
  virtual void UploadFile(const std::string& fileName, const std::string& json2Upload) = 0;
  virtual void UploadPhoto(const std::string& photoName,
                           const std::vector<std::uint8_t>& userPhotoBytes) = 0;
  virtual void RemovePhoto(const std::string& photoName) = 0;
};

/// Stand-in for the cloud client: no account, nothing leaves the device. It keeps what it was
/// asked to do so that tests and the headless runner can see it; the lock is idle unless a test
/// sets it.
class CloudFilesStandIn final : public ICloudFiles {
 public:
  int GetGlobalFileLock() const override { return globalFileLock; }
  void UploadFile(const std::string& fileName, const std::string& json2Upload) override;
  void UploadPhoto(const std::string& photoName,
                   const std::vector<std::uint8_t>& userPhotoBytes) override;
  void RemovePhoto(const std::string& photoName) override;

  int globalFileLock = 0;
  struct Upload {
    std::string fileName;
    std::string text;
  };
  std::vector<Upload> uploads;
  std::vector<std::string> photosUploaded;
  std::vector<std::string> photosRemoved;
};

}  // namespace kavro
