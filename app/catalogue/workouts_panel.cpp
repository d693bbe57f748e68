// The workouts panel, its filters, chips and rows.
#include "app/catalogue/workouts_panel.h"

#include <algorithm>

#include "app/catalogue/catalogue_pictures.h"
#include "app/catalogue/home_panel.h"
#include "app/catalogue/workout_info_panel.h"
#include "app/content/enums.h"
#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/delivery/assets_manager.h"
#include "app/shell/menu_panel.h"
#include "app/shell/services/crash_manager.h"
#include "app/shell/services/instance_locator.h"
#include "app/shell/ui_terms.h"
#include "app/ui/layout_helpers.h"
#include "app/users/user_manager.h"
#include "engine/core/log.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/layout_file.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/text.h"
#include "engine/ui/theme.h"
#include "engine/ui/tween.h"

namespace kavro {

namespace {

using engine::ui::Button;
using engine::ui::Color;
using engine::ui::ColorValue;
using engine::ui::Image;
using engine::ui::Text;

// Prefers the instance registered in the locator and falls back to the static one. Either may be
// null, so the caller checks the result.
AssetsManager* Assets() {
  if (auto* a = InstanceLocator::Get<AssetsManager>()) return a;
  return AssetsManager::Instance();
}

// A theme colour by token; the fallback is the look of a light sheet.
ColorValue themed(const engine::ui::Canvas* canvas, const char* token, Color fallback) {
  // A widget may have no canvas and a canvas no theme. Both cases, like a token the theme lacks,
  // end at the fallback, so callers get a usable colour.
  const auto* theme = canvas ? canvas->theme() : nullptr;
  if (theme)
    if (auto c = theme->color(token)) return ColorValue::themed(token, *c);
  return fallback;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void FilterButtonControler::awake() {
  auto& w = widget();
  image = dynamic_cast<Button*>(&w);
  levelIcon = w.find("levelIcon");
  infoText = w.findAs<Text>("infoText");
  if (image) image->onClick.connect([this] { OnPressedButton(); });
  // Every filter button starts unselected, with the unselected look.
  state = true;
  // The press flips the true set above to false and repaints, so the flag and the colours come
  // from the same path as a user's press.
  OnPressedButton();
}

// Only toggles the flag and repaints. The list is not touched: passes() reads the flag when the
// panel next fills, so code that presses a filter itself must call OnApplyFilterButton afterwards.
void FilterButtonControler::OnPressedButton() {
  state = !state;
  applyLook();
}

// Paints the button from the current state and must run after each change of it, or the colours
// and the flag disagree. The colours are looked up again at every call, through the canvas the
// widget is on at that moment.
void FilterButtonControler::applyLook() {
  if (!image) return;
  const auto* c = canvas();
  // Selected: the text colour as a fill, the page colour on it; unselected: a quiet chip.
  const ColorValue fill =
      state ? themed(c, "snow", {0, 0, 0, 1}) : themed(c, "iron", {0.9f, 0.9f, 0.9f, 1});
  const ColorValue hover = state ? themed(c, "mist", {0.15f, 0.15f, 0.15f, 1})
                                 : themed(c, "secondaryHover", {0.85f, 0.85f, 0.85f, 1});
  const ColorValue label =
      state ? themed(c, "night", {1, 1, 1, 1}) : themed(c, "mist", {0.56f, 0.56f, 0.56f, 1});
  image->color = fill;
  image->hover.fill = hover;
  image->hover.content = label;
  image->hover.set = true;
  // Copies the finished hover look, so this has to stay below the lines that fill it in.
  image->pressedLook = image->hover;
  image->normal.content = label;
  if (infoText) infoText->color = label;
  // The cast gives null both for a missing icon and for a widget of another kind, which makes the
  // icon optional.
  if (auto* icon = dynamic_cast<engine::ui::Icon*>(levelIcon))
    icon->color =
        state ? themed(c, "night", {1, 1, 1, 1}) : themed(c, "ash", {0.47f, 0.47f, 0.47f, 1});
}

// ---------------------------------------------------------------------------------------------

void CloseFilterButton::awake() {
  // The template's root may be the button itself; if it is not, a child named closeButton is used.
  closeButton = dynamic_cast<Button*>(&widget());
  if (!closeButton) closeButton = widget().findAs<Button>("closeButton");
  if (closeButton) closeButton->onClick.connect([this] { OnCloseButton(); });
}

void CloseFilterButton::Setup(Workouts_PanelViewPresenter* panel, FilterButtonControler* filter) {
  workouts_PanelViewPresenter = panel;
  filterButtonControler = filter;
}

// Leads from a chip back to its filter and then to the panel. The filter's state has to change
// before the panel applies, because OnApplyFilterButton makes both the chips and the rows from the
// current states.
void CloseFilterButton::OnCloseButton() {
  CrashManager::RecordKey(MyConstants::CRASHMANAGER_PREVIOUS_PANEL_KEY, widget().name());
  auto* panel = workouts_PanelViewPresenter;
  if (filterButtonControler) filterButtonControler->OnPressedButton();
  // Rebuilds every chip, this one included: nothing of this chip is used after it.
  if (panel) panel->OnApplyFilterButton();
}

// ---------------------------------------------------------------------------------------------

void Workout_ItemViewPresenter::awake() {
  // As with the chip, the button is either the root or a named child, and image is the same object
  // seen as an Image. Every part may be absent from the template, so Setup checks each one before
  // it writes.
  auto& w = widget();
  button = dynamic_cast<Button*>(&w);
  if (!button) button = w.findAs<Button>("button");
  image = button;
  workoutName = w.findAs<Text>("workoutName");
  workoutTime = w.findAs<Text>("workoutTime");
  workoutLevel = w.findAs<Text>("workoutLevel");
  workoutMusic = w.findAs<Text>("workoutMusic");
  workoutImage = w.findAs<Image>("workoutImage");
  completedIcon = w.find("completedIcon");
  completedText = w.findAs<Text>("completedText");
  if (button)
    button->onClick.connect([this] {
      // The action and the entry are read when the click comes, not when it is connected. That
      // lets awake connect the button before Setup has supplied either of them.
      if (onButton) onButton(workoutInfo);
    });
}

// Fills one row from a catalogue entry. The row keeps its own copy of the entry, so a later click
// does not depend on the list it was built from.
void Workout_ItemViewPresenter::Setup(const WorkoutInfo& info, int minutes, int timesCompleted,
                                      std::function<void(const WorkoutInfo&)> action) {
  workoutInfo = info;
  onButton = std::move(action);
  widget().setName("workoutItem" + info.id);
  if (workoutName) workoutName->text = info.workoutName;
  if (workoutTime) workoutTime->text = std::to_string(minutes) + " " + tr("min");
  // A level outside 1 to 3 leaves the label as the template has it.
  if (workoutLevel && info.level >= 1 && info.level <= 3)
    workoutLevel->text = trUpper(levelTerm(info.level));
  if (workoutMusic)
    workoutMusic->text =
        std::string(MusicTypeName(static_cast<MusicType>(MyConstants::GetMusic(info.music))));
  showBundlePicture(workoutImage, kWorkoutsBundle, WorkoutBase::ResourceName(info));
  // The icon shows for any count other than zero. The number is written even when it is 0.
  if (completedIcon) completedIcon->setActive(timesCompleted != 0);
  if (completedText) completedText->text = std::to_string(timesCompleted);
}

// ---------------------------------------------------------------------------------------------

void Workouts_PanelViewPresenter::Bind() {
  collectionImage = Find<Image>("collectionImage");
  collectionName = Find<Text>("collectionName");
  collectionDescription = Find<Text>("collectionDescription");
  collectionSport = dynamic_cast<Text*>(findWidget("collectionSport"));
  resultCountText = dynamic_cast<Text*>(findWidget("resultCountText"));
  if (auto* header = findWidget("adjustHeaderPanel"))
    adjustHeaderPanel = header->get<AdjustHeaderPanel>();
  backButton = Find<Button>("backButton");
  filterButton = Find<Button>("filterButton");
  applyFilterButton = Find<Button>("applyFilterButton");
  closeBackgroundFilterButton = Find<Button>("closeBackgroundFilterButton");
  filterPanel = Find<engine::ui::Widget>("filterPanel");
  filterContainer = Find<engine::ui::Widget>("filterContainer");
  container = Find<engine::ui::Widget>("container");
  scrollCollections = Find<engine::ui::ScrollView>("scrollCollections");
  emptyState = findWidget("emptyState");
  clearFiltersButton = dynamic_cast<Button*>(findWidget("clearFiltersButton"));
  // The index in a button's name is its meaning in passes(): level buttons 0, 1 and 2 stand for
  // levels 1, 2 and 3, and duration buttons 0, 1 and 2 for under 30, 30 to 39 and at least 40
  // minutes. A button that is not found leaves its slot null.
  for (int i = 0; i < 3; ++i) {
    if (auto* b = Find<Button>("levelFilter" + std::to_string(i)))
      levelFilters[static_cast<std::size_t>(i)] = &b->attach<FilterButtonControler>();
    if (auto* b = Find<Button>("durationFilter" + std::to_string(i)))
      durationFilters[static_cast<std::size_t>(i)] = &b->attach<FilterButtonControler>();
  }
  if (backButton) backButton->onClick.connect([this] { OnBackButton(); });
  if (filterButton) filterButton->onClick.connect([this] { OnFilterButton(); });
  if (applyFilterButton) applyFilterButton->onClick.connect([this] { OnApplyFilterButton(); });
  if (closeBackgroundFilterButton)
    closeBackgroundFilterButton->onClick.connect([this] { OnCloseBackgroundFilterButton(); });
  if (clearFiltersButton) clearFiltersButton->onClick.connect([this] { OnClearFiltersButton(); });
  if (filterPanel) filterPanel->setActive(false);
  // The slide away ends with the filter panel out of the way of the list.
  tweens().onComplete.connect([this](std::string_view id) {
    // The signal passes the id of the finished tween. The check keeps the end of another one, such
    // as the opening slide, from hiding a panel the user has just opened.
    if (id == kCloseFilter && filterPanel) filterPanel->setActive(false);
  });
}

// Prepares the panel for one collection and may be called again for another. It drops the former
// collection's chips, rows and filter choices, then fills the list through OnApplyFilterButton.
// The collection id must be stored before that call, since the fill reads it.
void Workouts_PanelViewPresenter::Setup(const std::string& id, std::function<void()> onBack) {
  recordCurrentPanel();
  if (collectionName) collectionName->text = tr("COLLECTION_" + id);
  if (collectionDescription) collectionDescription->text = tr("COLLECTION_" + id + "_DESC");
  showBundlePicture(collectionImage, kCollectionsBundle, id);
  onBackButton = std::move(onBack);
  collectionID = id;
  if (collectionSport) {
    // The count is of the whole collection and ignores the filters. Any sport type other than
    // kickboxing is labelled as boxing, and if no collection has this id the text stays as it was.
    for (const auto& c : collectionsOf(GameData::allWorkouts))
      if (c.id == id)
        collectionSport->text =
            tr(c.sportType == static_cast<int>(SportType::Kickboxing) ? "KICKBOXING" : "BOXING") +
            " \u00b7 " + std::to_string(c.count) + " workouts";
  }
  // chips_ and rows_ hold plain pointers to components on these children, so each vector is
  // emptied together with its container; otherwise it would point at removed items.
  if (filterContainer) filterContainer->clearChildren();
  chips_.clear();
  if (container) container->clearChildren();
  rows_.clear();
  // Every filter unselected, with the unselected look.
  for (const auto* group : {&levelFilters, &durationFilters})
    for (auto* f : *group)
      if (f) {
        // Setting true first makes the press end at false whatever the user had chosen before.
        f->state = true;
        f->OnPressedButton();
      }
  // Hidden directly, so that OnApplyFilterButton finds the panel inactive and starts no closing
  // slide.
  if (filterPanel) filterPanel->setActive(false);
  OnApplyFilterButton();
  if (scrollCollections) scrollCollections->setNormalizedPosition({0, 1});
  if (adjustHeaderPanel) adjustHeaderPanel->AdjustHeader();
  if (menu_PanelViewPresenter) menu_PanelViewPresenter->Hide();
  visitPanel();
}

// Closing leaves the panel inactive, so it is activated before the slide restarts. In a layout
// without that tween it simply appears.
void Workouts_PanelViewPresenter::OnFilterButton() {
  if (filterPanel) filterPanel->setActive(true);
  if (tweens().has(kOpenFilter)) tweens().restart(kOpenFilter);
}

// With a closing tween the panel stays active during the slide, and the handler connected in Bind
// hides it at the end. Without one it is hidden at once.
void Workouts_PanelViewPresenter::OnCloseBackgroundFilterButton() {
  if (tweens().has(kCloseFilter))
    tweens().restart(kCloseFilter);
  else if (filterPanel)
    filterPanel->setActive(false);
}

// Makes the chips and the list match the filter states. Setup, the apply button, a chip's close
// button and the clear button all come through here.
void Workouts_PanelViewPresenter::OnApplyFilterButton() {
  if (filterContainer) filterContainer->clearChildren();
  chips_.clear();
  // A chip can be closed while the filter panel is already away; the test avoids playing the
  // closing slide then.
  if (filterPanel && filterPanel->activeSelf()) OnCloseBackgroundFilterButton();
  if (filterContainer) {
    for (const auto* group : {&levelFilters, &durationFilters})
      for (auto* f : *group) {
        if (!f || !f->state) continue;
        auto made = layout().instantiate("filterItem", *filterContainer);
        if (!made) {
          // Only the chip is lost here. The list is still filtered, because passes() looks at the
          // filter states and not at the chips.
          engine::log::error("[Workouts] {}", made.message());
          continue;
        }
        if (auto* label = (*made)->findAs<Text>("filterText"))
          label->text = f->infoText ? f->infoText->text : "";
        (*made)->setName("filterChip" + f->widget().name());
        auto& chip = (*made)->attach<CloseFilterButton>();
        chip.Setup(this, f);
        chips_.push_back(&chip);
      }
  }
  StartworkoutFill();
}

// A press toggles, so only selected filters are pressed; pressing the others would turn them on.
void Workouts_PanelViewPresenter::OnClearFiltersButton() {
  for (const auto* group : {&levelFilters, &durationFilters})
    for (auto* f : *group)
      if (f && f->state) f->OnPressedButton();
  OnApplyFilterButton();
}

// For example, with level button 1 and duration button 0 selected, an entry of level 2 lasting 35
// minutes passes the level test but fails the duration test, so it is left out.
bool Workouts_PanelViewPresenter::passes(const WorkoutInfo& e) const {
  const int minutes = MyConstants::GetWorkoutTime(e.rounds);
  auto selected = [](const std::array<FilterButtonControler*, 3>& g, std::size_t i) {
    return g[i] && g[i]->state;
  };
  // A group with nothing selected does not restrict the list, which is why "none selected" is
  // worked out apart from the single buttons.
  const bool anyLevel =
      selected(levelFilters, 0) || selected(levelFilters, 1) || selected(levelFilters, 2);
  const bool anyDuration =
      selected(durationFilters, 0) || selected(durationFilters, 1) || selected(durationFilters, 2);
  // A level outside 1 … 3 counts as hard, as everywhere else.
  const std::size_t levelButton = e.level == 1 ? 0 : e.level == 2 ? 1 : 2;
  const bool levelOk = !anyLevel || selected(levelFilters, levelButton);
  // Minutes are whole numbers, so the three bands meet without a gap: 29 belongs to the first, 30
  // and 39 to the second, 40 to the third.
  const bool durationOk = !anyDuration || (selected(durationFilters, 0) && minutes < 30) ||
                          (selected(durationFilters, 1) && minutes >= 30 && minutes <= 39) ||
                          (selected(durationFilters, 2) && minutes >= 40);
  return levelOk && durationOk;
}

std::vector<WorkoutInfo> Workouts_PanelViewPresenter::entries(const AllWorkouts& catalogue,
                                                              const std::string& id) {
  std::vector<WorkoutInfo> out;
  for (const auto& w : catalogue.list)
    if (w.collectionID == id) out.push_back(w);
  // Entries equal in both rounds and workout keep their catalogue order, so the list does not
  // shuffle between fills.
  std::stable_sort(out.begin(), out.end(), [](const WorkoutInfo& a, const WorkoutInfo& b) {
    if (a.rounds != b.rounds) return a.rounds < b.rounds;
    return a.workout < b.workout;
  });
  return out;
}

void Workouts_PanelViewPresenter::StartworkoutFill() {
  // A fill still waiting for the pictures would add its rows to the new ones.
  if (filling_) stopCoroutine(fill_);
  // Set before the start, so that a fill which runs to its end inside startCoroutine still leaves
  // the flag false.
  filling_ = true;
  fill_ = startCoroutine(workoutFill());
}

// Builds the rows as a coroutine, because it may have to wait, frame by frame, until the pictures'
// bundle has settled. The old rows go first, so the list is empty during that wait.
engine::Task Workouts_PanelViewPresenter::workoutFill() {
  if (container) container->clearChildren();
  rows_.clear();
  if (emptyState) emptyState->setActive(false);
  std::map<std::string, int> completed;
  // Without a user manager the map stays empty and every row shows zero completions.
  if (auto* users = InstanceLocator::Get<UserManager>()) completed = users->GetCompletedWorkouts();
  // A separate copy of the entries, so the loop does not hold references into the global catalogue
  // across the waits.
  const auto listed = entries(GameData::allWorkouts, collectionID);
  int shown = 0;
  for (const auto& e : listed) {
    const int minutes = MyConstants::GetWorkoutTime(e.rounds);
    const bool shownByFilters = passes(e);
    while (!picturesSettled(kWorkoutsBundle)) co_await engine::NextFrame{};
    if (!shownByFilters || !container) continue;
    auto made = layout().instantiate("workoutItem", *container);
    // The break leaves only the loop: the count, the empty state and the filling flag below are
    // still brought up to date.
    if (!made) {
      engine::log::error("[Workouts] {}", made.message());
      break;
    }
    auto& row = (*made)->attach<Workout_ItemViewPresenter>();
    const auto it = completed.find(e.id);
    row.Setup(e, minutes, it == completed.end() ? 0 : it->second,
              [this](const WorkoutInfo& w) { OnWorkoutButton(w); });
    rows_.push_back(&row);
    ++shown;
  }
  if (resultCountText) resultCountText->text = tr("WORKOUTS_SHOWN");
  if (resultCountText) {
    std::string t = resultCountText->text;
    // Replaces the first occurrence of a three-character placeholder and leaves the text alone if
    // it is absent. With 3 rows shown out of 12, "{0} / {1}" becomes "3 / 12".
    auto put = [&t](const char* key, int n) {
      if (auto at = t.find(key); at != std::string::npos) t.replace(at, 3, std::to_string(n));
    };
    put("{0}", shown);
    put("{1}", static_cast<int>(listed.size()));
    resultCountText->text = t;
  }
  // A collection with no entries at all does not show the empty state, since clearing the filters
  // could not bring anything back.
  if (emptyState) emptyState->setActive(shown == 0 && !listed.empty());
  // Cleared last, so StartworkoutFill stops a routine only while it is unfinished.
  filling_ = false;
}

// Stores the entry's music, rounds and level in the shared game data, then hands over to the
// detail panel. The callback given to it brings the user back through OnNextPanelGoBack.
void Workouts_PanelViewPresenter::OnWorkoutButton(const WorkoutInfo& entry) {
  recordPreviousPanel();
  GameData::musicType = MyConstants::GetMusic(entry.music);
  GameData::rounds = entry.rounds;
  GameData::level = entry.level;
  if (workoutInfo_PanelViewPresenter) {
    workoutInfo_PanelViewPresenter->Show();
    workoutInfo_PanelViewPresenter->Setup(entry, [this] { OnNextPanelGoBack(); });
  }
  Hide();
  // The music starts loading while the user reads the detail.
  const auto type = static_cast<MusicType>(GameData::musicType);
  // A music type without an entry in the map is skipped. The returned value is not needed here.
  if (auto it = MyConstants::MUSIC_TYPE_ASSET_BUNDLE_ID.find(type);
      it != MyConstants::MUSIC_TYPE_ASSET_BUNDLE_ID.end())
    if (auto* assets = Assets()) (void)assets->IsBundleLoaded(std::string(it->second));
}

void Workouts_PanelViewPresenter::OnBackButton() {
  recordPreviousPanel();
  // Calls a local copy, so the function stays alive even if the callback leads to a new Setup that
  // replaces onBackButton.
  if (auto back = onBackButton) back();
  Hide();
}

// Setup is not run again on the way back, so the filters, chips and rows are as the user left
// them; only the scroll position is reset.
void Workouts_PanelViewPresenter::OnNextPanelGoBack() {
  Show();
  if (scrollCollections) scrollCollections->setNormalizedPosition({0, 1});
}

// Escape first closes an open filter panel and counts as handled. Only when none is visible does
// it act as the back button.
bool Workouts_PanelViewPresenter::onEscape() {
  if (filterPanel && filterPanel->visible()) {
    OnCloseBackgroundFilterButton();
    return true;
  }
  return pressIfUsable(backButton);
}

}  // namespace kavro
