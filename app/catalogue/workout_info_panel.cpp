// The workout detail and its plan items.
#include "app/catalogue/workout_info_panel.h"

#include <algorithm>

#include "app/catalogue/catalogue_pictures.h"
#include "app/catalogue/configure_workout_panel.h"
#include "app/catalogue/demo_workout_panel.h"
#include "app/catalogue/home_panel.h"
#include "app/content/enums.h"
#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/shell/menu_panel.h"
#include "app/shell/services/crash_manager.h"
#include "app/shell/services/instance_locator.h"
#include "app/shell/ui_terms.h"
#include "app/training/anim_icon_item.h"
#include "app/training/collaborators.h"
#include "app/ui/layout_helpers.h"
#include "app/users/user_manager.h"
#include "engine/core/log.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/layout_file.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/text.h"
#include "engine/ui/theme.h"

namespace kavro {

namespace {

using engine::ui::Button;
using engine::ui::Image;
using engine::ui::Text;

// A rest is recognised by its combos marker, not by its line type. FillWorkoutPanel uses this to
// keep rests out of the exercise count and to stop them from opening a round heading.
bool isRest(const WorkoutLine& line) {
  return line.combos == MyConstants::RECOVERY;
}

// The lengths of the warm-up and cool-down blocks for each round count the user may choose.
void blockLengths(const WorkoutInfo& info, int minRounds, WorkoutConfigurationSetupData& data) {
  // Both ends are included: a plan of 6 rounds with a minimum of 3 gets entries for 3, 4, 5 and 6.
  // OnPlayButton later overwrites the last one with the times of the loaded plan.
  for (int n = minRounds; n <= info.rounds; ++n) {
    auto sum = [](const engine::Result<std::vector<WorkoutLine>>& lines) {
      int total = 0;
      // A block that cannot be built counts as 0 seconds instead of stopping the configuration.
      if (lines)
        for (const auto& l : *lines) total += l.time;
      return total;
    };
    data.warmupByRounds[n] = sum(WorkoutBase::NewWarmup(0, n));
    data.cooldownByRounds[n] = sum(WorkoutBase::NewCooldown(0, n));
  }
}

}  // namespace

// Turns zero-based ids joined by dashes into a one-based title. "0-4" is cut into "0" and "4",
// shown as 1 and 5, and gives the translated word followed by "1+5". An empty string still makes
// one pass and leaves just the word and a space.
std::string comboTitle(const std::string& comboIds) {
  std::string title = trUpper("Combo") + " ";
  std::string_view ids = comboIds;
  bool first = true;
  for (;;) {
    const auto dash = ids.find('-');
    // On the last id `dash` is npos, and substr then takes everything that is left. That same
    // value ends the loop below.
    const std::string id(ids.substr(0, dash));
    std::string shown = id;
    try {
      std::size_t used = 0;
      const int n = std::stoi(id, &used);
      // stoi accepts a number followed by other characters, so the whole id must have been
      // consumed. "4a" parses as 4 with one character used out of two, and is therefore shown
      // unchanged. Ids that make stoi throw, being empty, not numeric or out of range, also keep
      // their own text.
      if (used == id.size()) shown = std::to_string(n + 1);
    } catch (...) {
    }
    title += (first ? "" : "+") + shown;
    first = false;
    if (dash == std::string_view::npos) break;
    ids.remove_prefix(dash + 1);
  }
  return title;
}

// ---------------------------------------------------------------------------------------------

void warmUpCooldown_ItemViewPresenter::awake() {
  comboName = widget().findAs<Text>("comboName");
  comboTime = widget().findAs<Text>("comboTime");
  comboInfo = widget().findAs<Text>("comboInfo");
}

void warmUpCooldown_ItemViewPresenter::Setup(const std::string& name, int time, int exercises) {
  // Only "W" means warm-up; any other name produces the cool-down item.
  const bool warmup = name == "W";
  widget().setName(warmup ? "warmUpItem" : "coolDownItem");
  if (comboName) comboName->text = tr(warmup ? "WARM UP" : "COOL DOWN");
  if (comboTime) comboTime->text = minutesSecondsText(time);
  if (comboInfo) {
    std::string info = tr("DETAIL_EXERCISES");
    // Replaces the first placeholder, three characters long. A translation without it is shown as
    // it stands, with no count.
    if (auto at = info.find("{0}"); at != std::string::npos)
      info.replace(at, 3, std::to_string(exercises));
    if (warmup) info += " \u00b7 " + tr("DETAIL_GLOVES_OFF");
    comboInfo->text = info;
  }
  if (auto* icon = widget().findAs<engine::ui::Icon>("lineIcon"))
    icon->icon = warmup ? "directions_run" : "spa";
}

void RoundText_ItemViewPresenter::awake() {
  roundText = widget().findAs<Text>("roundText");
  roundTime = widget().findAs<Text>("roundTime");
  roundContent = widget().find("roundContent");
}

void ComboInfo_ItemViewPresenter::awake() {
  comboName = widget().findAs<Text>("comboName");
  comboTime = widget().findAs<Text>("comboTime");
  demoButton = widget().findAs<Button>("demoButton");
  // When the layout has no separate button, the item itself serves as one if it is a Button, so a
  // tap anywhere on it opens the demo.
  if (!demoButton) demoButton = dynamic_cast<Button*>(&widget());
  if (demoButton) demoButton->onClick.connect([this] { OnDemoButton(); });
}

void ComboInfo_ItemViewPresenter::Setup(const std::string& name, const std::string& time,
                                        DemoWorkout_PanelViewPresenter* demo, bool recovery) {
  // Kept for OnDemoButton, which runs long after this call. The name is also the key of the
  // displayed text, under the prefix "ANIM_", except for a rest, which has its own label.
  animDemoName = name;
  demoWorkout_PanelViewPresenter = demo;
  isRecovery = recovery;
  if (comboName) comboName->text = recovery ? tr("RECOVERY") : trUpper("ANIM_" + name);
  if (comboTime) comboTime->text = time;
  if (recovery && comboName) {
    // A rest reads in the information colour, as everywhere.
    const auto* theme = canvas() ? canvas()->theme() : nullptr;
    // The colour is tied to the theme's "tide" entry, and the fixed value stands in when there is
    // no canvas, no theme or no such entry.
    const auto tide = theme ? theme->color("tide") : std::nullopt;
    comboName->color = engine::ui::ColorValue::themed(
        "tide", tide.value_or(engine::ui::Color{0.25f, 0.78f, 0.89f, 1}));
  }
  if (auto* icon = widget().findAs<engine::ui::Icon>("lineIcon"))
    icon->icon = recovery ? "self_improvement" : "fitness_center";
  if (demoButton) demoButton->interactable = demo != nullptr;
}

void ComboInfo_ItemViewPresenter::OnDemoButton() {
  CrashManager::RecordKey(MyConstants::CRASHMANAGER_PREVIOUS_PANEL_KEY, widget().name());
  auto* demo = demoWorkout_PanelViewPresenter;
  if (!demo) return;
  // The panel is shown first and filled afterwards. A rest has no animation of its own to show, so
  // the walking one is requested in place of the stored name.
  demo->Show();
  demo->Setup(isRecovery ? "BOXING_WALK" : animDemoName, std::string(MyConstants::LINE_ANIM),
              isRecovery);
}

void ComboInfoGrid_ItemViewPresenter::awake() {
  baseTransform = &widget();
  comboName = widget().findAs<Text>("comboName");
  comboTime = widget().findAs<Text>("comboTime");
  comboButton = widget().findAs<Button>("comboButton");
  // Both names refer to the same widget: `container` is where the icons are added and hidden,
  // `grid` is where the cell size is applied.
  container = widget().find("container");
  grid = container;
  if (comboButton) comboButton->onClick.connect([this] { OnComboButton(); });
}

void ComboInfoGrid_ItemViewPresenter::Setup(const std::string& time, const std::string& comboIds,
                                            std::vector<std::string> names,
                                            DemoWorkout_PanelViewPresenter* demo, int tempo) {
  if (comboTime) comboTime->text = time;
  if (comboName) comboName->text = comboTitle(comboIds);
  // The names and the tempo are stored because the demo needs them only when the item is pressed.
  combos = std::move(names);
  demoWorkout = demo;
  bpm = tempo;
  if (comboButton) comboButton->interactable = demo != nullptr;
  // The spacing fields must already have their final values here, which is why FillComboItemGrid
  // sets them before calling Setup.
  UpdateCellSize();
}

// Cells depend on the width only, so a change of height is ignored. Setting the cell size can
// itself change the item's height, and reacting to that would compute the same sizes again.
void ComboInfoGrid_ItemViewPresenter::onRectSizeChanged() {
  if (baseTransform && baseTransform->rect().w != lastWidth) UpdateCellSize();
}

void ComboInfoGrid_ItemViewPresenter::UpdateCellSize() {
  if (!grid || !baseTransform) return;
  auto* g = dynamic_cast<engine::ui::GridLayoutGroup*>(grid->layoutGroup());
  if (!g) return;
  const auto screen = canvas() ? canvas()->size() : engine::ui::Vec2{1, 0};
  const int columns = screen.x > screen.y ? 8 : 4;
  // The icons fill the grid's own width (the item's, less the grid's margins).
  const float w = grid->rect().w > 0 ? grid->rect().w : baseTransform->rect().w;
  // Records the item's width, not the grid's, because onRectSizeChanged compares against the item.
  lastWidth = baseTransform->rect().w;
  // The gap is chosen from the cell width before gaps are taken off: 400 units over 4 columns is
  // 100, and this is what is compared with wideCellWidth.
  const float h = w / columns < wideCellWidth ? narrowSpacing : wideSpacing;
  // Four columns have three gaps between them. With a width of 400 and a gap of 8, each side is
  // (400 - 24) / 4 = 94. Before the first layout the width may be 0, which would give a negative
  // side, so the result stops at 0.
  const float side = std::max(0.0f, (w - static_cast<float>(columns - 1) * h) / columns);
  g->constraint = engine::ui::GridLayoutGroup::Constraint::FixedColumnCount;
  g->constraintCount = columns;
  g->spacing = {h, verticalSpacing};
  g->cellSize = {side, side};
}

void ComboInfoGrid_ItemViewPresenter::OnComboButton() {
  CrashManager::RecordKey(MyConstants::CRASHMANAGER_PREVIOUS_PANEL_KEY, widget().name());
  if (!demoWorkout) return;
  demoWorkout->Show();
  // Passes on the title exactly as displayed, so the demo panel and the item show the same combo
  // numbers.
  demoWorkout->SetupCombos(comboName ? comboName->text : std::string(), combos, bpm);
}

// ---------------------------------------------------------------------------------------------

void WorkoutInfo_PanelViewPresenter::Bind() {
  backButton = Find<Button>("backButton");
  playButton = Find<Button>("playButton");
  demoButton = dynamic_cast<Button*>(findWidget("demoButton"));
  workoutInfoImage = Find<Image>("workoutInfoImage");
  workoutNameText = Find<Text>("workoutNameText");
  roundInfoText = Find<Text>("roundInfoText");
  timeInfoText = Find<Text>("timeInfoText");
  levelInfoText = Find<Text>("levelInfoText");
  musicInfoText = dynamic_cast<Text*>(findWidget("musicInfoText"));
  collectionText = dynamic_cast<Text*>(findWidget("collectionText"));
  planSummaryText = dynamic_cast<Text*>(findWidget("planSummaryText"));
  if (auto* header = findWidget("adjustHeaderPanel"))
    adjustHeaderPanel = header->get<AdjustHeaderPanel>();
  workoutContainer = Find<engine::ui::Widget>("workoutContainer");
  scroll = Find<engine::ui::ScrollView>("scroll");
  if (backButton) backButton->onClick.connect([this] { OnBackButton(); });
  if (playButton) playButton->onClick.connect([this] { OnPlayButton(); });
  if (demoButton) demoButton->onClick.connect([this] { OnDemoButton(); });
}

// Can be called again for another workout, so it first drops all that belongs to the previous one.
// The new info is stored before FillWorkoutPanel runs, since that method reads the member, and the
// Play and Demo buttons are set after it, since they depend on what it found.
void WorkoutInfo_PanelViewPresenter::Setup(const WorkoutInfo& info, std::function<void()> onBack) {
  recordCurrentPanel();
  warmupTime = cooldownTime = 0;
  // items_, headerRound and firstCombo_ point to components attached to the widgets destroyed
  // below, so they are cleared first and cannot be used after those are gone.
  items_.clear();
  headerRound = nullptr;
  firstCombo_ = nullptr;
  if (workoutContainer) {
    // The children to remove are collected first, because destroying one while walking children()
    // would change the list under the loop. The description is part of the layout itself and
    // stays.
    std::vector<engine::ui::Widget*> doomed;
    for (const auto& c : workoutContainer->children())
      if (c->name() != "WorkoutDescription") doomed.push_back(c.get());
    for (auto* c : doomed) workoutContainer->destroyChild(*c);
  }
  if (menu_PanelViewPresenter) menu_PanelViewPresenter->Hide();
  workoutInfo = info;
  onBackButton = std::move(onBack);
  if (workoutNameText) workoutNameText->text = info.workoutName;
  if (roundInfoText) roundInfoText->text = tr("Rounds") + " " + std::to_string(info.rounds);
  if (timeInfoText)
    timeInfoText->text = std::to_string(MyConstants::GetWorkoutTime(info.rounds)) + " " + tr("min");
  if (levelInfoText)
    levelInfoText->text = tr(info.level == 2 ? "Medium" : info.level == 1 ? "Easy" : "Hard");
  if (musicInfoText)
    musicInfoText->text =
        std::string(MusicTypeName(static_cast<MusicType>(MyConstants::GetMusic(info.music))));
  if (collectionText)
    collectionText->text =
        tr(info.type == static_cast<int>(SportType::Kickboxing) ? "KICKBOXING" : "BOXING") +
        " \u00b7 " + tr("COLLECTION_" + info.collectionID);
  if (auto* t = dynamic_cast<Text*>(findWidget("descriptionText")))
    t->text = tr("COLLECTION_" + info.collectionID + "_DESC");
  if (auto* t = dynamic_cast<Text*>(findWidget("backLabel")))
    t->text = tr("COLLECTION_" + info.collectionID);
  // This is global state that outlives the panel, so a stance switched for an earlier workout must
  // not carry over to this one.
  GameData::switchStance = false;
  showBundlePicture(workoutInfoImage, kWorkoutsBundle, WorkoutBase::ResourceName(info));
  if (scroll) scroll->setNormalizedPosition({0, 1});
  if (adjustHeaderPanel) adjustHeaderPanel->AdjustHeader();
  FillWorkoutPanel();
  // `workout` is null when the plan could not be loaded, and then there is nothing to play.
  if (playButton) playButton->interactable = workout != nullptr;
  // firstCombo_ is set only by combo lines, so a plan made of single animations leaves this button
  // disabled.
  if (demoButton) demoButton->interactable = firstCombo_ && demoWorkout_PanelViewPresenter;
  visitPanel();
}

engine::ui::Widget* WorkoutInfo_PanelViewPresenter::instantiate(const char* name,
                                                                engine::ui::Widget& parent) {
  // A template that cannot be made is logged and answered with null. Callers skip that item and
  // carry on with the plan.
  auto made = layout().instantiate(name, parent);
  if (!made) {
    engine::log::error("[Detail] {}", made.message());
    return nullptr;
  }
  return *made;
}

// Lines go under the current round heading, or straight into the container when there is no
// heading or it has no content widget. The container must exist, which FillWorkoutPanel checks
// before any line is added.
engine::ui::Widget& WorkoutInfo_PanelViewPresenter::lineParent() {
  if (headerRound && headerRound->roundContent) return *headerRound->roundContent;
  return *workoutContainer;
}

// Builds the list in one pass. `time` sums the current block and is written out when the block
// changes. Take two W lines of 60, round 1 with 180 and a rest of 60, round 2 with 180, then a C
// line of 90: the warm-up shows 120 seconds, round 1 shows 240, round 2 shows 180 and the
// cool-down 90.
void WorkoutInfo_PanelViewPresenter::FillWorkoutPanel() {
  // Reset before anything can fail, so that after an early return the null pointer keeps Play
  // disabled and no earlier plan remains.
  workout.reset();
  if (!workoutContainer) return;
  auto loaded = WorkoutBase::LoadWorkout(workoutInfo, false);
  if (!loaded) {
    CrashManager::LogException("WorkoutInfo_PanelViewPresenter.FillWorkoutPanel", loaded.message());
    if (planSummaryText) planSummaryText->text.clear();
    return;
  }
  workout = std::make_unique<Workout>(std::move(loaded).value());
  int time = 0;
  std::string prevRound;
  int warmupLines = 0, cooldownLines = 0, exercises = 0;
  auto newHeading = [&] {
    // Cleared before the attempt. If the heading cannot be made, the following lines fall back to
    // the container instead of landing under the previous round.
    headerRound = nullptr;
    if (auto* w = instantiate("roundTextItem", *workoutContainer)) {
      headerRound = &w->attach<RoundText_ItemViewPresenter>();
      items_.push_back(headerRound);
    }
  };
  for (const auto& line : workout->workoutLineList) {
    if (line.round == "W") {
      warmupTime += line.time;
      time += line.time;
      ++warmupLines;
    } else if (line.round == "C") {
      // Only the first cool-down line closes the last round. Further ones just add to the sums, as
      // prevRound is "C" by then.
      if (prevRound != "C") {
        UpdateLastHeaderRound(time, prevRound);
        headerRound = nullptr;
        time = 0;
      }
      cooldownTime += line.time;
      time += line.time;
      ++cooldownLines;
    } else {
      // The warm-up item is added only now, when the first line after the block arrives, because
      // its total time and line count were not known earlier. The heading of the first round
      // follows it.
      if (prevRound == "W") {
        if (auto* w = instantiate("warmUpCooldownItem", *workoutContainer)) {
          auto& item = w->attach<warmUpCooldown_ItemViewPresenter>();
          item.Setup("W", time, warmupLines);
          items_.push_back(&item);
        }
        newHeading();
        time = 0;
      } else if (line.round != prevRound && !isRest(line)) {
        // The first round line also opens a heading when there was no warm-up.
        if (!prevRound.empty()) UpdateLastHeaderRound(time, prevRound);
        newHeading();
        time = 0;
      }
      // An animation line becomes a single row, and every other type a combo item with a grid of
      // icons.
      if (line.type == MyConstants::LINE_ANIM) {
        if (auto* w = instantiate("comboInfoItem", lineParent())) FillComboItem(*w, line);
      } else if (auto* w = instantiate("comboInfoItemGrid", lineParent())) {
        FillComboItemGrid(*w, line);
      }
      time += line.time;
      // A rest adds to the length of its round but is not counted as an exercise.
      if (!isRest(line)) ++exercises;
    }
    prevRound = line.round;
  }
  // Added after the loop, since no later line exists that could close the cool-down block.
  if (auto* w = instantiate("warmUpCooldownItem", *workoutContainer)) {
    auto& item = w->attach<warmUpCooldown_ItemViewPresenter>();
    item.Setup("C", time, cooldownLines);
    items_.push_back(&item);
  }
  if (planSummaryText) {
    std::string t = tr("DETAIL_PLAN_SUMMARY");
    // Each key is three characters long, matching the length replaced. A key that the translation
    // leaves out is skipped.
    auto put = [&t](const char* key, int n) {
      if (auto at = t.find(key); at != std::string::npos) t.replace(at, 3, std::to_string(n));
    };
    put("{0}", workoutInfo.rounds);
    // Rests are left out of the total: 4 warm-up lines, 12 exercises and 3 cool-down lines give
    // 19.
    put("{1}", warmupLines + exercises + cooldownLines);
    planSummaryText->text = t;
  }
}

// Completes the heading of the round that has just ended, so callers pass prevRound and not the
// round of the line being read. For round "2" of 6 the text ends in "2/6" and the widget is named
// "roundItem2".
void WorkoutInfo_PanelViewPresenter::UpdateLastHeaderRound(int time, const std::string& round) {
  if (!headerRound) return;
  if (headerRound->roundTime) headerRound->roundTime->text = minutesSecondsText(time);
  if (headerRound->roundText)
    headerRound->roundText->text =
        tr("Round") + " " + round + "/" + std::to_string(workoutInfo.rounds);
  headerRound->widget().setName("roundItem" + round);
}

void WorkoutInfo_PanelViewPresenter::FillComboItem(engine::ui::Widget& w, const WorkoutLine& line) {
  auto& item = w.attach<ComboInfo_ItemViewPresenter>();
  items_.push_back(&item);
  std::string name;
  // If no names come back, the row is still added, with an empty name.
  if (auto names = workout->GetAnimListText2Display(line, false); names && !names->empty())
    name = names->front();
  const bool rest = isRest(line);
  item.Setup(name, minutesSecondsText(line.time), demoWorkout_PanelViewPresenter, rest);
  w.setName("lineItem" + line.round + "_" + (rest ? std::string("REST") : name));
}

void WorkoutInfo_PanelViewPresenter::FillComboItemGrid(engine::ui::Widget& w,
                                                       const WorkoutLine& line) {
  auto& item = w.attach<ComboInfoGrid_ItemViewPresenter>();
  items_.push_back(&item);
  // These come from the panel's own settings and have to be in place before item.Setup, which
  // computes the cell size from them.
  item.wideCellWidth = iconWideCellWidth;
  item.wideSpacing = iconWideSpacing;
  item.narrowSpacing = iconNarrowSpacing;
  item.verticalSpacing = iconVerticalSpacing;
  auto names = workout->GetAnimListText2Display(line, true);
  std::vector<std::string> list = names ? *names : std::vector<std::string>{};
  if (line.combos.size() > 1) {
    // Several combos: no icons, and no room kept for them.
    if (item.container) item.container->setActive(false);
    if (auto* group = dynamic_cast<engine::ui::LinearLayoutGroup*>(w.layoutGroup()))
      group->padding.bottom = 0;
  } else if (item.container) {
    for (const auto& name : list) {
      auto* icon = instantiate("comboIcon", *item.container);
      // All icons use the same template, so after one failure the rest are not tried.
      if (!icon) break;
      // The presenter is a temporary that ends with this statement. What lasts is what Setup puts
      // into the icon widget.
      AnimIcon_ItemViewPresenter(*icon).Setup(name, true);
      // A beat in guard is a quieter tile.
      if (name == MyConstants::ANIM_GUARD) icon->alpha = 0.55f;
    }
  }
  // `list` is moved away here, so the icons above have to be built from it first.
  item.Setup(minutesSecondsText(line.time), line.combos, std::move(list),
             demoWorkout_PanelViewPresenter, line.bpm);
  w.setName("comboItem" + line.round);
  // The first combo item answers the panel's own demo button, through OnDemoButton.
  if (!firstCombo_) firstCombo_ = &item;
}

void WorkoutInfo_PanelViewPresenter::OnBackButton() {
  recordPreviousPanel();
  // The callback is copied before the call. It may lead to another Setup, which replaces
  // onBackButton, and a function object must not be replaced while it is running.
  if (auto back = onBackButton) back();
  Hide();
}

void WorkoutInfo_PanelViewPresenter::OnDemoButton() {
  if (firstCombo_) firstCombo_->OnComboButton();
}

void WorkoutInfo_PanelViewPresenter::OnPlayButton() {
  // Both the configuration panel and a loaded plan are required; otherwise the press has no
  // effect.
  if (!configureWorkoutPanel || !workout) return;
  WorkoutConfigurationSetupData data;
  data.roundCount = workoutInfo.rounds;
  data.originalRoundTimeSeconds = MyConstants::TIME_BOXING;
  data.originalRestTimeSeconds = MyConstants::TIME_RECOVERY;
  data.warmupDurationSeconds = warmupTime;
  // Counts two functional parts per round, so 6 rounds give 12 times TIME_FUNCTIONAL.
  data.totalFunctionalDurationSeconds = 2 * MyConstants::TIME_FUNCTIONAL * workoutInfo.rounds;
  data.cooldownDurationSeconds = cooldownTime;
  // Fewer rounds play the definition's first ones; three is the shortest plan there is.
  data.minRoundCount = std::min(3, workoutInfo.rounds);
  blockLengths(workoutInfo, data.minRoundCount, data);
  // For the full round count, the sums gathered from the loaded plan replace the computed ones, so
  // the configuration agrees with the times listed on this panel.
  data.warmupByRounds[workoutInfo.rounds] = warmupTime;
  data.cooldownByRounds[workoutInfo.rounds] = cooldownTime;
  data.musicType = MyConstants::GetMusic(workoutInfo.music);
  if (auto* users = InstanceLocator::Get<UserManager>())
    data.userSouthpaw = users->GetCurrentUser().stance == MyConstants::STANCE_SOUTHPAW;
  data.summary = workoutInfo.workoutName + " \u00b7 " + std::to_string(workoutInfo.rounds) + " " +
                 tr("DETAIL_ROUNDS_LOWER") + " \u00b7 " +
                 tr(workoutInfo.level == 2   ? "Medium"
                    : workoutInfo.level == 1 ? "Easy"
                                             : "Hard");
  // `data` is a local variable, so the pointer is valid only during this call. The callback
  // captures this panel, which must still exist when the user confirms.
  configureWorkoutPanel->Setup(
      &data, [this](WorkoutConfigurationResult r) { OnWorkoutConfigurationCompleted(r); });
}

void WorkoutInfo_PanelViewPresenter::OnWorkoutConfigurationCompleted(
    const WorkoutConfigurationResult& result) {
  recordPreviousPanel();
  // GameData carries the choices over to the training, so all of it is written before LoadLevel is
  // called at the end.
  GameData::includeWarmup = result.includeWarmup;
  GameData::includeFunctional = result.includeFunctional;
  GameData::includeCooldown = result.includeCooldown;
  GameData::roundTimeSeconds = result.roundTimeSeconds;
  GameData::restTimeSeconds = result.restTimeSeconds;
  GameData::workout_id = workoutInfo.id;
  GameData::workoutInfo = workoutInfo;
  // A shorter training plays the definition's first rounds.
  if (result.roundCount > 0 && result.roundCount <= workoutInfo.rounds) {
    // Only the copy in GameData is shortened. With a plan of 6 rounds and a choice of 4, the
    // training gets 4 while this panel's workoutInfo keeps 6, so the next configuration again
    // offers the full range.
    GameData::rounds = result.roundCount;
    GameData::workoutInfo.rounds = result.roundCount;
  }
  // Zero or a negative value means no choice, and the music type set earlier stays.
  if (result.musicType > 0) GameData::musicType = result.musicType;
  // Keeps the index inside the scenery table: -1 becomes 0, and MAX_SCENERY becomes the last
  // entry.
  const int scene = std::clamp(result.selectedScene, 0, MyConstants::MAX_SCENERY - 1);
  GameData::mapName =
      std::string(MyConstants::SCENERIES_SCENES_IDS[static_cast<std::size_t>(scene)]);
  if (auto* levels = InstanceLocator::Get<ILevelManager>())
    levels->LoadLevel(GameData::mapName);
  else
    CrashManager::LogException("WorkoutInfo_PanelViewPresenter.OnWorkoutConfigurationCompleted",
                               "no level manager");
}

bool WorkoutInfo_PanelViewPresenter::onEscape() {
  // Escape takes the same route as a press on the back button. The result tells MenuPanels::Back
  // whether to try the next panel below.
  return pressIfUsable(backButton);
}

}  // namespace kavro
