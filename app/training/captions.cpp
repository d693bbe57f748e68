// CaptionsController.
#include "app/training/captions.h"

#include <algorithm>
#include <limits>

#include "app/content/my_constants.h"
#include "app/shell/services/instance_locator.h"
#include "app/training/anim_icon_item.h"
#include "engine/core/localization.h"
#include "engine/scene/runtime.h"
#include "engine/ui/text.h"

namespace kavro {

namespace {

// A spoken name stays up this long after the last one; names of one combo come a beat apart.
constexpr double kSpokenHold = 2.5;
// The names shown together.
constexpr std::size_t kSpokenShown = 3;
constexpr std::string_view kNamePrefix = "ANIM_";

// Seconds an instructor line stays up: long enough to read, as long as it is heard.
double HoldFor(const std::string& text) {
  const auto words = 1 + std::count(text.begin(), text.end(), ' ');
  return std::clamp(1.2 + 0.38 * static_cast<double>(words), 2.5, 8.0);
}

}  // namespace

CaptionsController::CaptionsController(std::function<double()> audioNow,
                                       std::function<engine::ui::Widget*(std::string_view)> find)
    : audioNow_(std::move(audioNow)), find_(std::move(find)) {}

bool CaptionsController::enabled() {
  return engine::Runtime::the().prefs().getInt(MyConstants::PP_CAPTIONS_ON, 1) == 1;
}

void CaptionsController::awake() {
  (void)InstanceLocator::Bind<ICaptions>(this, true);
}

void CaptionsController::start() {
  if (!find_) return;
  voiceCaption_ = find_("voiceCaption");
  voiceText_ = dynamic_cast<engine::ui::Text*>(find_("voiceCaptionText"));
  spokenText_ = dynamic_cast<engine::ui::Text*>(find_("spokenCaption"));
  exerciseCaption_ = find_("animTextSM");
  if (voiceCaption_) voiceCaption_->setActive(false);
  if (spokenText_) spokenText_->setActive(false);
}

void CaptionsController::onDestroy() {
  InstanceLocator::Forget(this);
}

void CaptionsController::said(const std::string& clip, double audioTime) {
  if (!enabled()) return;
  Pending p;
  p.at = audioTime;
  if (clip.rfind(kNamePrefix, 0) == 0) {
    p.spoken = true;
    p.text = MovementCaption(clip.substr(kNamePrefix.size()));
  } else {
    p.spoken = false;
    auto& loc = engine::Runtime::the().localization();
    auto line = loc.tryTranslate("VOICE_" + clip);
    if (!line) return;  // a line without its words has nothing to show
    p.text = *line;
  }
  pending_.push_back(std::move(p));
}

void CaptionsController::show(const Pending& p, double now) {
  if (p.spoken) {
    names_.push_back(p.text);
    if (names_.size() > kSpokenShown) names_.erase(names_.begin());
    spokenUntil_ = now + kSpokenHold;
    return;
  }
  if (voiceText_) voiceText_->text = p.text;
  voiceUntil_ = now + HoldFor(p.text);
}

void CaptionsController::update() {
  const double now = engine::Runtime::the().time().time();
  const double audio = audioNow_ ? audioNow_() : std::numeric_limits<double>::infinity();
  // Lines arrive in the order they are said; a later one never starts earlier.
  while (!pending_.empty() && pending_.front().at <= audio) {
    show(pending_.front(), now);
    pending_.pop_front();
  }
  if (!enabled()) {
    pending_.clear();
    voiceUntil_ = spokenUntil_ = 0;
  }
  if (now >= spokenUntil_) names_.clear();
  const bool voice = now < voiceUntil_;
  if (voiceCaption_ && voiceCaption_->activeSelf() != voice) voiceCaption_->setActive(voice);
  // The exercise caption has the place while it shows.
  const bool exercise = exerciseCaption_ && exerciseCaption_->activeSelf();
  const bool spoken = !names_.empty() && !exercise;
  if (spokenText_) {
    if (spoken) {
      std::string line;
      for (std::size_t i = 0; i < names_.size(); ++i)
        line += (i ? " <color=#FF7A1A>+</color> " : "") + names_[i];
      spokenText_->text = line;
    }
    if (spokenText_->activeSelf() != spoken) spokenText_->setActive(spoken);
  }
}

std::string CaptionsController::voiceLine() const {
  return voiceCaption_ && voiceCaption_->activeSelf() && voiceText_ ? voiceText_->text
                                                                    : std::string();
}

std::string CaptionsController::spokenLine() const {
  std::string line;
  for (std::size_t i = 0; i < names_.size(); ++i) line += (i ? " + " : "") + names_[i];
  return line;
}

}  // namespace kavro
