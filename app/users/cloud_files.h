// The cloud file storage as the users manager needs it: the counter of file steps under way, the
// users-file upload and the photo upload and removal. PlayFabManager is the one implementation the
// app uses; tests may put their own in its place (UserManager::SetCloudFiles).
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

}  // namespace kavro
