// The demonstration player over the workout detail: the user's coach shows one movement in a
// loop, or performs the combos of a combo line beat by beat at one beat a second with the eight
// combo icons lighting up, page dots for several combos and a tick on every beat. The coach comes
// from a preview (a camera rendering into a picture); where there is none — a run without a
// screen — the beat's movement icon and name stand in for it, so the panel still demonstrates.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/panel_view_presenter.h"
#include "app/training/anim_icon_item.h"
#include "engine/coro/scheduler.h"
#include "engine/coro/task.h"

namespace engine::ui {
class Image;
class Text;
}  // namespace engine::ui

namespace kavro {

class ScrollDotsController;
struct User;

/// The coach of the preview, as the player drives it.
class IDemoAvatar {
 public:
  virtual ~IDemoAvatar() = default;
  /// Dresses the coach as `user` (the woman or the man figure, gloves, glasses, beard).
  virtual void Setup(const User& user, int gloves) = 0;
  /// Loops one movement; an empty name is the guard.
  virtual void LoopAnimation(const std::string& name, const std::string& type) = 0;
  /// Starts one beat's movement.
  virtual void PlayAnimation(const std::string& name, const std::string& previous) = 0;
  /// The render texture the preview draws into (0: none yet).
  virtual unsigned renderTexture() const = 0;
};

class DemoWorkout_PanelViewPresenter : public PanelViewPresenter {
 public:
  using PanelViewPresenter::PanelViewPresenter;

  static constexpr int kBeats = 8;

  engine::ui::Button* closeBackgroundButton = nullptr;
  engine::ui::Text* animName = nullptr;
  engine::ui::Image* avatarImage = nullptr;
  engine::ui::Widget* avatarPanel = nullptr;
  /// The beat's movement in place of the coach when there is no preview.
  engine::ui::Image* fallbackIcon = nullptr;
  engine::ui::Text* fallbackName = nullptr;
  engine::ui::Widget* comboPanelVertical = nullptr;
  engine::ui::Widget* comboPanelHorizontal = nullptr;
  ScrollDotsController* scrollDotsControllerV = nullptr;
  ScrollDotsController* scrollDotsControllerH = nullptr;

  /// The coach's preview; null: the stand-in icon.
  IDemoAvatar* avatar = nullptr;
  /// Schedules a tick `delay` seconds from now (guard or punch sound); null: silent.
  std::function<void(bool guard, double delay)> tick;

  bool startDone = false;
  bool isPanelOpen = false;
  bool isAnim = false;
  std::vector<std::array<std::string, kBeats>> allCombos;
  int currentCombo = 0;
  int currentAnimation = 0;
  double beatLength = 1.0;
  std::string prevComboName;
  float lastWidth = 0;

  /// One movement (exercise rows, demo icons).
  void Setup(const std::string& syncAnim, const std::string& type, bool isRecovery);
  /// The combos of a combo line, eight names a combo.
  void SetupCombos(const std::string& comboName, const std::vector<std::string>& combos, int bpm);
  void OnCloseBackgroundButtonButton();

  void SaveAllCombos(const std::vector<std::string>& combos);
  void UpdateComboIcons();
  void LoadNextCombo();
  void UpdateDemoPanel();

  /// The beat being shown (a movement name; "" before the first).
  const std::string& currentName() const { return shownName_; }
  /// Which icon of the row is lit now (-1: none).
  int litIcon() const { return lit_; }

  bool onEscape() override;

 protected:
  void Bind() override;
  /// A screen that turns re-lays the panel while it is shown.
  void update() override;

 private:
  engine::Task ShowCombos();
  engine::Task PlayAnimation(std::string comboName);
  void showAvatar(const std::string& movement, int gloves, bool loop, const std::string& type);
  void showBeat(const std::string& name);
  void lightIcon(int index);

  std::vector<AnimIcon_ItemViewPresenter> iconsV_, iconsH_;
  engine::RoutineId combos_ = 0;
  std::string shownName_;
  int lit_ = -1;
};

}  // namespace kavro
