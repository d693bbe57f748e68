// Controls: states and their eased looks, buttons, toggles and their groups, sliders.
#include "engine/ui/controls.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/canvas.h"
#include "engine/ui/text.h"

namespace engine::ui {

namespace {

// Exponential approach: reaches ~95 % of the way in `seconds`.
Color approach(const Color& from, const Color& to, double dt, float seconds) {
  if (seconds <= 0) return to;
  // The share left after a step is e^(-3 dt / seconds), so the pace does not depend on the frame
  // rate: over 0.12 s a frame of 0.016 s covers about 33 %, and two frames multiply what is left.
  const float k = 1 - static_cast<float>(std::exp(-3.0 * dt / seconds));
  return Color::lerp(from, to, k);
}

void styleLook(const Theme& theme, const Style& s, std::string_view suffix, StateLook& look) {
  // The suffix picks the state: ".hover" reads the keys fill.hover and content.hover, an empty one
  // fill and content. Finding either marks the look as given.
  const std::string fill = "fill" + std::string(suffix);
  const std::string content = "content" + std::string(suffix);
  if (theme.styleText(s, fill)) {
    styleColor(theme, s, fill, look.fill);
    look.set = true;
  }
  if (theme.styleText(s, content)) {
    styleColor(theme, s, content, look.content);
    look.set = true;
  }
}

// Labels and icons inside a control take its content colour; a nested control colours its own.
void colourContent(Widget& w, const Color& c) {
  for (const auto& child : w.children()) {
    if (dynamic_cast<Selectable*>(child.get())) continue;
    if (auto* t = dynamic_cast<Text*>(child.get())) t->color.value = c;
    if (auto* i = dynamic_cast<Icon*>(child.get())) i->color.value = c;
    colourContent(*child, c);
  }
}

}  // namespace

Selectable::Selectable(std::string name) : Image(std::move(name)) {
  raycastTarget = true;
}

SelectState Selectable::state() const {
  // The order is a priority: a pinned state beats all input, disabled beats pressed, and pressed
  // beats hover. Leaving the control clears only hovered_, so it stays pressed until the pointer
  // goes up.
  if (pinnedState) return *pinnedState;
  if (!interactable) return SelectState::Disabled;
  if (pressed_) return SelectState::Pressed;
  if (hovered_) return SelectState::Hover;
  return SelectState::Normal;
}

const StateLook& Selectable::look(SelectState s) const {
  switch (s) {
    case SelectState::Hover:
      if (hover.set) return hover;
      break;
    case SelectState::Pressed:
      if (pressedLook.set) return pressedLook;
      break;
    case SelectState::Disabled:
      if (disabled.set) return disabled;
      break;
    case SelectState::Normal:
      break;
  }
  return normal;
}

float Selectable::stateScale() const {
  return state() == SelectState::Pressed ? pressedScale : 1.0f;
}

void Selectable::snapColours() {
  const StateLook& l = look(state());
  // A colour counts as given if it has a token or is not fully clear. The normal state takes the
  // image's own colour, as does a look that sets only its content; the address tells which look
  // came back.
  const bool ownFill = &l != &normal && (!l.fill.token.empty() || l.fill.value.a > 0);
  fillNow_ = ownFill ? l.fill.value : color.value;
  const bool ownContent = !l.content.token.empty() || l.content.value.a > 0;
  contentNow_ = ownContent ? l.content.value : normal.content.value;
  snapped_ = true;
}

void Selectable::tick(const FrameTime& t) {
  const Color fillBefore = fillNow_, contentBefore = contentNow_;
  const bool first = !snapped_;
  // snapColours writes the target into fillNow_ and contentNow_, and the colours saved above are
  // where the easing starts. On the first tick after a style or theme change the target stays,
  // without a fade.
  snapColours();
  if (!first) {
    fillNow_ = approach(fillBefore, fillNow_, t.realDt, transitionSeconds);
    contentNow_ = approach(contentBefore, contentNow_, t.realDt, transitionSeconds);
  }
  if (hasContentColor()) colourContent(*this, contentNow_);
}

void Selectable::applyStyle(const Theme& theme) {
  if (style.empty()) return;
  const Style* s = theme.style(style);
  if (!s) return;
  styleBox(theme, *s);
  normal.fill = color;
  styleLook(theme, *s, "", normal);
  styleLook(theme, *s, ".hover", hover);
  styleLook(theme, *s, ".pressed", pressedLook);
  styleLook(theme, *s, ".disabled", disabled);
  if (auto v = theme.styleNumber(*s, "pressedScale")) pressedScale = *v;
  if (auto m = theme.styleText(*s, "transition"))
    if (auto motion = theme.motion(*m)) transitionSeconds = static_cast<float>(motion->duration);
  snapped_ = false;
}

void Selectable::applyTheme(const Theme& theme) {
  Image::applyTheme(theme);
  for (StateLook* l : {&normal, &hover, &pressedLook, &disabled}) {
    resolve(theme, l->fill);
    resolve(theme, l->content);
  }
  snapped_ = false;
}

bool Button::press() {
  if (!interactable || !visible() || working) return false;
  onClick.emit();
  return true;
}

void Button::tick(const FrameTime& t) {
  Selectable::tick(t);
  if (working) spin_ = std::fmod(spin_ + static_cast<float>(t.realDt) * 360.0f, 360.0f);
  // While working the label says so; afterwards it reads as before.
  Text* label = nullptr;
  for (const auto& c : children())
    if ((label = dynamic_cast<Text*>(c.get()))) break;
  if (!label) return;
  // showingWorking_ makes the swap happen once; without it the next tick would save workingLabel
  // as the idle text. Text put on the label while working is replaced when the work ends.
  if (working && !showingWorking_) {
    idleLabel_ = label->text;
    label->text = workingLabel;
    showingWorking_ = true;
  } else if (!working && showingWorking_) {
    label->text = idleLabel_;
    showingWorking_ = false;
  }
}

// --- ToggleGroup -------------------------------------------------------------------------

Toggle* ToggleGroup::activeToggle() const {
  for (Toggle* t : toggles_)
    if (t->isOn()) return t;
  return nullptr;
}

void ToggleGroup::setAllTogglesOff() {
  const bool keep = allowSwitchOff;
  allowSwitchOff = true;
  for (Toggle* t : std::vector<Toggle*>(toggles_)) t->setIsOn(false);
  allowSwitchOff = keep;
}

void ToggleGroup::onDestroy() {
  // Toggles hold a plain pointer to the group; with it cleared here, ~Toggle does not call a
  // destroyed one.
  for (Toggle* t : toggles_) t->group_ = nullptr;
  toggles_.clear();
}

void ToggleGroup::add(Toggle& t) {
  if (std::find(toggles_.begin(), toggles_.end(), &t) == toggles_.end()) toggles_.push_back(&t);
}

void ToggleGroup::remove(Toggle& t) {
  std::erase(toggles_, &t);
}

void ToggleGroup::turnedOn(Toggle& on) {
  for (Toggle* t : std::vector<Toggle*>(toggles_))
    if (t != &on && t->isOn()) t->setIsOn(false);
}

// --- Toggle ------------------------------------------------------------------------------

Toggle::Toggle(std::string name) : Selectable(std::move(name)) {}

Toggle::~Toggle() {
  if (group_) group_->remove(*this);
}

void Toggle::setGroup(ToggleGroup* group) {
  if (group_ == group) return;
  if (group_) group_->remove(*this);
  group_ = group;
  if (!group_) return;
  group_->add(*this);
  // A toggle that is already on wins over those in its new group: if A is on and B joins while on,
  // A goes off.
  if (on_) group_->turnedOn(*this);
}

void Toggle::setIsOn(bool on, bool notify) {
  if (on == on_) return;
  on_ = on;
  // Set while unseen (a panel filled before it shows): it shows where it stands, no slide.
  if (!visible()) knob_ = on_ ? 1.0f : 0.0f;
  // The others go off first, so on a switch from A to B, A reports false before B reports true.
  // The others notify even when notify is false here.
  if (on_ && group_) group_->turnedOn(*this);
  if (notify) onValueChanged.emit(on_);
}

bool Toggle::press() {
  if (!interactable || !visible()) return false;
  // In a group the toggle that is on stays on: one of them always is.
  if (on_ && group_ && !group_->allowSwitchOff) return true;
  setIsOn(!on_);
  return true;
}

void Toggle::tick(const FrameTime& t) {
  Selectable::tick(t);
  const float target = on_ ? 1.0f : 0.0f;
  if (transitionSeconds <= 0 || transition == Transition::None) {
    knob_ = target;
  } else {
    // The knob moves at a steady pace, a full slide taking transitionSeconds: at 0.12 s a frame of
    // 0.03 s moves it by 0.25, and min and max stop it at the target.
    const float step = static_cast<float>(t.realDt) / transitionSeconds;
    knob_ = knob_ < target ? std::min(target, knob_ + step) : std::max(target, knob_ - step);
  }
  // On, the on-look replaces the normal one (a lit segment, an accent track).
  if (on_ && onLook.set && state() != SelectState::Disabled) {
    // Written after the base tick, so the on-colour shows at once; when the toggle goes off, the
    // base tick starts from it and fades back.
    if (!onLook.fill.token.empty() || onLook.fill.value.a > 0) fillNow_ = onLook.fill.value;
    if (!onLook.content.token.empty() || onLook.content.value.a > 0) {
      contentNow_ = onLook.content.value;
      if (hasContentColor()) colourContent(*this, contentNow_);
    }
  }
}

void Toggle::applyStyle(const Theme& theme) {
  Selectable::applyStyle(theme);
  if (style.empty()) return;
  const Style* s = theme.style(style);
  if (!s) return;
  styleLook(theme, *s, ".on", onLook);
  if (auto k = theme.styleText(*s, "look")) {
    if (*k == "switch") lookKind = Look::Switch;
    if (*k == "segment") lookKind = Look::Segment;
    if (*k == "check") lookKind = Look::Check;
  }
}

void Toggle::applyTheme(const Theme& theme) {
  Selectable::applyTheme(theme);
  resolve(theme, onLook.fill);
  resolve(theme, onLook.content);
}

// --- Slider ------------------------------------------------------------------------------

Slider::Slider(std::string name) : Selectable(std::move(name)) {
  color = Color{0, 0, 0, 0};
}

void Slider::setValue(float v, bool notify) {
  if (std::isnan(v)) return;  // a broken input must not poison the value
  const float lo = minValue;
  // std::clamp needs lo <= hi; a range with its maximum below its minimum shrinks to minValue.
  const float hi = std::max(minValue, maxValue);
  float clamped = std::clamp(v, lo, hi);
  if (wholeNumbers) clamped = std::round(clamped);
  // Compared after clamping and rounding, so a drag from 2 to 2.3 in whole numbers stays 2 and
  // tells nobody.
  if (clamped == value_) return;
  value_ = clamped;
  if (notify) onValueChanged.emit(value_);
}

float Slider::normalizedValue() const {
  const float span = maxValue - minValue;
  return span > 0 ? (value_ - minValue) / span : 0.0f;
}

void Slider::setFromPointer(Vec2 p) {
  const Canvas* c = canvas();
  // The pointer is in canvas units and rect() in layout space, so the rect first takes the scales
  // and translations of the widget and its ancestors.
  const Rect r = c ? c->transformOf(*this).apply(rect()) : rect();
  if (r.w <= 0) return;
  // With the track at x = 100 and 200 wide, a pointer at 150 gives t = 0.25; past either end it is
  // held at 0 or 1.
  const float t = std::clamp((p.x - r.x) / r.w, 0.0f, 1.0f);
  setValue(minValue + t * (maxValue - minValue));
}

void Slider::onPointerDown(const PointerEvent& e) {
  Selectable::onPointerDown(e);
  if (interactable) setFromPointer(e.position);
}

bool Slider::onKey(const KeyEvent& k) {
  if (!interactable) return false;
  // Twenty steps cross the range, so 0 to 1 moves by 0.05. The key counts as handled even at an
  // end, where setValue changes nothing.
  const float step = wholeNumbers ? 1.0f : (maxValue - minValue) / 20.0f;
  switch (k.key) {
    case Key::Left:
      setValue(value_ - step);
      return true;
    case Key::Right:
      setValue(value_ + step);
      return true;
    case Key::Home:
      setValue(minValue);
      return true;
    case Key::End:
      setValue(maxValue);
      return true;
    default:
      return false;
  }
}

void Slider::applyStyle(const Theme& theme) {
  Selectable::applyStyle(theme);
  if (style.empty()) return;
  const Style* s = theme.style(style);
  if (!s) return;
  styleColor(theme, *s, "track", trackColor);
  styleColor(theme, *s, "fillColor", fillColor);
  styleColor(theme, *s, "knob", knobColor);
  if (auto v = theme.styleNumber(*s, "thickness")) trackThickness = *v;
}

void Slider::applyTheme(const Theme& theme) {
  Selectable::applyTheme(theme);
  // These colours are not among the base class's looks, so a theme change reaches them only
  // through here.
  resolve(theme, trackColor);
  resolve(theme, fillColor);
  resolve(theme, knobColor);
}

}  // namespace engine::ui
