// How the tree measures text for layout and carets, without knowing the font engine: the
// drawing side implements it over the shaper; tests may give a simple one.
#pragma once

#include <cstddef>
#include <string_view>

#include "engine/ui/theme.h"
#include "engine/ui/types.h"

namespace engine::ui {

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

/// A text as a widget lays it out.
struct TextSpec {
  std::string_view text;
  const TextStyle* style = nullptr;
  float size = 16;   ///< units, after the text scale setting
  float width = 0;   ///< the box; 0 or less: no limit
  float height = 0;  ///< 0 or less: no limit
  bool wrap = true;
  bool rich = false;
  float minSize = 0;  ///< auto-size floor (units); 0: no shrinking
  bool ellipsis = false;
  int maxLines = 0;
  HAlign align = HAlign::Left;
  VAlign valign = VAlign::Top;
  std::string_view language = "en";
};

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  /// The size the laid-out text takes.
  virtual Vec2 measure(const TextSpec& spec) const = 0;
  /// The x of a caret before byte `offset` of a single line (units from the text's left edge).
  virtual float caretX(const TextSpec& spec, std::size_t offset) const = 0;
  /// The byte offset nearest to x on a single line.
  virtual std::size_t offsetAt(const TextSpec& spec, float x) const = 0;
};

/// Half the size per character: a stand-in where no font engine is set (layout without fonts).
const TextMeasurer& approximateTextMeasurer();

}  // namespace engine::ui
