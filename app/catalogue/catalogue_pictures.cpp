// Bundle pictures into the panels' images.
#include "app/catalogue/catalogue_pictures.h"

#include "app/delivery/assets_manager.h"
#include "app/shell/ui_pictures.h"
#include "engine/ui/image.h"

namespace kavro {

// Tells callers when a bundle's pictures can be drawn, and puts a picture into an image under a
// sprite name joined from bundle and asset. A size already known under that name skips the bundle;
// otherwise the encoded bytes are loaded and registered first.
bool picturesSettled(std::string_view bundle) {
  auto* assets = AssetsManager::Instance();
  if (!assets) return true;
  const std::string name(bundle);
  return assets->IsBundleLoaded(name) || assets->IsBundleFailed(name);
}

std::string bundleSprite(std::string_view bundle, std::string_view asset) {
  return std::string(bundle) + "/" + std::string(asset);
}

bool showBundlePicture(engine::ui::Image* image, std::string_view bundle, std::string_view asset) {
  if (!image) return false;
  const std::string sprite = bundleSprite(bundle, asset);
  auto size = UiPictures::sizeOf(sprite);
  if (!size) {
    if (auto* assets = AssetsManager::Instance()) {
      if (auto picture = assets->LoadAsset<PicturePtr>(asset, bundle))
        size = UiPictures::putEncoded(sprite, picture->bytes);
    }
  }
  if (!size) {
    // Empty: whatever lies behind shows (a card's own colour).
    image->sprite.clear();
    // Only the alpha drops to 0, and a later successful call puts it back to 1, so one image can
    // be filled again and again.
    image->color = engine::ui::Color{1, 1, 1, 0};
    return false;
  }
  image->setSprite(sprite, *size);
  image->color = engine::ui::Color{1, 1, 1, 1};
  return true;
}

}  // namespace kavro
