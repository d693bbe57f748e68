// CaptionsController: what is said aloud during a training, written on the screen as it is heard.
// An instructor line shows in the caption bar while it plays; the movement names spoken on the
// beats of a combo show under the round's title, the last few joined by "+". Lines come with the
// audio time they start at and show when the sound card gets there. The setting turns them off.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/training/collaborators.h"
#include "engine/scene/object.h"

namespace engine::ui {
class Text;
class Widget;
}  // namespace engine::ui

namespace kavro {

class CaptionsController : public engine::Component, public ICaptions {
 public:
  /// `audioNow` reads the audio clock (null: lines show at once); `find` reaches the training's
  /// widgets by name ("voiceCaption", "voiceCaptionText", "spokenCaption", "animTextSM").
  CaptionsController(std::function<double()> audioNow,
                     std::function<engine::ui::Widget*(std::string_view)> find);

  void said(const std::string& clip, double audioTime) override;

  /// The instructor line shown now ("" when none) and the spoken names shown now.
  std::string voiceLine() const;
  std::string spokenLine() const;

 protected:
  void awake() override;
  void start() override;
  void update() override;
  void onDestroy() override;

 private:
  struct Pending {
    std::string text;
    bool spoken;
    double at;
  };
  void show(const Pending& p, double now);
  static bool enabled();

  std::function<double()> audioNow_;
  std::function<engine::ui::Widget*(std::string_view)> find_;
  engine::ui::Widget* voiceCaption_ = nullptr;
  engine::ui::Text* voiceText_ = nullptr;
  engine::ui::Text* spokenText_ = nullptr;
  engine::ui::Widget* exerciseCaption_ = nullptr;
  std::deque<Pending> pending_;
  std::vector<std::string> names_;
  double voiceUntil_ = 0;
  double spokenUntil_ = 0;
};

}  // namespace kavro
