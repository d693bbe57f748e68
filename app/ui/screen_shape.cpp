// The screen's shape classes.
#include "app/ui/screen_shape.h"

#include <cmath>

namespace kavro {

double AspectRatio(double width, double height) {
  if (height <= 0 || width <= 0) return 0;
  return std::round(width / height * 100.0) / 100.0;  // std::round takes halves away from zero
}

ScreenClass ClassOf(double r) {
  if (r < 0.5) return ScreenClass::PortraitUltraWide;
  if (r < static_cast<double>(0.6f)) return ScreenClass::PortraitMobile;
  if (r < 1) return ScreenClass::PortraitTablet;
  if (r < 1.4) return ScreenClass::LandscapeTablet;
  if (r < 2) return ScreenClass::LandscapeMobile;
  return ScreenClass::LandscapeUltraWide;
}

}  // namespace kavro
