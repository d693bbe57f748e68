// The collection and workout pictures of the catalogue panels, from their content bundles.
#pragma once

#include <string>
#include <string_view>

namespace engine::ui {
class Image;
}

namespace kavro {

inline constexpr std::string_view kCollectionsBundle = "collectionsimagesbundle";
inline constexpr std::string_view kWorkoutsBundle = "workoutsimagesbundle";

/// Whether a fill routine waiting for the pictures of `bundle` may go on: the bundle is loaded,
/// or it cannot be had (no bundle manager, a failed load) and the list goes on without pictures.
/// Asking starts the load.
bool picturesSettled(std::string_view bundle);

/// The sprite name a bundle picture is drawn under ("workoutsimagesbundle/c1w2").
std::string bundleSprite(std::string_view bundle, std::string_view asset);

/// Shows the picture `asset` of `bundle` in `image`; a picture the bundle does not hold (or no
/// bundle manager) leaves the image without one. Returns whether it shows a picture.
bool showBundlePicture(engine::ui::Image* image, std::string_view bundle, std::string_view asset);

}  // namespace kavro
