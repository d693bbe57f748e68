// MessagePanelController: the big titles of the training (a round, the warm-up, the cool-down,
// the functional exercises), each with an optional message under it and the gloves bar that
// fills while the user puts the gloves on or takes them off. The title pops in and stays for the
// panel's time; the message block fades in a second later and out a second before the end. Its
// delayed steps count training time (a pause holds them); the fades and the bar count real time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/training/collaborators.h"
#include "app/training/trace.h"
#include "engine/coro/task.h"
#include "engine/scene/object.h"

namespace engine::ui {
class Panel;
class Slider;
class Text;
class TextEffect;
class Widget;
}  // namespace engine::ui

namespace kavro {

class MessagePanelController : public engine::Component, public IMessagePanelController {
 public:
  /// Builds the panel from its layout file under `layer` (null: a tree of its own).
  explicit MessagePanelController(engine::ui::Widget* layer, const TrainingTrace* trace = nullptr);
  ~MessagePanelController() override;

  engine::ui::Widget* messagePanel = nullptr;
  engine::ui::TextEffect* textSM = nullptr;
  engine::ui::Text* messageText = nullptr;
  engine::ui::Widget* glovesBar = nullptr;
  engine::ui::Slider* pauseGlovesSlider = nullptr;
  engine::ui::Widget* canvasGroupGloves = nullptr;
  float fadeTime = 0.3f;

  void ShowPanel(const std::string& titleText, const std::string& messageText,
                 float totalTime) override;
  void HidePanel();
  void ShowMessage();
  void HideMessage();

  /// The message block's opacity now (0 … 1).
  float messageAlpha() const;
  bool shown() const;

  /// Told how much the scene behind should step back (0 … 1) while a title shows: it eases in
  /// and out with the title, in real time.
  std::function<void(float)> onVeil;
  static constexpr double kVeilSeconds = 0.3;

 protected:
  void awake() override;
  void update() override;
  void onDestroy() override;

 private:
  engine::Task fillGlovesBar(float totalTime, std::uint64_t shown);
  void fade(float to);
  void fitMessage();

  const TrainingTrace* trace_;
  std::unique_ptr<engine::ui::Panel> layout_;
  std::unique_ptr<engine::ui::Widget> ownRoot_;
  // Each ShowPanel supersedes what an earlier one still had pending.
  std::uint64_t shown_ = 0;
  engine::RoutineId gloves_ = 0;
  engine::RoutineId showMessage_ = 0;
  engine::RoutineId hideMessage_ = 0;
  engine::RoutineId hidePanel_ = 0;
  float fadeFrom_ = 0, fadeTo_ = 0;
  double fadeElapsed_ = 0;
  float veil_ = 0;
};

}  // namespace kavro
