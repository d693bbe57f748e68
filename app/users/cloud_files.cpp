/*
 * Records each requested upload and removal in memory, in call order, and logs it at debug level.
 */
#include "app/users/cloud_files.h"

#include "engine/core/log.h"

namespace kavro {

void CloudFilesStandIn::UploadFile(const std::string& fileName, const std::string& json2Upload) {
  engine::log::debug("Cloud stand-in: upload {} ({} bytes)", fileName, json2Upload.size());
  uploads.push_back({fileName, json2Upload});
}

void CloudFilesStandIn::UploadPhoto(const std::string& photoName,
                                    const std::vector<std::uint8_t>& userPhotoBytes) {
  engine::log::debug("Cloud stand-in: upload photo {} ({} bytes)", photoName,
                     userPhotoBytes.size());
  // Only the name is kept; the photo's bytes serve just for the size in the log line above.
  photosUploaded.push_back(photoName);
}

void CloudFilesStandIn::RemovePhoto(const std::string& photoName) {
  engine::log::debug("Cloud stand-in: remove photo {}", photoName);
  photosRemoved.push_back(photoName);
}

}  // namespace kavro
