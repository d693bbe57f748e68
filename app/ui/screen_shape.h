// The screen's shape classes the layout helpers fit panels to: the aspect ratio r = width /
// height rounded to two decimals, and the six classes from very tall portrait to ultra-wide
// landscape.
#pragma once

namespace kavro {

enum class ScreenClass {
  PortraitUltraWide,   ///< r < 0.5 (very tall)
  PortraitMobile,      ///< 0.5 ≤ r < 0.6
  PortraitTablet,      ///< 0.6 ≤ r < 1
  LandscapeTablet,     ///< 1 ≤ r < 1.4
  LandscapeMobile,     ///< 1.4 ≤ r < 2
  LandscapeUltraWide,  ///< r ≥ 2
};

/// width / height rounded to two decimals, halves away from zero; 0 for an empty screen.
double AspectRatio(double width, double height);

/// The class of a rounded ratio. The portrait-mobile bound is 0.6 in single precision, so a
/// ratio of exactly 0.60 still counts as portrait mobile.
ScreenClass ClassOf(double r);

/// Whether a ratio differs from the one last applied by more than 0.001 (the helpers re-fit
/// only then).
inline bool ShapeChanged(double r, double prevAspectRatio) {
  const double d = r - prevAspectRatio;
  return d > 0.001 || d < -0.001;
}

}  // namespace kavro
