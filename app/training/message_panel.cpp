// MessagePanelController: titles, messages and the gloves bar.
#include "app/training/message_panel.h"

#include <algorithm>

#include "app/shell/services/crash_manager.h"
#include "app/shell/services/instance_locator.h"
#include "app/training/training_ui.h"
#include "engine/scene/runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/widgets.h"

namespace kavro {

using engine::ui::Widget;

// Shows one timed title at a time, with an optional message and gloves bar, and clears it when the
// time is up. ShowPanel cancels what an earlier call left pending, resets the widgets and then
// schedules either the message steps and the fillGlovesBar coroutine, or just a delayed HidePanel.
// ShowMessage and HideMessage start fades, and update() moves the opacity frame by frame while
// also easing the veil value passed to onVeil. Widgets looked up in the layout may be null, so the
// methods check them before use.
MessagePanelController::MessagePanelController(Widget* layer, const TrainingTrace* trace)
    : trace_(trace) {
  // On failure all widget pointers keep their null defaults, so later calls still run but have
  // nothing to draw on.
  auto loaded = loadTrainingPanel("message_panel");
  if (!loaded) {
    CrashManager::LogException("MessagePanelController", loaded.message());
    return;
  }
  layout_ = std::move(loaded).value();
  Widget& root = layout_->root();
  messagePanel = &root;
  textSM = root.findAs<engine::ui::TextEffect>("textSM");
  messageText = root.findAs<engine::ui::Text>("messageText");
  glovesBar = root.find("glovesBar");
  pauseGlovesSlider = root.findAs<engine::ui::Slider>("pauseGlovesSlider");
  canvasGroupGloves = root.find("canvasGroupGloves");
  // The tree goes either to the layer or to ownRoot_. The widget pointers taken above own nothing
  // and are valid only as long as that tree lives.
  if (layer)
    layer->adopt(layout_->takeRoot());
  else
    ownRoot_ = layout_->takeRoot();
}

MessagePanelController::~MessagePanelController() = default;

void MessagePanelController::awake() {
  (void)InstanceLocator::Bind<IMessagePanelController>(this, true);
  (void)InstanceLocator::Bind<MessagePanelController>(this, true);
  if (messagePanel) messagePanel->setActive(true);
  if (textSM) {
    textSM->items.at(0).clear();
    textSM->text.clear();
  }
  if (canvasGroupGloves) canvasGroupGloves->alpha = 0;
  if (messageText) messageText->setActive(false);
  if (glovesBar) glovesBar->setActive(false);
}

void MessagePanelController::onDestroy() {
  InstanceLocator::Forget(this);
}

bool MessagePanelController::shown() const {
  // HidePanel empties the title but leaves the panel active, so the empty title is what marks the
  // panel as gone. A panel opened with an empty title therefore doesn't count as shown.
  return messagePanel && messagePanel->activeSelf() && textSM && textSM->showing() &&
         !textSM->items.at(0).empty();
}

float MessagePanelController::messageAlpha() const {
  return canvasGroupGloves ? canvasGroupGloves->alpha : 0.0f;
}

void MessagePanelController::ShowPanel(const std::string& titleText, const std::string& message,
                                       float totalTime) {
  if (auto* sound = InstanceLocator::Get<ISoundController>()) sound->PlaySound(SOUNDS::BELL2);
  if (trace_)
    trace_->emit(
        {"message", {{"title", titleText}, {"text", message}, {"seconds", double{totalTime}}}});
  // A new number for each call lets a fillGlovesBar started by an earlier one see that it has been
  // superseded.
  ++shown_;
  // Zero means nothing is pending. Each step also zeroes its own id when it runs, so a finished
  // routine isn't stopped here.
  for (auto* id : {&gloves_, &showMessage_, &hideMessage_, &hidePanel_}) {
    if (*id) stopCoroutine(*id);
    *id = 0;
  }
  if (messagePanel) messagePanel->setActive(true);
  if (textSM) {
    textSM->items.at(0) = titleText;
    textSM->refresh();
    // The title's time ends a second early: 5 seconds gives 4, and anything under 1 second gives
    // 0.
    textSM->showFor = std::max(0.0f, totalTime - 1.0f);
    textSM->play();
  }
  if (messageText) {
    messageText->text = message;
    messageText->setActive(false);
    // Needs the new text already in place, because it measures it.
    fitMessage();
  }
  if (glovesBar) glovesBar->setActive(false);
  if (pauseGlovesSlider) pauseGlovesSlider->setValue(0, false);
  if (canvasGroupGloves) canvasGroupGloves->alpha = 0;
  // With both ends at 0 the opacity already matches its target, so update() leaves it alone until
  // ShowMessage. A leftover target of 1 would fade the block in at once.
  fadeFrom_ = fadeTo_ = 0;

  if (!message.empty()) {
    // For a total of 5 seconds the message starts to fade in at 1 and out at 4, and the bar is
    // full at 5.
    showMessage_ = invoke([this] { ShowMessage(); }, 1.0);
    hideMessage_ = invoke([this] { HideMessage(); }, std::max(0.0f, totalTime - 1.0f));
    // No HidePanel is scheduled on this path, since the coroutine calls it once the bar is full.
    gloves_ = startCoroutine(fillGlovesBar(totalTime, shown_));
  } else {
    hidePanel_ = invoke([this] { HidePanel(); }, totalTime);
  }
}

engine::Task MessagePanelController::fillGlovesBar(float totalTime, std::uint64_t shown) {
  auto& time = engine::Runtime::the().time();
  const double start = time.realTime();
  for (;;) {
    const double elapsed = time.realTime() - start;
    // After 2.5 of 10 seconds the bar stands at 0.25. A total of zero or less shows a full bar at
    // once instead of dividing by it.
    if (pauseGlovesSlider)
      pauseGlovesSlider->setValue(
          static_cast<float>(std::clamp(totalTime > 0 ? elapsed / totalTime : 1.0, 0.0, 1.0)),
          false);
    if (elapsed > totalTime) break;
    co_await engine::NextFrame{};
    // Checked right after resuming, before the slider is touched again, because by then it belongs
    // to the newer message.
    if (shown != shown_) co_return;
  }
  if (pauseGlovesSlider) pauseGlovesSlider->setValue(1, false);
  gloves_ = 0;
  HidePanel();
}

// The icon and the message sit centred together; a message too long for one line wraps in the
// card's width instead of running out of it.
void MessagePanelController::fitMessage() {
  auto* canvas = messageText->canvas();
  const auto* measurer = canvas ? canvas->textMeasurer() : nullptr;
  if (!measurer || !canvasGroupGloves) return;
  // A group 400 wide leaves 294 for the text, while one 200 wide would leave 94 and gets the
  // minimum of 120.
  const float room = std::max(120.0f, canvasGroupGloves->rect().w - 48 - 36 - 14 - 8);
  const auto textLayout = messageText->layoutRequest(canvas->textScale, 0, 0);
  const float natural = measurer->measure(textLayout).x;
  // With 294 of room, text measuring 250 asks for 252, and text measuring 500 is held to 294 and
  // has to wrap.
  messageText->layout.preferredWidth = std::min(natural + 2, room);
}

void MessagePanelController::ShowMessage() {
  showMessage_ = 0;
  if (messageText) messageText->setActive(true);
  if (glovesBar) glovesBar->setActive(true);
  fade(1);
}

void MessagePanelController::HideMessage() {
  hideMessage_ = 0;
  fade(0);
}

void MessagePanelController::HidePanel() {
  hidePanel_ = 0;
  if (textSM) {
    textSM->items.at(0).clear();
    textSM->text.clear();
  }
  if (canvasGroupGloves) canvasGroupGloves->alpha = 0;
  fadeFrom_ = fadeTo_ = 0;
  if (messageText) messageText->setActive(false);
  if (glovesBar) glovesBar->setActive(false);
}

void MessagePanelController::fade(float to) {
  // Starting from the present opacity avoids a jump when a fade interrupts another one.
  fadeFrom_ = canvasGroupGloves ? canvasGroupGloves->alpha : 0.0f;
  fadeTo_ = to;
  fadeElapsed_ = 0;
  if (fadeTime <= 0 && canvasGroupGloves) canvasGroupGloves->alpha = to;
}

void MessagePanelController::update() {
  const float dt = static_cast<float>(engine::Runtime::the().time().unscaledDeltaTime());
  const float veil = shown() ? 1.0f : 0.0f;
  // A frame of 0.03 s moves the veil by 0.1. The min and max stop it exactly on the target, which
  // ends the calls to onVeil.
  if (veil_ != veil) {
    const float step = static_cast<float>(dt / kVeilSeconds);
    veil_ = veil > veil_ ? std::min(veil, veil_ + step) : std::max(veil, veil_ - step);
    if (onVeil) onVeil(veil_);
  }
  if (!canvasGroupGloves || canvasGroupGloves->alpha == fadeTo_) return;
  fadeElapsed_ += engine::Runtime::the().time().unscaledDeltaTime();
  // Halfway through a 0.3 s fade from 0 to 1, at 0.15 s, the opacity is 0.5. The cap keeps a long
  // frame from overshooting.
  const float t = fadeTime > 0 ? std::min(1.0f, static_cast<float>(fadeElapsed_ / fadeTime)) : 1;
  canvasGroupGloves->alpha = fadeFrom_ + (fadeTo_ - fadeFrom_) * t;
}

}  // namespace kavro
