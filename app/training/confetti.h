// Confetti: the finish window's celebration. Pieces in the app's colours fall once from above the
// screen to where they come to rest over the scene, turning as they go, in about 1.6 seconds; under
// reduced motion they are simply there. The same pieces every time (a fixed seed), so screenshots
// of the finish window compare.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ui/widget.h"

namespace kavro {

class Confetti : public engine::ui::Widget {
 public:
  explicit Confetti(std::string name = {});
  std::string_view typeName() const override { return "Confetti"; }

  static constexpr double kFallSeconds = 1.6;
  int pieces = 90;
  std::uint32_t seed = 0x6b617672u;

  /// Starts the fall again (each time the window opens).
  void restart();
  /// Seconds into the fall.
  double elapsed() const { return t_; }

  void tick(const engine::ui::FrameTime& t) override;
  void paint(engine::ui::Painter& p) const override;

 private:
  struct Piece {
    float x, y;   // rest, as fractions of the rect (0,0 top-left)
    float w, h;   // units
    float turn;   // degrees at rest
    float spin;   // degrees turned on the way down
    float delay;  // fraction of the fall before it starts
    int colour;
    bool round;
  };
  void make();
  std::vector<Piece> pieces_;
  double t_ = 0;
};

}  // namespace kavro
