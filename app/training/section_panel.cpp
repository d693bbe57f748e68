// The section panel and its items.
#include "app/training/section_panel.h"

#include <string_view>

#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/shell/services/crash_manager.h"
#include "app/training/anim_icon_item.h"
#include "app/training/terms.h"
#include "app/training/training_ui.h"
#include "engine/ui/canvas.h"
#include "engine/ui/widgets.h"

namespace kavro {

namespace {

using engine::ui::Button;
using engine::ui::Image;
using engine::ui::Text;
using engine::ui::Widget;

constexpr std::string_view kWarmUp = "WARM UP";
constexpr std::string_view kCooldown = "COOLDOWN";
// The warm-up and cool-down items' picture tint.
constexpr engine::ui::Color kBlockTint{0.42f, 0.42f, 0.94f, 1};

// "COMBO 1+2" for the combo ids "0-1".
std::string comboLabel(const std::string& combos) {
  // Ids count from 0 and labels from 1, so each id is raised by one: "0-1" splits into "0" and "1"
  // and gives "1+2". Empty input leaves just the translated word and a space.
  std::string label = upperTerm("Combo") + " ";
  std::string_view ids = combos;
  bool first = true;
  while (!ids.empty()) {
    const auto dash = ids.find('-');
    // With no dash left, find gives npos and substr takes the whole remainder, so a single id
    // needs no case of its own.
    const std::string id(ids.substr(0, dash));
    int n = 0;
    try {
      // stoi throws on text that doesn't start with a number and on a value out of range. n then
      // stays 0, and the id is shown unchanged instead of the whole label being lost.
      n = std::stoi(id) + 1;
    } catch (...) {
      n = 0;
    }
    label += (first ? "" : "+") + (n > 0 ? std::to_string(n) : id);
    first = false;
    if (dash == std::string_view::npos) break;
    ids.remove_prefix(dash + 1);
  }
  return label;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void WorkoutSection_ItemViewPresenter::awake() {
  // A lookup may find nothing, so every later use of these pointers tests for null and a layout
  // can leave parts out.
  Widget& w = widget();
  workoutSectionNameText = w.findAs<Text>("workoutSectionNameText");
  workoutImage = w.findAs<Image>("workoutImage");
  selectedWorkout = w.find("selectedWorkout");
  timeText = w.findAs<Text>("timeText");
  // The item's own widget may itself be the button; only otherwise is a child button looked for by
  // name.
  selectWorkoutSectionButton = dynamic_cast<Button*>(&w);
  if (!selectWorkoutSectionButton)
    selectWorkoutSectionButton = w.findAs<Button>("selectWorkoutSectionButton");
  if (selectWorkoutSectionButton) {
    selectWorkoutSectionButton->onClick.connect([this] { select(); });
    // The item's texts keep their own colours (a rest is in the information colour).
    selectWorkoutSectionButton->normal.content =
        engine::ui::ColorValue(engine::ui::Color{0, 0, 0, 0});
  }
}

void WorkoutSection_ItemViewPresenter::Setup(const std::string& workoutName,
                                             int workoutLinePositionInRound,
                                             ISectionPanel::GoToWorkoutLineFn onGoToWorkoutLine,
                                             bool isSelected, const WorkoutLine& workoutLine,
                                             std::function<void()> onCloseButton) {
  // The line is copied because the item outlives the list it was built from: the panel's expanded
  // workout is gone once filling ends, while select() still has to pass the line on.
  workoutLine_ = workoutLine;
  position_ = workoutLinePositionInRound;
  isSelected_ = isSelected;
  onGoToWorkoutLine_ = std::move(onGoToWorkoutLine);
  onCloseButton_ = std::move(onCloseButton);

  std::string label;
  bool block = false;
  bool rest = false;
  // The two block names are tested before the line's type, since a block is handed the first line
  // of its section and that line's type must not decide the label.
  if (workoutName == kWarmUp) {
    label = term("WARM UP");
    block = true;
  } else if (workoutName == kCooldown) {
    label = term("COOL DOWN");
    block = true;
  } else if (workoutLine.type != MyConstants::LINE_COMBO) {
    rest = workoutName == MyConstants::RECOVERY;
    // A movement without a translation shows its own name, as the caption does.
    label = rest ? upperTerm("RECOVERY") : MovementCaption(workoutName);
  } else {
    label = comboLabel(workoutName);
  }
  if (workoutSectionNameText) {
    workoutSectionNameText->text = label;
    // Rests are information: the cool colour, as the rest of the training shows them.
    if (rest)
      workoutSectionNameText->color =
          engine::ui::ColorValue::themed("tide", {0.247f, 0.78f, 0.894f, 1});
  }
  if (workoutImage && block) workoutImage->color = kBlockTint;
  if (selectedWorkout) selectedWorkout->setActive(isSelected);
  // This is the single line's time. For a warm-up or cool-down block the panel calls setTime again
  // afterwards with the time of the whole section.
  setTime(workoutLine.time);
}

void WorkoutSection_ItemViewPresenter::setTime(double seconds) {
  if (timeText) timeText->text = minutesSeconds(seconds);
}

void WorkoutSection_ItemViewPresenter::select() {
  // The jump is reported first and the panel closed second, so the close callback runs when the
  // new position has already been passed on. Either callback may be unset.
  if (onGoToWorkoutLine_) onGoToWorkoutLine_(workoutLine_, position_);
  if (onCloseButton_) onCloseButton_();
}

// ---------------------------------------------------------------------------------------------

void RoundSection_ItemViewPresenter::awake() {
  Widget& w = widget();
  roundSectionNameText = w.findAs<Text>("roundSectionNameText");
  selectRoundSectionButton = w.findAs<Button>("selectRoundSectionButton");
  workoutSectionContent = w.find("workoutSectionContent");
  roundSelected = w.find("roundSelected");
  if (selectRoundSectionButton) selectRoundSectionButton->onClick.connect([this] { select(); });
}

void RoundSection_ItemViewPresenter::Setup(const std::string& roundSectionName,
                                           const std::vector<WorkoutLine>& workoutsInRound,
                                           const WorkoutLine* currentWorkoutLine,
                                           ISectionPanel::GoToRoundFn onGoToRound,
                                           const std::string& round,
                                           ISectionPanel::GoToWorkoutLineFn onGoToWorkoutLine,
                                           std::function<void()> onCloseButton) {
  round_ = round;
  onGoToRound_ = std::move(onGoToRound);
  onCloseButton_ = onCloseButton;
  if (roundSectionNameText) roundSectionNameText->text = roundSectionName;
  // The item pointers are dropped before the widgets that carry them are cleared, so items()
  // doesn't keep pointers from an earlier filling.
  items_.clear();
  bool holdsCurrent = false;
  // Without a content widget no lines can be listed, and the round marker is left as the layout
  // set it. The header still works, because its callbacks are already stored.
  if (!workoutSectionContent) return;
  workoutSectionContent->clearChildren();
  for (std::size_t i = 0; i < workoutsInRound.size(); ++i) {
    const WorkoutLine& line = workoutsInRound[i];
    // The prefab function must be assigned before Setup is called; without it every line is
    // skipped.
    Widget* itemWidget =
        workoutSectionPrefab ? workoutSectionPrefab(*workoutSectionContent) : nullptr;
    if (!itemWidget) continue;
    auto* item = itemWidget->get<WorkoutSection_ItemViewPresenter>();
    if (!item) item = &itemWidget->attach<WorkoutSection_ItemViewPresenter>();
    // The same line, not the same object: the panel expands the workout afresh.
    const bool selected = currentWorkoutLine && *currentWorkoutLine == line;
    holdsCurrent = holdsCurrent || selected;
    // The index i is the line's place in the round, and it still counts lines whose widget could
    // not be made, so the position passed to the jump stays right.
    item->Setup(line.combos, static_cast<int>(i), onGoToWorkoutLine, selected, line, onCloseButton);
    items_.push_back(item);
  }
  if (roundSelected) roundSelected->setActive(holdsCurrent);
}

void RoundSection_ItemViewPresenter::select() {
  // Picking the header starts the round from position 0, its first line.
  if (onGoToRound_) onGoToRound_(round_, 0);
  if (onCloseButton_) onCloseButton_();
}

// ---------------------------------------------------------------------------------------------

ChangeWorkoutSection_PanelViewPresenter::ChangeWorkoutSection_PanelViewPresenter(Widget* layer) {
  auto loaded = loadTrainingPanel("section_panel");
  if (!loaded) {
    // After a failed load, panel and layout_ stay null. The other methods test for that, so the
    // object can still be called but shows nothing.
    CrashManager::LogException("ChangeWorkoutSection_PanelViewPresenter", loaded.message());
    return;
  }
  layout_ = std::move(loaded).value();
  Widget& root = layout_->root();
  panel = &root;
  closeButton = root.findAs<Button>("closeButton");
  workoutNameText = root.findAs<Text>("workoutNameText");
  sectionContent = root.find("sectionContent");
  sectionScroll = root.findAs<engine::ui::ScrollView>("sectionScroll");
  if (closeButton) closeButton->onClick.connect([this] { OnCloseButton(); });
  // Hidden until Setup turns it on; update() also does nothing while it is hidden.
  panel->setActive(false);
  // The widget tree goes to the layer, or to ownRoot_ when there is none, so it has an owner
  // either way. layout_ is kept because fill() goes on making rows, cards and lines from its
  // templates.
  if (layer)
    layer->adopt(layout_->takeRoot());
  else
    ownRoot_ = layout_->takeRoot();
}

// Defined here because the header only forward-declares engine::ui::Panel, and destroying the
// unique_ptr to it needs the complete type.
ChangeWorkoutSection_PanelViewPresenter::~ChangeWorkoutSection_PanelViewPresenter() = default;

bool ChangeWorkoutSection_PanelViewPresenter::shown() const {
  return panel && panel->activeSelf();
}

void ChangeWorkoutSection_PanelViewPresenter::Setup(const WorkoutLine* currentWorkoutLine,
                                                    GoToWorkoutLineFn onGoToWorkoutLine,
                                                    GoToRoundFn onGoToRound,
                                                    std::function<void()> onCloseButton) {
  onGoToWorkoutLine_ = std::move(onGoToWorkoutLine);
  onGoToRound_ = std::move(onGoToRound);
  onCloseButton_ = std::move(onCloseButton);
  // The current line is copied, not pointed to, because update() may rebuild the list long after
  // the caller's object has changed or gone. Null means that no line is marked.
  current_.reset();
  if (currentWorkoutLine) current_ = *currentWorkoutLine;
  if (workoutNameText) workoutNameText->text = term(GameData::workoutInfo.workoutName);
  if (panel) panel->setActive(true);
  // The callbacks and current_ must be in place by now, since fill() copies them into the items it
  // makes.
  fill();
  if (sectionScroll) sectionScroll->setNormalizedPosition({0, 1});
  if (closeButton && panel && panel->canvas()) panel->canvas()->input().setFocus(nullptr);
}

Widget* ChangeWorkoutSection_PanelViewPresenter::rowFor(int index) {
  // With three columns, indexes 0, 3 and 6 start a new row and the others reuse the last one; with
  // one column each card gets its own row. fill() sets columns_ before any call, so the divisor
  // isn't zero. Null is returned when the row could not be made.
  if (index % columns_ == 0) {
    auto row = layout_->instantiate("roundRow", *sectionContent);
    lastRow_ = row ? *row : nullptr;
  }
  return lastRow_;
}

void ChangeWorkoutSection_PanelViewPresenter::fill() {
  // The lists and lastRow_ point into the widgets about to be cleared, so they are emptied first.
  blocks_.clear();
  rounds_.clear();
  lastRow_ = nullptr;
  if (!sectionContent || !layout_) return;
  sectionContent->clearChildren();
  const Widget* c = panel->canvas() ? &panel->canvas()->root() : nullptr;
  // Only a canvas narrower than it is high gets one column; a square one, or no canvas yet, gets
  // three. update() must apply the same rule, or it would rebuild the list on every call.
  columns_ = c && c->rect().w < c->rect().h ? 1 : 3;

  auto loaded = WorkoutBase::LoadWorkout(GameData::workoutInfo, true);
  // The old items are already gone here, so a failed expansion leaves the list empty.
  if (!loaded) {
    CrashManager::LogException("ChangeWorkoutSection_PanelViewPresenter.Setup", loaded.message());
    return;
  }
  const Workout& workout = loaded.value();
  // Items and cards all close through OnCloseButton, so picking one hides the panel just as the
  // close button does.
  const auto onClose = [this] { OnCloseButton(); };
  const std::string currentRound = current_ ? current_->round : std::string();

  // One item stands for a whole section. It jumps to the section's first line at position 0, and
  // is marked when the current line lies anywhere in that section.
  auto addBlock = [&](std::string_view name, const WorkoutLine& line, std::string_view round) {
    auto w = layout_->instantiate("workoutSectionPrefab", *sectionContent);
    if (!w) return;
    // Named for scripts and tests: "warmupSection", "cooldownSection".
    (*w)->setName(round == MyConstants::WARMUP ? "warmupSection" : "cooldownSection");
    auto* item = (*w)->get<WorkoutSection_ItemViewPresenter>();
    if (!item) item = &(*w)->attach<WorkoutSection_ItemViewPresenter>();
    item->Setup(std::string(name), 0, onGoToWorkoutLine_, currentRound == round, line, onClose);
    // Must follow Setup, which writes the time of the first line alone.
    item->setTime(workout.GetRoundTime(round));
    if (auto* icon = (*w)->findAs<engine::ui::Icon>("blockIcon"))
      icon->icon = round == MyConstants::WARMUP ? "directions_run" : "self_improvement";
    blocks_.push_back(item);
  };

  // Rounds are found by watching line.round change. For lines in rounds "1", "1", "2", the third
  // differs from tracked, so the two collected lines become round 1, the counter goes to 2 and
  // collecting starts again.
  int roundNumber = 1;
  std::string tracked = "1";
  std::vector<WorkoutLine> collected;
  auto addRound = [&] {
    // The index is the number of cards made so far, not the round number, so a card that could not
    // be made leaves no gap in the row.
    Widget* row = rowFor(static_cast<int>(rounds_.size()));
    if (!row) return;
    auto w = layout_->instantiate("roundSectionPrefab", *row);
    if (!w) return;
    (*w)->setName("roundSection" + std::to_string(roundNumber));
    auto* item = (*w)->get<RoundSection_ItemViewPresenter>();
    if (!item) item = &(*w)->attach<RoundSection_ItemViewPresenter>();
    // Set before Setup, which calls it once for each line of the round.
    item->workoutSectionPrefab = [this](Widget& parent) -> Widget* {
      auto line = layout_->instantiate("lineItem", parent);
      return line ? *line : nullptr;
    };
    item->Setup(upperTerm("Round") + " " + std::to_string(roundNumber), collected,
                current_ ? &*current_ : nullptr, onGoToRound_, std::to_string(roundNumber),
                onGoToWorkoutLine_, onClose);
    rounds_.push_back(item);
  };
  // A last row that is not full gets room beside its cards, so they stay as wide as the others.
  auto closeRow = [&] {
    // Four cards in three columns leave a remainder of 1, so places 1 and 2 get spacers. A
    // remainder of 0 means that the row is full, or that there are no rounds, and nothing is
    // added.
    const int rest = static_cast<int>(rounds_.size()) % columns_;
    for (int i = rest; rest != 0 && lastRow_ && i < columns_; ++i)
      (void)layout_->instantiate("roundSpacer", *lastRow_);
  };

  bool warmupListed = false;
  bool cooldownListed = false;
  for (const WorkoutLine& line : workout.workoutLineList) {
    if (line.round == MyConstants::WARMUP) {
      // Only the first warm-up line makes an item; the rest are skipped, and none of them affects
      // the round tracking.
      if (!warmupListed) addBlock(kWarmUp, line, MyConstants::WARMUP);
      warmupListed = true;
      continue;
    }
    if (line.round == MyConstants::COOLDOWN) {
      if (!cooldownListed) {
        // The last round is still being collected when the cool-down begins. It has to be added
        // and its row filled up first, so that the block comes below it.
        if (!collected.empty()) addRound();
        collected.clear();
        closeRow();
        addBlock(kCooldown, line, MyConstants::COOLDOWN);
      }
      cooldownListed = true;
      continue;
    }
    if (line.round != tracked) {
      // Nothing is collected yet if the very first round isn't "1"; the test keeps an empty card
      // out of the list.
      if (!collected.empty()) addRound();
      collected.clear();
      tracked = line.round;
      ++roundNumber;
    }
    collected.push_back(line);
  }
  // Without a cool-down nothing in the loop closes the last round, so it is added here.
  if (!cooldownListed && !collected.empty()) addRound();
  if (!cooldownListed) closeRow();
}

void ChangeWorkoutSection_PanelViewPresenter::OnCloseButton() {
  // The panel is hidden before the callback runs, so shown() is already false for whoever is told.
  if (panel) panel->setActive(false);
  if (onCloseButton_) onCloseButton_();
}

RoundSection_ItemViewPresenter* ChangeWorkoutSection_PanelViewPresenter::roundItem(
    const std::string& round) const {
  // Matches the counter text given to the card in fill(), such as "2"; null when no card has it.
  for (auto* r : rounds_)
    if (r->round() == round) return r;
  return nullptr;
}

void ChangeWorkoutSection_PanelViewPresenter::update() {
  // The cards sit three to a row in landscape and one in portrait: a turn rebuilds the list.
  if (!shown() || !panel->canvas()) return;
  const auto& r = panel->canvas()->root().rect();
  const int columns = r.w < r.h ? 1 : 3;
  // A width of 0 is ignored, so a canvas without a size yet doesn't cause a rebuild. fill() makes
  // new items from the stored callbacks and current_, so pointers taken from the item lists
  // earlier must not be kept.
  if (columns != columns_ && r.w > 0) fill();
}

}  // namespace kavro
