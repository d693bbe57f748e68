// Text widgets: a text in a box (wrapping, alignment, auto-size down to a floor, ellipsis, the
// rich-text subset), an icon of the icon font by name, and the text effect that shows a text
// for a while.
#pragma once

#include <string>
#include <vector>

#include "engine/ui/text_measurer.h"
#include "engine/ui/theme.h"
#include "engine/ui/widget.h"

namespace engine::ui {

/// Text, possibly rich ("<size=40>…</size>", "<b>…</b>", "<color=#RRGGBB>…</color>").
class Text : public Widget {
 public:
  explicit Text(std::string name = {}, std::string content = {})
      : Widget(std::move(name)), text(std::move(content)) {}
  std::string_view typeName() const override { return "Text"; }

  std::string text;
  ColorValue color = Color{1, 1, 1, 1};
  /// The theme's text style by name ("body"); `font` holds it once applied.
  std::string textStyle = "body";
  TextStyle font;
  HAlign align = HAlign::Left;
  VAlign valign = VAlign::Middle;
  bool wrap = true;
  bool rich = true;
  /// Auto-size: shrinks to fit its box down to this size (units; 0 keeps the size).
  float minSize = 0;
  bool ellipsis = false;
  int maxLines = 0;
  /// The text's language (BCP 47), for line breaking.
  std::string language = "en";

  /// What to lay the text out at the canvas's text scale, in a box `width` wide.
  TextSpec layoutRequest(float textScale, float width, float height) const;

  SizeInfo measure(Axis axis, float crossSize, const LayoutContext& ctx) const override;
  void applyStyle(const Theme& theme) override;
  void applyTheme(const Theme& theme) override;
  void paint(Painter& p) const override;
};

/// An icon of the icon font by its name ("pause", "arrow_back").
class Icon : public Widget {
 public:
  explicit Icon(std::string name = {}, std::string iconName = {})
      : Widget(std::move(name)), icon(std::move(iconName)) {}
  std::string_view typeName() const override { return "Icon"; }

  std::string icon;
  ColorValue color = Color{1, 1, 1, 1};
  float size = 24;

  SizeInfo measure(Axis axis, float crossSize, const LayoutContext& ctx) const override;
  void applyStyle(const Theme& theme) override;
  void applyTheme(const Theme& theme) override;
  void paint(Painter& p) const override;
};

/// Shows one of its texts for a while when played: it pops in, stays `showFor` seconds and
/// fades out (0 keeps it up). The training's titles and captions use it.
class TextEffect : public Text {
 public:
  using Text::Text;
  std::string_view typeName() const override { return "TextEffect"; }

  std::vector<std::string> items{std::string{}};
  float showFor = 0.0f;
  int refreshCount = 0;
  int playCount = 0;
  /// Which item plays next.
  int current = 0;

  /// Takes the current item's text without animating.
  void refresh();
  /// Shows the current item: pops in, then hides after `showFor` seconds.
  void play();
  /// Not yet played (shows its text as it is), or played and not yet faded out.
  bool showing() const { return phase_ != Phase::Hidden; }

  void tick(const FrameTime& t) override;

 private:
  enum class Phase { Static, In, Hold, Out, Hidden };
  Phase phase_ = Phase::Static;
  double phaseTime_ = 0;
};

}  // namespace engine::ui
