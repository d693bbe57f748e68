// The training's reminders until the platform's exist.
#include "app/training/headless_parts.h"

#include "app/shell/services/instance_locator.h"
#include "engine/core/log.h"
#include "engine/scene/runtime.h"

namespace kavro {

void NotedReminders::ScheduleAllNotifications(int days) {
  engine::log::info("reminders: a goal of {} days a week (not scheduled on this platform)", days);
  // The trace is optional: with a null trace_ the request is only logged.
  if (trace_) trace_->emit({"reminders", {{"days", std::int64_t{days}}}});
}

void HeadlessParts::awake() {
  (void)InstanceLocator::Bind<INotificationsController>(&reminders, true);
}

void HeadlessParts::onDestroy() {
  // The locator was given the address of a member, so it has to be forgotten before this component
  // is gone.
  InstanceLocator::Forget(&reminders);
}

}  // namespace kavro
