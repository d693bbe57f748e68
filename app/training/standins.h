// Recording stand-ins for the training's collaborators that are not built yet: each does the
// observable part of its job in training time (messages, the combo cadence) and records every
// call, so a headless training shows what would happen.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/training/collaborators.h"
#include "app/training/trace.h"
#include "engine/scene/object.h"

namespace kavro {

struct RecordedCall {
  std::string name;
  std::string detail;
};

/// Calls in the order they came, shared by all stand-ins of one scene.
class CallLog {
 public:
  void add(std::string name, std::string detail = {}) {
    calls.push_back({std::move(name), std::move(detail)});
  }
  int count(const std::string& name) const;
  std::vector<RecordedCall> calls;
};

/// Gives the line to the coach at once and moves the icon rows on after each combo's eight
/// beats; counts the punches and kicks of every combo beat played.
class StandInSyncMusicAnim : public engine::Component, public ISyncMusicAnim {
 public:
  /// `movementType` gives the type of a movement name ("Punches", "Kicks", ...).
  StandInSyncMusicAnim(std::function<std::string(const std::string&)> movementType, CallLog* log)
      : movementType_(std::move(movementType)), log_(log) {}
  void InitMusic(std::function<void()> onChangeComboCompleted) override;
  void PlayMusic(int bpm) override;
  void StopAnimations() override;
  void ChangeCombo(const WorkoutLine& workoutLine, const Workout& workout) override;
  void InitSoundsSettings() override;
  int punchCounter() const override { return punches_; }
  int kickCounter() const override { return kicks_; }

 private:
  engine::Task PlayCombos(std::vector<std::string> beats, int bpm);
  std::function<std::string(const std::string&)> movementType_;
  CallLog* log_;
  std::function<void()> onChangeComboCompleted_;
  engine::RoutineId playing_ = 0;
  int punches_ = 0;
  int kicks_ = 0;
};

class StandInNotifications : public INotificationsController {
 public:
  explicit StandInNotifications(CallLog* log) : log_(log) {}
  void ScheduleAllNotifications(int days) override;

 private:
  CallLog* log_;
};

class StandInAvatar : public IAvatarController {
 public:
  StandInAvatar(std::string name, CallLog* log) : name_(std::move(name)), log_(log) {}
  void Setup(const User& user, int stance) override;
  void ChangeStance(int stance) override { stance_ = stance; }
  void SetGloves(bool on) override { gloves_ = on; }
  void SetVisible(bool visible) override { visible_ = visible; }
  int stance() const { return stance_; }
  bool gloves() const { return gloves_; }
  bool visible() const { return visible_; }

 private:
  std::string name_;
  CallLog* log_;
  int stance_ = 0;
  bool gloves_ = false;
  bool visible_ = false;
};

}  // namespace kavro
