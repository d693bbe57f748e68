// A single-line text input: caret and selection (keys, shift, word jumps, pointer), copy, cut
// and paste through the clipboard, a maximum length, content types that filter what may be
// typed (e-mail, integer, decimal, name, password with show/hide), IME composition shown at the
// caret until committed. Text is UTF-8; carets stand between code points.
#pragma once

#include <cstddef>
#include <string>

#include "engine/core/signal.h"
#include "engine/ui/controls.h"
#include "engine/ui/text_measurer.h"

namespace engine::ui {

class InputField : public Selectable {
 public:
  enum class ContentType { Standard, Email, Integer, Decimal, Name, Password, Pin };

  /// What a hidden password shows per character.
  static constexpr std::string_view kBullet = "\xE2\x80\xA2";

  explicit InputField(std::string name = {});
  std::string_view typeName() const override { return "InputField"; }

  ContentType contentType = ContentType::Standard;
  /// Most characters (code points) the text holds; 0 for no limit.
  int maxLength = 0;
  std::string placeholder;
  /// For passwords: shows the text instead of bullets.
  bool revealed = false;
  bool readOnly = false;
  TextStyle font;
  std::string textStyle = "body";
  ColorValue textColor = Color{1, 1, 1, 1};
  ColorValue placeholderColor = Color{1, 1, 1, 0.5f};
  ColorValue selectionColor = Color{1, 0.478f, 0.102f, 0.35f};
  ColorValue caretColor = Color{1, 1, 1, 1};
  Insets padding{16, 16, 0, 0};

  const std::string& text() const { return text_; }
  /// Replaces the text (filtered and cut to the maximum like typing); the caret goes to the end.
  void setText(std::string_view text, bool notify = true);
  /// What is drawn: the text, or bullets for a hidden password.
  std::string displayText() const;

  /// Caret and selection as byte offsets into text(); equal when nothing is selected.
  std::size_t caret() const { return caret_; }
  std::size_t selectionAnchor() const { return anchor_; }
  bool hasSelection() const { return caret_ != anchor_; }
  std::string selectedText() const;
  void select(std::size_t anchor, std::size_t caret);
  void selectAll() { select(0, text_.size()); }
  const std::string& composition() const { return composition_; }

  /// Types text at the caret (replacing the selection), as committed text input does.
  void insert(std::string_view s);
  void copy();
  void cut();
  void paste();
  void deleteBackward(bool word = false);
  void deleteForward(bool word = false);

  /// Every edit, with the new text.
  Signal<const std::string&> onValueChanged;
  /// Editing ended: Enter, or the focus went elsewhere.
  Signal<const std::string&> onEndEdit;
  /// Enter was pressed.
  Signal<const std::string&> onSubmitText;

  bool wantsTextInput() const override { return !readOnly && isInteractable(); }
  bool handlesDrag() const override { return true; }
  void onPointerDown(const PointerEvent& e) override;
  void onBeginDrag(const PointerEvent& e) override;
  void onDrag(const PointerEvent& e) override;
  bool onKey(const KeyEvent& k) override;
  void onSubmit() override {}
  void onTextInput(std::string_view s) override { insert(s); }
  void onTextEditing(std::string_view s, int cursor) override;
  void onFocusChanged(bool on) override;
  void tick(const FrameTime& t) override;
  void applyStyle(const Theme& theme) override;
  void applyTheme(const Theme& theme) override;
  void paint(Painter& p) const override;
  void paintOver(Painter& p) const override;

  /// Whether the caret blinks on now (for drawing).
  bool caretShown() const { return caretOn_; }
  /// Horizontal scroll of the text so the caret stays in view (units).
  float scrollX() const { return scrollX_; }

 private:
  /// Keeps what the content type allows of `s`, given the text around the insertion point.
  std::string filter(std::string_view s, std::size_t at, std::size_t removeLen) const;
  void replaceSelection(std::string_view s);
  void moveCaret(std::size_t to, bool extend);
  std::size_t offsetAtPoint(Vec2 canvasPoint) const;
  void changed();
  /// The spec of what is drawn; `shown` holds the text it points into.
  TextSpec displaySpec(std::string& shown) const;
  void keepCaretInView();

  std::string text_;
  std::string composition_;
  std::size_t caret_ = 0;
  std::size_t anchor_ = 0;
  bool caretOn_ = false;
  double blink_ = 0;
  float scrollX_ = 0;
  float laidOutWidth_ = -1;
};

/// UTF-8 helpers for carets: the start of the code point before / after a byte offset.
std::size_t utf8Prev(std::string_view s, std::size_t at);
std::size_t utf8Next(std::string_view s, std::size_t at);
std::size_t utf8Length(std::string_view s);

}  // namespace engine::ui
