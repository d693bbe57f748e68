// The home panel and its collection tiles.
#include "app/catalogue/home_panel.h"

#include <algorithm>
#include <map>

#include "app/catalogue/catalogue_pictures.h"
#include "app/catalogue/workouts_panel.h"
#include "app/content/date_time.h"
#include "app/content/game_data.h"
#include "app/content/my_constants.h"
#include "app/delivery/assets_manager.h"
#include "app/shell/lateral_buttons.h"
#include "app/shell/menu_panel.h"
#include "app/shell/services/instance_locator.h"
#include "app/shell/ui_pictures.h"
#include "app/shell/ui_terms.h"
#include "app/users/user_manager.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/scene/runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/layout_file.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/text.h"

namespace kavro {

namespace {

using engine::ui::Button;
using engine::ui::Image;
using engine::ui::Text;

// A profile photo larger than this is not read.
constexpr std::size_t kMaxPhotoBytes = 16u << 20;

// The first character (a whole UTF-8 sequence) of a name.
std::string firstCharacter(const std::string& name) {
  if (name.empty()) return {};
  const auto lead = static_cast<unsigned char>(name[0]);
  // The lead byte tells the length: 0xC3 shifted by 5 is 0x6, so "É" takes two bytes, and 0xE2
  // shifted by 4 is 0xE, so three. Cutting at one byte would leave a broken character in the
  // profile circle.
  std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
  return name.substr(0, std::min(n, name.size()));
}

std::string rangeText(const std::string& a, const std::string& b) {
  // Equal ends collapse into one: "12" and "12" give "12", while "12" and "20" give "12–20".
  return a == b ? a : a + "\u2013" + b;
}

}  // namespace

std::vector<CollectionEntry> collectionsOf(const AllWorkouts& catalogue) {
  std::vector<CollectionEntry> out;
  // Maps a collection id to its position in `out`. Positions stay valid when the vector grows,
  // where pointers to its entries would not.
  std::map<std::string, std::size_t, std::less<>> index;
  for (const auto& w : catalogue.list) {
    const int minutes = MyConstants::GetWorkoutTime(w.rounds);
    // Levels outside 1 to 3 count as 3, in line with levelTerm, so a stray 0 cannot pull the
    // minimum below "Easy".
    const int level = w.level >= 1 && w.level <= 3 ? w.level : 3;
    // For an id not seen before, out.size() is the position its entry is about to take, so the
    // push_back has to follow directly. For a known id nothing is inserted and `it` leads to the
    // earlier entry.
    auto [it, added] = index.emplace(w.collectionID, out.size());
    if (added) {
      // The count starts at 0 because the shared code below also counts this first workout. The
      // sport is taken from it alone; later workouts of the collection do not change it.
      out.push_back({w.collectionID, 0, w.type, minutes, minutes, level, level});
    }
    auto& e = out[it->second];
    ++e.count;
    e.minMinutes = std::min(e.minMinutes, minutes);
    e.maxMinutes = std::max(e.maxMinutes, minutes);
    e.minLevel = std::min(e.minLevel, level);
    e.maxLevel = std::max(e.maxLevel, level);
  }
  return out;
}

std::string levelTerm(int level) {
  // The words double as term keys: setSummary passes them through tr before showing them.
  return level == 1 ? "Easy" : level == 2 ? "Medium" : "Hard";
}

// ---------------------------------------------------------------------------------------------

void Collection_ItemViewPresenter::awake() {
  auto& w = widget();
  // The tile may itself be the button or hold one as a child named "button".
  button = dynamic_cast<Button*>(&w);
  if (!button) button = w.findAs<Button>("button");
  image = button;
  collectionName = w.findAs<Text>("collectionName");
  workoutsCount = w.findAs<Text>("workoutsCount");
  collectionImage = w.findAs<Image>("collectionImage");
  collectionSport = w.findAs<Text>("collectionSport");
  collectionTime = w.findAs<Text>("collectionTime");
  collectionLevel = w.findAs<Text>("collectionLevel");
  if (button)
    button->onClick.connect([this] {
      // Reads the callback and the id at the time of the click, so the connection made here works
      // with whatever Setup stored afterwards.
      if (onButton) onButton(collectionID);
    });
}

void Collection_ItemViewPresenter::Setup(const std::string& id, int count,
                                         std::function<void(const std::string&)> action) {
  collectionID = id;
  onButton = std::move(action);
  // Gives each tile a name of its own: id "3" becomes "collectionItem3".
  widget().setName("collectionItem" + id);
  if (collectionName) collectionName->text = tr("COLLECTION_" + id);
  // The count's wording is not translated.
  if (workoutsCount) workoutsCount->text = std::to_string(count) + " workouts";
  showBundlePicture(collectionImage, kCollectionsBundle, id);
}

void Collection_ItemViewPresenter::setSummary(const CollectionEntry& e) {
  // Every sport type other than kickboxing is labelled as boxing.
  if (collectionSport)
    collectionSport->text =
        tr(e.sportType == static_cast<int>(SportType::Kickboxing) ? "KICKBOXING" : "BOXING");
  // Lengths from 12 to 20 read "12–20" and then the translated unit; a collection with one length
  // shows a single number.
  if (collectionTime)
    collectionTime->text =
        rangeText(std::to_string(e.minMinutes), std::to_string(e.maxMinutes)) + " " + tr("min");
  // The ends are compared after translation, so levels 1 to 1 show one word and 1 to 3 show two
  // joined by a dash.
  if (collectionLevel)
    collectionLevel->text = rangeText(tr(levelTerm(e.minLevel)), tr(levelTerm(e.maxLevel)));
}

// ---------------------------------------------------------------------------------------------

void Home_PanelViewPresenter::Bind() {
  // adjustGrid measures this widget, and its size changes trigger a new adjustment below.
  rtUI = panel();
  userImageButton = dynamic_cast<Button*>(findWidget("userImageButton"));
  userImage = Find<Image>("userImage");
  userNameInitial = Find<Text>("userNameInitial");
  greetingText = dynamic_cast<Text*>(findWidget("greetingText"));
  userNameText = dynamic_cast<Text*>(findWidget("userNameText"));
  totalWorkoutsText = dynamic_cast<Text*>(findWidget("totalWorkoutsText"));
  allCollectionsContainer = Find<engine::ui::Widget>("allCollectionsContainer");
  scrollHome = Find<engine::ui::ScrollView>("scrollHome");
  // The tiles' container lays them out itself: it is the collections grid.
  gridLayoutCollections = allCollectionsContainer;
  gridLayoutLearn = findWidget("gridLayoutLearn");
  punchesLibraryButton = dynamic_cast<Button*>(findWidget("punchesLibraryButton"));
  instagramButton = dynamic_cast<Button*>(findWidget("instagramButton"));
  if (userImageButton) userImageButton->onClick.connect([this] { OnProfileButton(); });
  if (punchesLibraryButton)
    punchesLibraryButton->onClick.connect([this] { OnPunchesLibraryButton(); });
  if (instagramButton) instagramButton->onClick.connect([this] { OnInstagramButton(); });
  if (auto* learn = dynamic_cast<Button*>(findWidget("learnLibraryButton")))
    learn->onClick.connect([this] { OnPunchesLibraryButton(); });
  // The strip closes whenever the header changes size: the screen turned.
  if (auto* header = findWidget("homeHeader"))
    lateralButtons = &header->attach<LateralButtons>(tweens());
  if (rtUI)
    rtUI->onSizeChanged.connect([this](engine::ui::Vec2) {
      // A hidden panel skips the work, since Setup adjusts the grid anyway when the panel is
      // opened again.
      if (isShown()) startCoroutine(gridAdjustment());
    });
}

void Home_PanelViewPresenter::openAsTab() {
  Show();
  Setup();
}

void Home_PanelViewPresenter::Setup() {
  // Runs on every opening, also on the way back from another panel, so whatever can change in
  // between, such as the user and the buttons' state, is refreshed here.
  recordCurrentPanel();
  loadUserInfo();
  // The tiles are built on the first opening only; `init` is set further down and later visits
  // reuse them.
  if (!init) startCoroutine(collectionFill());
  startCoroutine(gridAdjustment());
  // Must come before the profile button's state is set below, because that state is taken from the
  // toggle fetched here.
  if (menu_PanelViewPresenter) {
    menu_PanelViewPresenter->Show();
    profileToggle = menu_PanelViewPresenter->profileButton;
  }
  // Panels the app does not have yet are shown, but cannot be opened.
  if (punchesLibraryButton)
    punchesLibraryButton->interactable = workoutsLibrary_PanelViewPresenter != nullptr;
  if (instagramButton) instagramButton->interactable = instagram_PanelViewPresenter != nullptr;
  if (auto* learn = dynamic_cast<Button*>(findWidget("learnLibraryButton")))
    learn->interactable = workoutsLibrary_PanelViewPresenter != nullptr;
  // Without a menu there is no toggle, and the picture then cannot be pressed.
  if (userImageButton) userImageButton->interactable = profileToggle && profileToggle->interactable;
  init = true;
  visitPanel();
}

void Home_PanelViewPresenter::loadUserInfo() {
  auto* users = InstanceLocator::Get<UserManager>();
  if (!users) return;
  const User& user = users->GetCurrentUser();
  const auto path = runtime().dataFolder().root() / UserManager::PhotoName(user.id);
  // Becomes true only once the photo has been read, decoded and handed to the widget. Any earlier
  // failure leaves it false, and the initial appears instead.
  bool shown = false;
  // With an error code the file check reports a missing or unreadable path as false instead of
  // throwing.
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) {
    // The limit is 16 shifted left by 20 bits, that is 16 MiB; a read that fails is logged and the
    // panel carries on without a photo.
    auto bytes = engine::files::read(path, kMaxPhotoBytes);
    if (bytes) {
      const std::string sprite = "photo/" + UserManager::PhotoName(user.id);
      if (auto size = UiPictures::putEncoded(sprite, *bytes); size && userImage) {
        engine::log::info("Image Loaded from: {}", path.string());
        userImage->setSprite(sprite, *size);
        shown = true;
      }
    } else {
      engine::log::warn("[Home] {}: {}", path.string(), bytes.message());
    }
  }
  // The photo and the initial share one flag, so exactly one of them is switched on when both
  // widgets exist.
  if (userImage) userImage->setActive(shown);
  if (userNameInitial) {
    userNameInitial->setActive(!shown);
    userNameInitial->text = upperText(firstCharacter(user.name));
  }
  if (greetingText) {
    // Local time decides: 11 is still morning, 12 to 17 are afternoon and 18 onwards is evening.
    // The hours after midnight count as morning.
    const auto hour = datetime::ToParts(runtime().wallClock().nowLocalTicks()).hour;
    greetingText->text = tr(hour < 12   ? "HOME_GREETING_MORNING"
                            : hour < 18 ? "HOME_GREETING_AFTERNOON"
                                        : "HOME_GREETING_EVENING");
  }
  if (userNameText) {
    std::string title = tr(user.name.empty() ? "HOME_READY" : "HOME_READY_NAME");
    // Replaces the first "{0}" only; a translation without the placeholder is shown as it is.
    if (auto at = title.find("{0}"); at != std::string::npos) title.replace(at, 3, user.name);
    userNameText->text = title;
  }
}

engine::Task Home_PanelViewPresenter::collectionFill() {
  // The tiles wait for their pictures while they load; without them the tiles still come.
  while (!picturesSettled(kCollectionsBundle)) co_await engine::NextFrame{};
  if (!allCollectionsContainer) co_return;
  // The tiles belong to the container and tiles_ holds plain pointers to them, so the two are
  // emptied together; otherwise the list would point at removed tiles.
  allCollectionsContainer->clearChildren();
  tiles_.clear();
  const auto collections = collectionsOf(GameData::allWorkouts);
  for (const auto& c : collections) {
    auto made = layout().instantiate("collectionItem", *allCollectionsContainer);
    if (!made) {
      engine::log::error("[Home] {}", made.message());
      // Every tile comes from the same layout template, so the first failure ends the loop. The
      // tiles already made stay, and the total below is still written.
      break;
    }
    auto& tile = (*made)->attach<Collection_ItemViewPresenter>();
    tile.Setup(c.id, c.count, [this](const std::string& id) { OnCollectionButton(id); });
    tile.setSummary(c);
    tiles_.push_back(&tile);
  }
  // Counts the workouts of the whole catalogue, not the collections.
  if (totalWorkoutsText)
    totalWorkoutsText->text =
        std::to_string(GameData::allWorkouts.list.size()) + " " + tr("HOME_WORKOUTS");
  if (scrollHome) scrollHome->setNormalizedPosition({0, 1});
}

engine::Task Home_PanelViewPresenter::gridAdjustment() {
  // Leaves the measuring to the end of the frame, so adjustGrid works from the panel's rectangle
  // as it stands then and not in the middle of a size change.
  co_await engine::EndOfFrame{};
  adjustGrid();
}

void Home_PanelViewPresenter::adjustGrid() {
  if (!rtUI || !gridLayoutCollections) return;
  auto* grid = dynamic_cast<engine::ui::GridLayoutGroup*>(gridLayoutCollections->layoutGroup());
  if (!grid) return;
  const auto& r = rtUI->rect();
  const bool phone = MyConstants::GetDeviceType() == DEVICE::Phone;
  // A square panel counts as landscape.
  const bool portrait = r.w < r.h;
  const int columns = phone ? (portrait ? phonePortraitColumns : phoneLandscapeColumns)
                            : (portrait ? tabletPortraitColumns : tabletLandscapeColumns);
  const float minHeight = phone ? phoneMinHeight : tabletMinHeight;
  // The gaps between columns and the side margins come off first, and the rest is shared out. With
  // a width of 1080, two columns, a spacing of 20 and margins of 80, each cell gets (1080 - 20 -
  // 80) / 2 = 490. The column settings must be at least 1, as they are the divisor.
  const float width =
      (r.w - static_cast<float>(columns - 1) * grid->spacing.x - sideMargins) / columns;
  // Cells are half as high as wide, but not below the device's minimum: a width of 490 on a tablet
  // gives 450 rather than 245, while 1000 on a phone gives 500.
  const engine::ui::Vec2 cell{width, std::max(width * 0.5f, minHeight)};
  grid->constraint = engine::ui::GridLayoutGroup::Constraint::FixedColumnCount;
  grid->constraintCount = columns;
  grid->cellSize = cell;
  // The learn grid takes over the cell size only; its column constraint is left alone.
  if (gridLayoutLearn)
    if (auto* learn = dynamic_cast<engine::ui::GridLayoutGroup*>(gridLayoutLearn->layoutGroup()))
      learn->cellSize = cell;
}

void Home_PanelViewPresenter::OnCollectionButton(const std::string& id) {
  recordPreviousPanel();
  if (workouts_PanelViewPresenter) {
    workouts_PanelViewPresenter->Show();
    // The callback brings this panel back through OnNextPanelGoBack when the workouts panel is
    // left.
    workouts_PanelViewPresenter->Setup(id, [this] { OnNextPanelGoBack(); });
  }
  Hide();
}

void Home_PanelViewPresenter::OnPunchesLibraryButton() {
  auto* library = workoutsLibrary_PanelViewPresenter;
  // Returns before anything is hidden, so the home panel stays up when there is no library to
  // show.
  if (!library) return;
  recordPreviousPanel();
  library->Show();
  library->Setup([this] { OnNextPanelGoBack(); });
  Hide();
}

void Home_PanelViewPresenter::OnProfileButton() {
  // Opens nothing itself but switches on the menu's toggle, so the menu's selection changes along
  // with it.
  if (profileToggle && profileToggle->interactable) profileToggle->setIsOn(true);
}

void Home_PanelViewPresenter::OnInstagramButton() {
  if (!instagram_PanelViewPresenter) return;
  // Unlike the other destinations this one leaves the home panel showing, so it is given no
  // callback for the way back.
  instagram_PanelViewPresenter->Show();
  instagram_PanelViewPresenter->Setup(nullptr);
}

void Home_PanelViewPresenter::OnNextPanelGoBack() {
  Show();
  // Since `init` is already set, this refreshes the user and the grid without building the tiles
  // again.
  Setup();
}

}  // namespace kavro
