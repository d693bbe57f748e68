// The training's panels.
#include "app/training/training_panels.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "app/content/my_constants.h"
#include "app/shell/services/crash_manager.h"
#include "app/shell/ui_panels.h"
#include "app/training/terms.h"
#include "app/training/training_ui.h"
#include "engine/ui/canvas.h"
#include "engine/ui/layout_file.h"

namespace kavro {

namespace {

using engine::ui::Button;
using engine::ui::Text;
using engine::ui::Widget;

// Builds the training's running display, pause panel and finish window, and keeps their content
// current. Construction loads the layouts and binds their widgets into refs_; if a layout or a
// needed widget is lacking, plain widgets take their place, so AdjustPanels, showClocks and
// showRest use refs_ without null checks. Optional widgets are looked up by name on each call and
// skipped when absent. Tweens arrive by id through forwardTween, which restarts the panels' own
// tweens and moves the lit tile along both icon rows.
std::string twoDigits(int v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// Minutes and seconds of a clock, seconds rounded half to even with 60 carried into the minutes.
std::pair<int, int> clockParts(double t) {
  // 125.4 gives 2 minutes here and 5 seconds from the remainder below. Minutes are not capped, so
  // an hour reads as 60 and 0.
  int minutes = static_cast<int>(std::floor(t / 60.0));
  int seconds = static_cast<int>(std::nearbyint(std::fmod(t, 60.0)));
  // A remainder of 59.5 or more rounds to 60: 119.7 starts as 1 and 60 and leaves as 2 and 0.
  // Without the carry a clock would show "01:60".
  if (seconds >= 60) {
    seconds = 0;
    ++minutes;
  }
  return {minutes, seconds};
}

// A tile's state as the rows show it.
enum TileState { kWaiting, kLive, kDone, kGuard };

// "{0} of {1}" texts with their numbers.
std::string fill2(std::string pattern, const std::string& a, const std::string& b) {
  for (auto [key, value] : {std::pair{std::string("{0}"), a}, std::pair{std::string("{1}"), b}})
    if (auto at = pattern.find(key); at != std::string::npos)
      pattern.replace(at, key.size(), value);
  return pattern;
}

// Looks up a widget by name and type. A failure only raises the flag, which is not lowered here,
// so bind can go through its whole list and decide once at the end.
template <class W>
W* require(Widget& root, std::string_view name, bool& missing) {
  auto* w = root.findAs<W>(name);
  if (!w) missing = true;
  return w;
}

}  // namespace

TrainingPanelsPresenter::TrainingPanelsPresenter(TrainingPanelRefs& refs,
                                                 const TrainingLayers& layers)
    : refs_(refs), root_(std::make_unique<Widget>("TrainingUI")) {
  root_->stretch();
  build(layers);
  // Connected after build, because forwardTween walks panels_ and the icon rows that build fills.
  refs_.tweens.onPlay.connect([this](std::string_view id) { forwardTween(id); });
}

TrainingPanelsPresenter::~TrainingPanelsPresenter() {
  // The canvas was given the tweens of these panels, which end with the presenter, so it has to
  // let go of them first.
  if (canvas_)
    for (auto& p : panels_) canvas_->removeTweens(p->tweens());
}

void TrainingPanelsPresenter::build(const TrainingLayers& given) {
  // Without a canvas the panels live in the presenter's own tree.
  TrainingLayers layers = given;
  // A missing hud layer stands for the whole set: all the layers are then made under root_,
  // whatever the caller gave for the others.
  if (!layers.hud) layers = makeTrainingLayers(*root_);
  struct File {
    const char* name;
    Widget* layer;
    Widget** root;
  };
  const File files[] = {{"training", layers.hud, &hud_},
                        {"pause_panel", layers.panels, &pause_},
                        {"finish_window", layers.top, &finish_}};
  for (const auto& f : files) {
    auto loaded = loadTrainingPanel(f.name);
    if (!loaded) {
      // The loop goes on after a failed load, so each layout that cannot be read gets its own log
      // entry. The check after the loop then turns to standIn.
      CrashManager::LogException("TrainingPanelsPresenter.Build", loaded.message());
      continue;
    }
    auto panel = std::move(loaded).value();
    *f.root = &panel->root();
    // The layer takes over the widgets, so their address is noted before takeRoot. The panel
    // object stays in panels_ because its tweens are still used by the canvas and by forwardTween.
    f.layer->adopt(panel->takeRoot());
    // The panel's tweens run with the canvas's frames.
    if (auto* canvas = f.layer->canvas()) {
      canvas->addTweens(panel->tweens());
      canvas_ = canvas;
    }
    panels_.push_back(std::move(panel));
  }
  // All or nothing: one lacking panel sends the whole set to standIn, so the training does not run
  // on a mix of loaded and plain panels.
  if (hud_ && pause_ && finish_) {
    bind();
  } else {
    standIn();
  }
  // These references are set on both paths above, since bind calls standIn itself when it fails.
  // The windows start hidden until the training shows them.
  refs_.finishWindow->setActive(false);
  refs_.confettiPanel->setActive(false);
  refs_.pausePanel->setActive(false);
}

// Searches the hud, the pause panel, the finish window and then the presenter's own tree. The
// first match wins, so a name used in two panels gives the hud's widget. A panel's root is
// compared before its descendants are searched. Returns null when the name is nowhere.
Widget* TrainingPanelsPresenter::find(std::string_view name) const {
  for (Widget* w : {hud_, pause_, finish_})
    if (w)
      if (Widget* found = w->name() == name ? w : w->find(name)) return found;
  return root_->find(name);
}

void TrainingPanelsPresenter::bind() {
  bool missing = false;
  Widget& hud = *hud_;
  refs_.topPanel = hud.find("topPanel");
  refs_.timerLeftText = require<Text>(hud, "timerLeftText", missing);
  refs_.clockFillImage = require<engine::ui::Image>(hud, "clockFillImage", missing);
  refs_.roundText = require<Text>(hud, "roundText", missing);
  refs_.comboSlider = require<engine::ui::Slider>(hud, "comboSlider", missing);
  refs_.sliderTimerText = require<Text>(hud, "sliderTimerText", missing);
  refs_.comboPanels = hud.find("comboPanels");
  refs_.comboPanelVertical = hud.find("comboPanelVertical");
  refs_.comboPanelHorizontal = hud.find("comboPanelHorizontal");
  for (auto [rowName, row] : {std::pair{"comboListTextsV", &refs_.comboListTextsV},
                              std::pair{"comboListTextsH", &refs_.comboListTextsH}}) {
    Widget* container = hud.find(rowName);
    // Without its container a row stays empty and is caught by the size check at the end of bind.
    // With one, tiles the layout lacks are added, so an index means the same place in both rows.
    for (int i = 0; container && i < TrainingPanelRefs::kIconsPerRow; ++i) {
      Widget* tile = container->find("animIcon" + std::to_string(i));
      if (!tile) tile = &container->add<Widget>("animIcon" + std::to_string(i));
      row->emplace_back(*tile);
    }
  }
  if (auto* dots = hud.find("scrollDotsV"))
    refs_.scrollDotsControllerV = dots->get<ScrollDotsController>();
  if (auto* dots = hud.find("scrollDotsH"))
    refs_.scrollDotsControllerH = dots->get<ScrollDotsController>();
  refs_.animTextSM = require<engine::ui::TextEffect>(hud, "animTextSM", missing);
  refs_.pauseButton = require<Button>(hud, "pauseButton", missing);
  refs_.pauseButtonMini = require<Button>(hud, "pauseButtonMini", missing);

  Widget& pause = *pause_;
  refs_.pausePanel = &pause;
  refs_.continueButton = require<Button>(pause, "continueButton", missing);
  refs_.restartButton = require<Button>(pause, "restartButton", missing);
  refs_.quitButton = require<Button>(pause, "quitButton", missing);
  refs_.skipComboButton = require<Button>(pause, "skipComboButton", missing);
  refs_.rewindComboButton = require<Button>(pause, "rewindComboButton", missing);
  refs_.changeWorkoutSectionButton = require<Button>(pause, "changeWorkoutSectionButton", missing);
  refs_.instructorVoiceToggle =
      require<engine::ui::Toggle>(pause, "instructorVoiceToggle", missing);
  refs_.soundToggle = require<engine::ui::Toggle>(pause, "soundToggle", missing);
  refs_.musicToggle = require<engine::ui::Toggle>(pause, "musicToggle", missing);
  refs_.optionsPanelGridLayout =
      require<engine::ui::GridLayout>(pause, "optionsPanelGridLayout", missing);

  Widget& finish = *finish_;
  refs_.finishWindow = &finish;
  refs_.finishTime = require<Text>(finish, "finishTime", missing);
  refs_.finishPunches = require<Text>(finish, "finishPunches", missing);
  refs_.finishKicks = require<Text>(finish, "finishKicks", missing);
  refs_.finishStatsButton = require<Button>(finish, "finishStatsButton", missing);
  refs_.finishAchievementsButton = require<Button>(finish, "finishAchievementsButton", missing);
  refs_.finishShareButton = require<Button>(finish, "finishShareButton", missing);
  refs_.finishExitButton = require<Button>(finish, "finishExitButton", missing);
  refs_.confettiPanel = finish.find("confettiPanel");
  if (!refs_.topPanel || !refs_.comboPanels || !refs_.comboPanelVertical ||
      !refs_.comboPanelHorizontal || !refs_.scrollDotsControllerV || !refs_.scrollDotsControllerH ||
      !refs_.confettiPanel || refs_.comboListTextsV.size() != TrainingPanelRefs::kIconsPerRow ||
      refs_.comboListTextsH.size() != TrainingPanelRefs::kIconsPerRow)
    missing = true;
  if (missing) {
    CrashManager::LogException("TrainingPanelsPresenter.Bind",
                               "a training panel lacks a widget the training needs");
    // standIn replaces every reference set above, so nothing half bound stays in use. A widget
    // newly bound here therefore needs its counterpart there.
    standIn();
  }
}

// Plain widgets of every name the training reaches, for a run whose layout files cannot be
// read: the training goes on and says so in the log.
void TrainingPanelsPresenter::standIn() {
  // bind may have filled the rows before it failed. Without clearing, the new tiles would follow
  // the rejected ones and the rows would exceed kIconsPerRow.
  refs_.comboListTextsV.clear();
  refs_.comboListTextsH.clear();
  // With panels_ empty, forwardTween has no panel tweens to restart but still lights the icons, so
  // the rows keep following the beat.
  panels_.clear();
  root_->clearChildren();
  hud_ = &root_->add<Widget>("hud");
  pause_ = &root_->add<Widget>("pausePanel");
  finish_ = &root_->add<Widget>("finishWindow");
  Widget& root = *hud_;
  refs_.topPanel = &root.add<Widget>("topPanel");
  refs_.timerLeftText = &refs_.topPanel->add<Text>("timerLeftText");
  refs_.clockFillImage = &refs_.topPanel->add<engine::ui::Image>("clockFillImage");
  refs_.clockFillImage->fillAmount = 0;
  refs_.roundText = &refs_.topPanel->add<Text>("roundText");
  refs_.comboSlider = &refs_.topPanel->add<engine::ui::Slider>("comboSlider");
  refs_.sliderTimerText = &refs_.topPanel->add<Text>("sliderTimerText");
  refs_.comboPanels = &root.add<Widget>("comboPanels");
  refs_.comboPanelVertical = &refs_.comboPanels->add<Widget>("comboPanelVertical");
  refs_.comboPanelHorizontal = &refs_.comboPanels->add<Widget>("comboPanelHorizontal");
  Widget& rowV = refs_.comboPanelVertical->add<Widget>("comboListTextsV");
  Widget& rowH = refs_.comboPanelHorizontal->add<Widget>("comboListTextsH");
  for (int i = 0; i < TrainingPanelRefs::kIconsPerRow; ++i) {
    refs_.comboListTextsV.emplace_back(rowV.add<Widget>("animIcon" + std::to_string(i)));
    refs_.comboListTextsH.emplace_back(rowH.add<Widget>("animIcon" + std::to_string(i)));
  }
  refs_.scrollDotsControllerV =
      &refs_.comboPanelVertical->add<Widget>("scrollDotsV").attach<ScrollDotsController>();
  refs_.scrollDotsControllerH =
      &refs_.comboPanelHorizontal->add<Widget>("scrollDotsH").attach<ScrollDotsController>();
  refs_.animTextSM = &root.add<engine::ui::TextEffect>("animTextSM");
  refs_.pauseButton = &root.add<Button>("pauseButton");
  refs_.pauseButtonMini = &root.add<Button>("pauseButtonMini");

  refs_.pausePanel = pause_;
  refs_.continueButton = &pause_->add<Button>("continueButton");
  refs_.optionsPanelGridLayout = &pause_->add<engine::ui::GridLayout>("optionsPanelGridLayout");
  refs_.skipComboButton = &refs_.optionsPanelGridLayout->add<Button>("skipComboButton");
  refs_.rewindComboButton = &refs_.optionsPanelGridLayout->add<Button>("rewindComboButton");
  refs_.changeWorkoutSectionButton =
      &refs_.optionsPanelGridLayout->add<Button>("changeWorkoutSectionButton");
  refs_.restartButton = &pause_->add<Button>("restartButton");
  refs_.quitButton = &pause_->add<Button>("quitButton");
  refs_.instructorVoiceToggle = &pause_->add<engine::ui::Toggle>("instructorVoiceToggle");
  refs_.soundToggle = &pause_->add<engine::ui::Toggle>("soundToggle");
  refs_.musicToggle = &pause_->add<engine::ui::Toggle>("musicToggle");

  refs_.finishWindow = finish_;
  refs_.finishTime = &finish_->add<Text>("finishTime");
  refs_.finishPunches = &finish_->add<Text>("finishPunches");
  refs_.finishKicks = &finish_->add<Text>("finishKicks");
  refs_.finishStatsButton = &finish_->add<Button>("finishStatsButton");
  refs_.finishAchievementsButton = &finish_->add<Button>("finishAchievementsButton");
  refs_.finishShareButton = &finish_->add<Button>("finishShareButton");
  refs_.finishExitButton = &finish_->add<Button>("finishExitButton");
  refs_.confettiPanel = &finish_->add<Widget>("confettiPanel");
}

void TrainingPanelsPresenter::forwardTween(std::string_view id) {
  for (auto& p : panels_) {
    if (!p->tweens().has(id)) continue;
    p->tweens().restart(id);
  }
  constexpr std::string_view kIconBeat = "AnimIconAnimation";
  // An icon beat carries the tile's zero-based index as a suffix: "AnimIconAnimation3" lights the
  // fourth tile. Any character other than a digit in the suffix ends the method without lighting,
  // and the bare prefix lights nothing.
  if (id.substr(0, kIconBeat.size()) == kIconBeat) {
    const std::string_view n = id.substr(kIconBeat.size());
    int icon = 0;
    for (char c : n) {
      if (c < '0' || c > '9') return;
      icon = icon * 10 + (c - '0');
    }
    if (!n.empty()) lightIcon(icon);
  }
}

// Both branches set the same properties, so a turn of the screen undoes what the other orientation
// left. In landscape, comboLine raises the right-hand inset of the top panel from 30 to 480.
void TrainingPanelsPresenter::AdjustPanels(bool portrait, bool comboLine) {
  if (portrait) {
    refs_.topPanel->offsetMin = {0, 0};
    refs_.topPanel->offsetMax = {0, 0};
    refs_.comboPanelVertical->setActive(true);
    refs_.comboPanelHorizontal->setActive(false);
    refs_.optionsPanelGridLayout->setColumns(1);
    return;
  }
  refs_.topPanel->offsetMin = {30, 0};
  refs_.topPanel->offsetMax = {comboLine ? -480.0f : -30.0f, 0};
  refs_.comboPanelHorizontal->setActive(true);
  refs_.comboPanelVertical->setActive(false);
  refs_.optionsPanelGridLayout->setColumns(3);
}

void TrainingPanelsPresenter::showClocks(double trainingLeft, double sectionLeft) {
  // Kept for showPauseInfo, which prefers this value to its own argument.
  shownTrainingLeft_ = trainingLeft;
  auto [wm, ws] = clockParts(trainingLeft);
  // 125.4 seconds left give 02 above 05 here; 59.6 seconds of a section round up to 01:00 in the
  // slider's clock below.
  refs_.timerLeftText->text = twoDigits(wm) + "\n" + twoDigits(ws);
  auto [rm, rs] = clockParts(sectionLeft);
  refs_.sliderTimerText->text = twoDigits(rm) + ":<size=40>" + twoDigits(rs) + "</size>";
}

void TrainingPanelsPresenter::lookOf(Widget& tile, AnimIcon_ItemViewPresenter& icon, int state) {
  auto* box = dynamic_cast<engine::ui::Image*>(&tile);
  const auto* theme = appTheme();
  const bool guard = icon.name().empty() || icon.name() == MyConstants::ANIM_GUARD;
  // Only a waiting tile turns into kGuard; a guard beat that is live or done looks like any other
  // in that state. An icon without a name counts as a guard beat too.
  const int shown = state == kWaiting && guard ? kGuard : state;
  // A tile that is not an Image, such as a plain one from standIn, skips the box styling but still
  // gets its alpha, scale and text colours.
  if (box && theme) {
    // The live tile's glow goes with it (a style without a shadow keeps the last one).
    box->shadows.clear();
    box->style = shown == kLive ? "tile.live" : "tile";
    box->applyStyle(*theme);
    box->applyTheme(*theme);
  }
  // Done beats fade back; a guard beat is quieter than a movement; the live one is larger too,
  // so colour is never its only sign.
  tile.alpha = shown == kDone ? 0.45f : shown == kGuard ? 0.75f : 1.0f;
  // Written for every state, so the tile that was live returns to its normal size when the beat
  // moves on.
  tile.scale = shown == kLive ? engine::ui::Vec2{1.07f, 1.07f} : engine::ui::Vec2{1, 1};
  const char* content = shown == kLive ? "ink" : shown == kGuard ? "ash" : "snow";
  const engine::ui::Color fallback = shown == kLive ? engine::ui::Color{0.086f, 0.067f, 0.047f, 1}
                                                    : engine::ui::Color{0.957f, 0.961f, 0.969f, 1};
  icon.animIcon().color =
      engine::ui::ColorValue::themed(content, theme ? theme->colorOr(content, fallback) : fallback);
  icon.animName().color = icon.animIcon().color;
  if (auto* number = tile.findAs<Text>("tileNumber"))
    number->color = engine::ui::ColorValue::themed(
        shown == kLive ? "ink" : "ash",
        theme ? theme->colorOr(shown == kLive ? "ink" : "ash", fallback) : fallback);
}

// Resets both rows, not just the visible one, so AdjustPanels can switch between them at any
// moment. Tile numbers count from one: index 0 shows "1".
void TrainingPanelsPresenter::resetIcons() {
  for (auto* row : {&refs_.comboListTextsV, &refs_.comboListTextsH})
    for (std::size_t i = 0; i < row->size(); ++i) {
      auto& icon = (*row)[i];
      if (auto* number = icon.container().findAs<Text>("tileNumber"))
        number->text = std::to_string(i + 1);
      lookOf(icon.container(), icon, kWaiting);
    }
}

// Derives every tile's state from the one index: with lit at 2, tiles 0 and 1 are done, 2 is live
// and the rest wait. No earlier state is needed, so a skipped or repeated beat still leaves the
// rows consistent. An index past the end of a row marks all its tiles done.
void TrainingPanelsPresenter::lightIcon(int lit) {
  for (auto* row : {&refs_.comboListTextsV, &refs_.comboListTextsH})
    for (std::size_t i = 0; i < row->size(); ++i) {
      auto& icon = (*row)[i];
      const int n = static_cast<int>(i);
      lookOf(icon.container(), icon, n == lit ? kLive : n < lit ? kDone : kWaiting);
    }
}

// current counts from zero: 0 with a count of 3 puts 1 and 3 into the pattern. For a single page
// the text is emptied, so the counter of an earlier combo does not linger.
void TrainingPanelsPresenter::showComboPage(int current, int count) {
  const std::string text = count > 1 ? fill2(term("TRAINING_COMBO_OF"), std::to_string(current + 1),
                                             std::to_string(count))
                                     : std::string();
  for (const char* name : {"comboCounterH", "comboCounterV"})
    if (auto* t = dynamic_cast<Text*>(find(name))) t->text = text;
}

// A mark's start and length are shares of the bar's width and serve directly as anchors, so the
// marks follow the bar when its width changes.
void TrainingPanelsPresenter::showSectionMarks(const std::vector<SectionMark>& marks) {
  auto* box = find("sectionMarks");
  if (!box) return;
  // Old marks go first; otherwise a second call would lay new names over the old ones.
  box->clearChildren();
  const auto* theme = appTheme();
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const auto& m = marks[i];
    // A notch in the bar where a part begins, and its name under the bar.
    if (i > 0) {
      auto& notch = box->add<engine::ui::Image>("notch" + std::to_string(i));
      notch.setAnchors({m.start, 1}, {m.start, 1});
      notch.pivot = {0.5f, 1};
      notch.setSizeDelta({3, 16});
      notch.setAnchoredPosition({0, 0});
      notch.color = engine::ui::ColorValue::themed(
          "night",
          theme ? theme->colorOr("night", {}) : engine::ui::Color{0.055f, 0.059f, 0.071f, 1});
      notch.raycastTarget = false;
    }
    // The name, over a dark copy of itself a little lower: the bar's names stay legible where
    // the scenery behind is bright (the gym's windows, the beach's sky).
    const engine::ui::Color night =
        theme ? theme->colorOr("night", {}) : engine::ui::Color{0.055f, 0.059f, 0.071f, 1};
    for (const bool shadow : {true, false}) {
      auto& label = box->add<Text>((shadow ? "markShadow" : "mark") + std::to_string(i));
      // A label spans its own part: start 0.25 and length 0.5 give anchors 0.25 and 0.75. The cap
      // at 1 keeps a sum slightly too large inside the bar.
      label.setAnchors({m.start, 0}, {std::min(1.0f, m.start + m.length), 0});
      label.pivot = {0, 0};
      const float x = i > 0 ? 2.0f : 0.0f, drop = shadow ? 1.5f : 0.0f;
      // After the first part, the name gets offsets (2, 0) and (0, 18) and its shadow (2.75, -1.5)
      // and (0.75, 16.5): the same size, moved right and down.
      label.setOffsets({x + drop * 0.5f, -drop}, {drop * 0.5f, 18 - drop});
      label.textStyle = "overline";
      if (theme)
        if (const auto* style = theme->text("overline")) label.font = *style;
      // Set after the theme's style is copied, which would otherwise replace this size.
      label.font.size = 13;
      label.wrap = false;
      label.ellipsis = true;
      label.raycastTarget = false;
      label.text = term(m.term);
      const char* colour = m.info ? "tide" : "textSecondary";
      if (shadow)
        label.color = engine::ui::Color{night.r, night.g, night.b, 0.85f};
      else
        label.color = engine::ui::ColorValue::themed(
            colour,
            theme ? theme->colorOr(colour, {}) : engine::ui::Color{0.718f, 0.741f, 0.784f, 1});
    }
  }
}

void TrainingPanelsPresenter::showHud(bool shown) {
  if (hud_) hud_->setActive(shown);
}

void TrainingPanelsPresenter::showVeil(float amount) {
  amount = std::clamp(amount, 0.0f, 1.0f);
  if (auto* veil = find("messageVeil")) veil->alpha = amount;
  // The tiles wait in the background while the title speaks.
  constexpr float kDimmedTiles = 0.32f;
  // At amount 0 the tiles are opaque, at 0.5 their alpha is 0.66 and at 1 it is 0.32, so they are
  // dimmed but stay visible.
  if (refs_.comboPanels) refs_.comboPanels->alpha = 1.0f - (1.0f - kDimmedTiles) * amount;
}

void TrainingPanelsPresenter::showRest(bool rest) {
  const auto* theme = appTheme();
  auto themed = [theme](const char* token, engine::ui::Color fallback) {
    return engine::ui::ColorValue::themed(token,
                                          theme ? theme->colorOr(token, fallback) : fallback);
  };
  // Both colours are set in either case, so the end of a rest brings the working look back without
  // any stored state.
  refs_.comboSlider->fillColor =
      rest ? themed("tide", {0.247f, 0.78f, 0.894f, 1}) : themed("ember", {1, 0.478f, 0.102f, 1});
  refs_.roundText->color = rest ? themed("tide", {0.247f, 0.78f, 0.894f, 1})
                                : themed("snow", {0.957f, 0.961f, 0.969f, 1});
}

// left counts only while shownTrainingLeft_ is negative; otherwise the time last given to
// showClocks is used, with the same rounding through clockParts.
void TrainingPanelsPresenter::showPauseInfo(const std::string& workoutName,
                                            const std::string& where, double left) {
  if (auto* t = dynamic_cast<Text*>(find("pauseWorkoutName"))) t->text = workoutName;
  if (auto* t = dynamic_cast<Text*>(find("pauseInfoText"))) {
    // The clock beside it and the panel never disagree by a second.
    const auto [m, sec] = clockParts(shownTrainingLeft_ >= 0 ? shownTrainingLeft_ : left);
    const std::string time = "<b>" + twoDigits(m) + ":" + twoDigits(sec) + "</b>";
    t->text = fill2(term("TRAINING_PAUSE_INFO"), where, time);
  }
}

void TrainingPanelsPresenter::showFinishDetails(const FinishDetails& d) {
  if (auto* t = dynamic_cast<Text*>(find("finishWorkoutName"))) t->text = d.workoutName;
  if (auto* t = dynamic_cast<Text*>(find("finishSubtitle"))) t->text = d.subtitle;
  // The card shows only with at least one achievement. The first gives the title and the others
  // are joined below: of A, B and C, the title is A and the pattern gets 2 and "B, C".
  if (auto* card = find("achievementCard")) {
    card->setActive(!d.achievements.empty());
    if (auto* t = dynamic_cast<Text*>(find("achievementTitle")); t && !d.achievements.empty())
      t->text = d.achievements.front();
    if (auto* t = dynamic_cast<Text*>(find("achievementMore"))) {
      std::string more;
      for (std::size_t i = 1; i < d.achievements.size(); ++i)
        more += (i > 1 ? ", " : "") + d.achievements[i];
      // The size test also guards the subtraction: size is unsigned, and 0 minus 1 would wrap to a
      // huge count.
      t->text = d.achievements.size() > 1 ? fill2(term("TRAINING_ACHIEVEMENTS_MORE"),
                                                  std::to_string(d.achievements.size() - 1), more)
                                          : std::string();
      t->setActive(d.achievements.size() > 1);
    }
  }
  if (auto* warning = find("saveWarning")) warning->setActive(!d.saved);
}

// Null when no panel has the name or the widget is not a Button, as with the panels from standIn,
// so callers have to check.
Button* TrainingPanelsPresenter::cameraButton() const {
  return dynamic_cast<Button*>(find("cameraButton"));
}
Widget* TrainingPanelsPresenter::cameraRandomIcon() const {
  return find("cameraRandomIcon");
}
Text* TrainingPanelsPresenter::cameraNumber() const {
  return dynamic_cast<Text*>(find("cameraNumber"));
}

}  // namespace kavro
