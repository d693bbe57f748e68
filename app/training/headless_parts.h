// What a training has, until the overlays and the platform's reminders exist, where those will
// be: the big titles traced (with their bell), scenes loaded straight away without a loading
// screen, reminders noted but not scheduled, and the section list driven by the user actions of
// a headless run. Each does the observable part of its job in training time.
#pragma once

#include <functional>
#include <string>

#include "app/training/collaborators.h"
#include "app/training/trace.h"
#include "engine/scene/object.h"

namespace kavro {

/// The big titles: BELL2 rings and the title and message go to the trace.
class TracedMessagePanel : public engine::Component, public IMessagePanelController {
 public:
  explicit TracedMessagePanel(const TrainingTrace* trace) : trace_(trace) {}
  void ShowPanel(const std::string& titleText, const std::string& messageText,
                 float totalTime) override;

 protected:
  void awake() override;
  void onDestroy() override;

 private:
  const TrainingTrace* trace_;
};

/// Scene changes at once, without a loading screen (the bundles are waited for before).
class DirectLevelManager : public engine::Component, public ILevelManager {
 public:
  explicit DirectLevelManager(const TrainingTrace* trace) : trace_(trace) {}
  void LoadLevel(const std::string& levelName) override;
  void RestartLevel() override;

 protected:
  void awake() override;
  void onDestroy() override;

 private:
  const TrainingTrace* trace_;
};

/// Reminders asked for at the end of a training: traced ("reminders") and logged, not scheduled.
class NotedReminders : public INotificationsController {
 public:
  explicit NotedReminders(const TrainingTrace* trace) : trace_(trace) {}
  void ScheduleAllNotifications(int days) override;

 private:
  const TrainingTrace* trace_;
};

/// Keeps the callbacks the controller hands over, as the section list would, so that a user's
/// pick can be replayed through them.
class ScriptedSectionPanel : public ISectionPanel {
 public:
  void Setup(const WorkoutLine* currentWorkoutLine, GoToWorkoutLineFn onGoToWorkoutLine,
             GoToRoundFn onGoToRound, std::function<void()> onCloseButton) override;
  /// The user picks a round's line and the panel closes.
  void PickRound(const std::string& round, int positionInRound);
  /// The user picks a single line (the warm-up or cool-down item) and the panel closes.
  void PickLine(const WorkoutLine& line, int positionInRound);
  void Close();
  bool open() const { return open_; }

 private:
  GoToWorkoutLineFn onGoToWorkoutLine_;
  GoToRoundFn onGoToRound_;
  std::function<void()> onCloseButton_;
  bool open_ = false;
};

/// Holds the parts above that are plain objects rather than components; binds the reminders.
class HeadlessParts : public engine::Component {
 public:
  explicit HeadlessParts(const TrainingTrace* trace) : reminders(trace) {}
  NotedReminders reminders;
  ScriptedSectionPanel sectionPanel;

 protected:
  void awake() override;
  void onDestroy() override;
};

}  // namespace kavro
