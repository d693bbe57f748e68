// What a training has, until the platform's reminders exist, where they will be: reminders
// noted (traced and logged) but not scheduled.
#pragma once

#include "app/training/collaborators.h"
#include "app/training/trace.h"
#include "engine/scene/object.h"

namespace kavro {

/// Reminders asked for at the end of a training: traced ("reminders") and logged, not scheduled.
class NotedReminders : public INotificationsController {
 public:
  explicit NotedReminders(const TrainingTrace* trace) : trace_(trace) {}
  void ScheduleAllNotifications(int days) override;

 private:
  const TrainingTrace* trace_;
};

/// Holds the reminders (a plain object) and binds them.
class HeadlessParts : public engine::Component {
 public:
  explicit HeadlessParts(const TrainingTrace* trace) : reminders(trace) {}
  NotedReminders reminders;

 protected:
  void awake() override;
  void onDestroy() override;
};

}  // namespace kavro
