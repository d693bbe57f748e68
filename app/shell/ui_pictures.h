// Pictures the panels show that are not built-in resources: bundle pictures (collections,
// workouts) and profile photos. A panel decodes one and puts it here under a name; the screen
// hands what is new to its 2D renderer before it draws, and images name the picture as their
// sprite. Headless runs keep only the sizes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/render/image.h"
#include "engine/ui/types.h"

namespace kavro {

class UiPictures {
 public:
  /// Pictures larger than this on either side are refused (a hostile file).
  static constexpr int kMaxSide = 4096;

  /// Decodes PNG or JPEG bytes and keeps the picture under `name`; its size in pixels, or none
  /// when it cannot be decoded (the reason is logged).
  static std::optional<engine::ui::Vec2> putEncoded(const std::string& name,
                                                    std::string_view bytes);
  static engine::ui::Vec2 put(const std::string& name, engine::render::Image image);
  /// The size of a picture put under `name`.
  static std::optional<engine::ui::Vec2> sizeOf(std::string_view name);

  /// Hands every picture not yet handed over to `upload` (a screen's renderer) and lets go of
  /// its pixels.
  static void upload(
      const std::function<void(const std::string& name, const engine::render::Image&)>& upload);
  /// A screen draws from now on (a new renderer): pixels are kept until handed over, and the
  /// pictures handed to an earlier renderer must be put again. Without a screen only sizes are
  /// kept.
  static void attachScreen();
  static void detachScreen();
};

}  // namespace kavro
