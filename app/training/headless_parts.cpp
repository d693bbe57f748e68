// The training's parts until the overlays and reminders exist.
#include "app/training/headless_parts.h"

#include "app/shell/services/instance_locator.h"
#include "engine/core/log.h"
#include "engine/scene/runtime.h"

namespace kavro {

void TracedMessagePanel::awake() {
  (void)InstanceLocator::Bind<IMessagePanelController>(this, true);
}
void TracedMessagePanel::onDestroy() {
  InstanceLocator::Forget(this);
}

void TracedMessagePanel::ShowPanel(const std::string& titleText, const std::string& messageText,
                                   float totalTime) {
  if (auto* sound = InstanceLocator::Get<ISoundController>()) sound->PlaySound(SOUNDS::BELL2);
  if (trace_)
    trace_->emit(
        {"message", {{"title", titleText}, {"text", messageText}, {"seconds", double{totalTime}}}});
}

// ---------------------------------------------------------------------------------------------

void DirectLevelManager::awake() {
  (void)InstanceLocator::Bind<ILevelManager>(this, true);
}
void DirectLevelManager::onDestroy() {
  InstanceLocator::Forget(this);
}

void DirectLevelManager::LoadLevel(const std::string& levelName) {
  if (trace_) trace_->emit({"level", {{"name", levelName}}});
  runtime().time().setTimeScale(1);
  (void)runtime().scenes().loadSceneAsync(levelName);
}

void DirectLevelManager::RestartLevel() {
  if (trace_) trace_->emit({"level", {{"name", runtime().scenes().activeSceneName()}}});
  runtime().time().setTimeScale(1);
  (void)runtime().scenes().reloadActiveScene();
}

// ---------------------------------------------------------------------------------------------

void NotedReminders::ScheduleAllNotifications(int days) {
  engine::log::info("reminders: a goal of {} days a week (not scheduled on this platform)", days);
  if (trace_) trace_->emit({"reminders", {{"days", std::int64_t{days}}}});
}

// ---------------------------------------------------------------------------------------------

void ScriptedSectionPanel::Setup(const WorkoutLine*, GoToWorkoutLineFn onGoToWorkoutLine,
                                 GoToRoundFn onGoToRound, std::function<void()> onCloseButton) {
  onGoToWorkoutLine_ = std::move(onGoToWorkoutLine);
  onGoToRound_ = std::move(onGoToRound);
  onCloseButton_ = std::move(onCloseButton);
  open_ = true;
}

void ScriptedSectionPanel::PickRound(const std::string& round, int positionInRound) {
  if (!open_) return;
  onGoToRound_(round, positionInRound);
  Close();
}

void ScriptedSectionPanel::PickLine(const WorkoutLine& line, int positionInRound) {
  if (!open_) return;
  onGoToWorkoutLine_(line, positionInRound);
  Close();
}

void ScriptedSectionPanel::Close() {
  if (!open_) return;
  open_ = false;
  if (onCloseButton_) onCloseButton_();
}

// ---------------------------------------------------------------------------------------------

void HeadlessParts::awake() {
  (void)InstanceLocator::Bind<INotificationsController>(&reminders, true);
}

void HeadlessParts::onDestroy() {
  InstanceLocator::Forget(&reminders);
}

}  // namespace kavro
