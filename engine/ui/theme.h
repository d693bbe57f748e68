// The theme: every colour (per variant, dark and light), text style, number (spacing, radius,
// sizes), shadow and motion of the look by name, and the named widget styles built from them.
// One file holds it all, so the look changes in one place.
//
//   {
//     "variants": ["dark", "light"],
//     "colors": {"dark": {"night": "#0E0F12", "ember": "#FF7A1A", "emberSoft": "#FF7A1A29"},
//                "light": {...}},
//     "text": {"body": {"font": "Inter", "weight": 400, "size": 16, "lineHeight": 1.5}},
//     "numbers": {"radius": {"control": 12}, "spacing": {"unit": 8}},
//     "shadows": {"elevation1": [{"offset": [0, 1], "blur": 2, "color": "#00000059"}]},
//     "motion": {"press": {"duration": 0.12, "easing": [0.2, 0.8, 0.2, 1]}},
//     "styles": {"button": {"fill": "iron", "radius": "radius.control"},
//                "button.primary": {"extends": "button", "fill": "ember"}}
//   }
//
// A colour is "#RRGGBB", "#RRGGBBAA" or the name of another colour of the variant; a style value
// is a number, a string (a token name or literal) or an array of numbers.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/ui/types.h"

namespace engine::ui {

struct TextStyle {
  std::string font = "Inter";
  int weight = 400;
  float size = 16;
  float lineHeight = 1.3f;  ///< times the size
  float tracking = 0;       ///< letter spacing in em
  bool upper = false;       ///< shown in upper case
  bool tabular = false;     ///< tabular figures, for digits that change
  bool operator==(const TextStyle&) const = default;
};

struct Shadow {
  Vec2 offset;  ///< y > 0 moves the shadow down the screen
  float blur = 0;
  float spread = 0;
  Color color{0, 0, 0, 0.3f};
  bool operator==(const Shadow&) const = default;
};

/// A timing curve: linear or a cubic Bézier from (0, 0) to (1, 1) through two control points.
struct Easing {
  bool linear = true;
  float x1 = 0, y1 = 0, x2 = 1, y2 = 1;

  float apply(float t) const;
  static Easing bezier(float x1, float y1, float x2, float y2) { return {false, x1, y1, x2, y2}; }
  static Easing easeOut() { return bezier(0.2f, 0.8f, 0.2f, 1); }
  static Easing easeIn() { return bezier(0.4f, 0, 1, 1); }
  static Easing easeInOut() { return bezier(0.42f, 0, 0.58f, 1); }
  /// A slight overshoot, for titles popping in.
  static Easing pop() { return bezier(0.34f, 1.56f, 0.64f, 1); }
  /// "linear", "easeIn", "easeOut", "easeInOut", "pop".
  static std::optional<Easing> named(std::string_view name);
};

struct Motion {
  double duration = 0.2;
  Easing easing = Easing::easeOut();
};

struct StyleValue {
  enum class Kind { Number, String, Numbers, Bool };
  Kind kind = Kind::Number;
  double number = 0;
  std::string text;
  std::vector<double> numbers;
  bool flag = false;
};

/// A named style: values by key, its own over those of the style it extends.
struct Style {
  std::string name;
  std::map<std::string, StyleValue, std::less<>> values;
  const StyleValue* get(std::string_view key) const;
};

class Theme {
 public:
  /// Parses a theme; errors name the file and the member ("theme.json: colors.dark.ember: …").
  static Result<Theme> parse(std::string_view json, std::string_view fileName);
  static Result<Theme> load(const std::filesystem::path& file);

  const std::vector<std::string>& variants() const { return variantNames_; }
  const std::string& variant() const { return variant_; }
  /// Switches to a variant by name; false (unchanged) when it does not exist.
  bool setVariant(std::string_view name);

  /// A colour of the current variant by token, or a "#hex" literal.
  std::optional<Color> color(std::string_view token) const;
  Color colorOr(std::string_view token, Color fallback) const {
    return color(token).value_or(fallback);
  }
  const TextStyle* text(std::string_view name) const;
  /// A number by dotted name ("radius.control"), or a number written as text ("12").
  std::optional<float> number(std::string_view name) const;
  const std::vector<Shadow>* shadow(std::string_view name) const;
  std::optional<Motion> motion(std::string_view name) const;
  const Style* style(std::string_view name) const;

  /// A style value as a number: a number, or the name of a theme number.
  std::optional<float> styleNumber(const Style& s, std::string_view key) const;
  /// A style value as text (a colour token, a text style name, a picture).
  std::optional<std::string> styleText(const Style& s, std::string_view key) const;
  std::optional<bool> styleBool(const Style& s, std::string_view key) const;

 private:
  std::vector<std::string> variantNames_;
  std::string variant_;
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> colors_;
  std::map<std::string, TextStyle, std::less<>> text_;
  std::map<std::string, float, std::less<>> numbers_;
  std::map<std::string, std::vector<Shadow>, std::less<>> shadows_;
  std::map<std::string, Motion, std::less<>> motion_;
  std::map<std::string, Style, std::less<>> styles_;
};

/// A themed colour's value from its token (unchanged when it has none or the theme lacks it).
void resolve(const Theme& theme, ColorValue& c);
/// A style's colour into `out` as a theme token, resolved now and again on theme switches.
void styleColor(const Theme& theme, const Style& s, std::string_view key, ColorValue& out);

}  // namespace engine::ui
