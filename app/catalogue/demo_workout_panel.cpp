// The demonstration player.
#include "app/catalogue/demo_workout_panel.h"

#include <memory>

#include "app/content/anim_info.h"
#include "app/content/my_constants.h"
#include "app/shell/services/amplitude_manager.h"
#include "app/shell/services/instance_locator.h"
#include "app/shell/ui_terms.h"
#include "app/training/anim_icon_item.h"
#include "app/ui/scroll_dots.h"
#include "app/users/user_manager.h"
#include "engine/core/log.h"
#include "engine/core/preferences.h"
#include "engine/scene/runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/text.h"
#include "engine/ui/tween.h"

namespace kavro {

namespace {

using engine::ui::Text;

// The catalogue every demonstration reads, parsed once.
const AnimInfo* catalogue() {
  static std::unique_ptr<AnimInfo> info;
  static bool tried = false;
  if (!tried) {
    // Set before the load, so a failed load is logged once and not tried again; later calls then
    // get null, and callers must test for it.
    tried = true;
    auto loaded = AnimInfo::Load(engine::Runtime::the().resources());
    if (loaded)
      info = std::make_unique<AnimInfo>(std::move(loaded).value());
    else
      engine::log::error("[Demo] {}", loaded.message());
  }
  return info.get();
}

// Recovery wins over the name, and an empty name gives an empty title instead of a lookup of the
// bare "ANIM_" key.
std::string Title(const std::string& name, bool isRecovery) {
  if (isRecovery) return tr("RECOVERY");
  if (name.empty()) return {};
  return trUpper("ANIM_" + name);
}

}  // namespace

void DemoWorkout_PanelViewPresenter::Bind() {
  closeBackgroundButton = Find<engine::ui::Button>("closeBackgroundButton");
  animName = Find<Text>("animName");
  avatarImage = dynamic_cast<engine::ui::Image*>(findWidget("avatarImage"));
  avatarPanel = findWidget("avatarPanel");
  fallbackIcon = dynamic_cast<engine::ui::Image*>(findWidget("fallbackIcon"));
  fallbackName = dynamic_cast<Text*>(findWidget("fallbackName"));
  comboPanelVertical = findWidget("comboPanelVertical");
  comboPanelHorizontal = findWidget("comboPanelHorizontal");
  if (closeBackgroundButton)
    closeBackgroundButton->onClick.connect([this] { OnCloseBackgroundButtonButton(); });
  if (auto* close = dynamic_cast<engine::ui::Button*>(findWidget("closeButton")))
    close->onClick.connect([this] { OnCloseBackgroundButtonButton(); });
  // Eight icons a row, each a container named "icon0" … "icon7"; all in guard to begin with.
  for (auto [row, icons] :
       {std::pair{comboPanelVertical, &iconsV_}, std::pair{comboPanelHorizontal, &iconsH_}}) {
    if (!row) continue;
    for (int i = 0; i < kBeats; ++i)
      if (auto* c = row->find("icon" + std::to_string(i))) {
        // The position in this vector serves as the beat number in UpdateComboIcons and lightIcon,
        // so the layout has to supply the icons without a gap.
        icons->emplace_back(*c);
        icons->back().Setup(std::string(MyConstants::ANIM_GUARD), true);
      }
  }
  if (auto* d = findWidget("scrollDotsV"))
    scrollDotsControllerV = &d->attach<ScrollDotsController>();
  if (auto* d = findWidget("scrollDotsH"))
    scrollDotsControllerH = &d->attach<ScrollDotsController>();
  // The first use of the catalogue, so parsing happens at binding and not in the middle of a beat.
  // ShowCombos plays nothing until this is true.
  startDone = catalogue() != nullptr;
}

void DemoWorkout_PanelViewPresenter::update() {
  // Polled every frame; UpdateDemoPanel returns at once while the width stays the same.
  if (isShown()) UpdateDemoPanel();
}

void DemoWorkout_PanelViewPresenter::showAvatar(const std::string& movement, int gloves, bool loop,
                                                const std::string& type) {
  // A coach without a render texture still counts as no preview: it is dressed and animated as
  // usual, but the icon and name are what the user sees.
  const bool preview = avatar && avatar->renderTexture() != 0;
  if (avatar) {
    if (auto* users = InstanceLocator::Get<UserManager>())
      avatar->Setup(users->GetCurrentUser(), gloves);
    // Without `loop` the coach is only dressed here; PlayAnimation then starts its movements beat
    // by beat.
    if (loop) avatar->LoopAnimation(movement, type);
  }
  if (avatarImage) {
    avatarImage->setActive(preview);
    if (preview) avatarImage->renderTexture = avatar->renderTexture();
  }
  if (fallbackIcon) fallbackIcon->setActive(!preview);
  if (fallbackName) fallbackName->setActive(!preview);
  // Called with a preview too, because currentName() reads what it stores.
  showBeat(movement);
}

void DemoWorkout_PanelViewPresenter::showBeat(const std::string& name) {
  // Keeps the name as given, so currentName() can be empty while the icon and caption below show
  // the guard.
  shownName_ = name;
  const std::string shown = name.empty() ? std::string(MyConstants::ANIM_GUARD) : name;
  if (fallbackIcon) fallbackIcon->sprite = std::string(MyConstants::RESOURCES_ANIM_ICONS) + shown;
  if (fallbackName) fallbackName->text = MovementCaption(shown);
}

void DemoWorkout_PanelViewPresenter::Setup(const std::string& syncAnim, const std::string& type,
                                           bool isRecovery) {
  recordCurrentPanel();
  if (animName) animName->text = Title(syncAnim, isRecovery);
  isAnim = true;
  // A PlayAnimation still waiting for its start is a coroutine of its own, not the one stopped
  // below. It checks this flag after the wait and so does not break into the loop set up here.
  isPanelOpen = false;
  if (combos_) stopCoroutine(combos_), combos_ = 0;
  int gloves = -1;
  if (auto* users = InstanceLocator::Get<UserManager>())
    gloves = users->GetCurrentUser().glovesType;
  // An exercise is shown without gloves.
  if (type == MyConstants::LINE_ANIM) gloves = 0;
  // Passes on gloves of -1 when there is no user manager to ask.
  showAvatar(syncAnim, gloves, true, type);
  lightIcon(-1);
  if (comboPanelVertical) comboPanelVertical->setActive(false);
  if (comboPanelHorizontal) comboPanelHorizontal->setActive(false);
  // With isAnim set this only records the width; both icon rows stay hidden.
  UpdateDemoPanel();
  visitPanel();
}

void DemoWorkout_PanelViewPresenter::SetupCombos(const std::string& comboName,
                                                 const std::vector<std::string>& combos, int) {
  recordCurrentPanel();
  if (animName) animName->text = comboName;
  currentCombo = 0;
  // Must come before the icons and the dots, which both read allCombos.
  SaveAllCombos(combos);
  UpdateComboIcons();
  currentAnimation = 0;
  for (auto* dots : {scrollDotsControllerV, scrollDotsControllerH})
    if (dots) {
      dots->CleanUp();
      dots->Setup(static_cast<int>(allCombos.size()));
    }
  isAnim = false;
  isPanelOpen = true;
  int gloves = -1;
  if (auto* users = InstanceLocator::Get<UserManager>())
    gloves = users->GetCurrentUser().glovesType;
  showAvatar("", gloves, false, std::string(MyConstants::LINE_COMBO));
  // Forces the next call past its unchanged-width check, so that the right icon row appears even
  // if the screen has not turned. isAnim must already be false by then.
  lastWidth = 0;
  UpdateDemoPanel();
  prevComboName.clear();
  // Two loops running at once would both advance currentAnimation and currentCombo, so the old one
  // goes first.
  if (combos_) stopCoroutine(combos_);
  combos_ = startCoroutine(ShowCombos());
  visitPanel();
}

void DemoWorkout_PanelViewPresenter::SaveAllCombos(const std::vector<std::string>& combos) {
  // With 20 names the loop runs for i = 0 and 8 and stops at 16, since 24 is more than 20: two
  // combos. Fewer than eight names leave the list empty, and ShowCombos then has nothing to play.
  allCombos.clear();
  // Whole groups of eight; names past the last full group are left out.
  for (std::size_t i = 0; i + kBeats <= combos.size(); i += kBeats) {
    std::array<std::string, kBeats> group;
    for (int b = 0; b < kBeats; ++b)
      group[static_cast<std::size_t>(b)] = combos[i + static_cast<std::size_t>(b)];
    allCombos.push_back(group);
  }
}

void DemoWorkout_PanelViewPresenter::UpdateComboIcons() {
  // Also keeps the modulo below from dividing by zero.
  if (allCombos.empty()) return;
  const auto& combo = allCombos[static_cast<std::size_t>(currentCombo) % allCombos.size()];
  for (auto* icons : {&iconsV_, &iconsH_})
    for (std::size_t i = 0; i < icons->size() && i < combo.size(); ++i)
      (*icons)[i].Setup(combo[i], true);
}

void DemoWorkout_PanelViewPresenter::LoadNextCombo() {
  // ShowCombos has already moved currentCombo on when it schedules this call, so the icons drawn
  // are those of the coming combo.
  UpdateComboIcons();
  for (auto* dots : {scrollDotsControllerV, scrollDotsControllerH})
    if (dots) dots->NextDot();
}

void DemoWorkout_PanelViewPresenter::UpdateDemoPanel() {
  const auto* canvas = panel() ? panel()->canvas() : nullptr;
  const auto size = canvas ? canvas->size() : engine::ui::Vec2{1280, 720};
  // Only the width is compared. Callers that need the rows chosen again at the same width set
  // lastWidth to 0 first.
  if (size.x == lastWidth) return;
  lastWidth = size.x;
  // The icon row that fits the screen's shape; the coach's stage is laid out by the layout.
  const bool portrait = size.x < size.y;
  if (!isAnim) {
    if (comboPanelVertical) comboPanelVertical->setActive(portrait);
    if (comboPanelHorizontal) comboPanelHorizontal->setActive(!portrait);
  }
}

void DemoWorkout_PanelViewPresenter::lightIcon(int index) {
  // An index of -1 matches no icon, so the loop below puts every one back to its plain look.
  lit_ = index;
  for (auto* icons : {&iconsV_, &iconsH_})
    for (std::size_t i = 0; i < icons->size(); ++i) {
      auto& c = (*icons)[i].container();
      const bool live = static_cast<int>(i) == index;
      c.scale = live ? engine::ui::Vec2{1.07f, 1.07f} : engine::ui::Vec2{1, 1};
      if (auto* tile = dynamic_cast<engine::ui::Image*>(&c)) {
        const auto* canvas = c.canvas();
        const auto* theme = canvas ? canvas->theme() : nullptr;
        if (theme) {
          // The style name changes only if the theme knows it; otherwise the tile keeps its
          // present style and only the scale marks the beat.
          if (const auto* style = theme->style(live ? "tile.live" : "tile"); style) {
            c.style = live ? "tile.live" : "tile";
            tile->applyStyle(*theme);
            tile->applyTheme(*theme);
          }
        }
      }
    }
  const std::string id = "AnimIconAnimation" + std::to_string(index);
  // Restarted, not just started, so that the icon's animation runs from its beginning each time
  // its beat comes round.
  if (index >= 0 && tweens().has(id)) tweens().restart(id);
}

engine::Task DemoWorkout_PanelViewPresenter::ShowCombos() {
  while (!startDone) co_await engine::NextFrame{};
  beatLength = 1.0;
  while (isPanelOpen && !allCombos.empty()) {
    const auto& combo = allCombos[static_cast<std::size_t>(currentCombo) % allCombos.size()];
    // A copy, because the name is used again after the wait; the reference into allCombos is not
    // touched past it.
    const std::string name = combo[static_cast<std::size_t>(currentAnimation)];
    // Started one beat ahead of the tick, and runs alongside this loop to place its own start
    // within that beat.
    startCoroutine(PlayAnimation(name));
    co_await engine::WaitForSeconds{beatLength};
    // The panel may have closed during the wait; without this a last tick and a lit icon would
    // follow.
    if (!isPanelOpen) break;
    // Sounds count as on while the preference has never been stored.
    if (tick && engine::Runtime::the().prefs().getInt(MyConstants::PP_SOUNDS_ON, 1) == 1)
      tick(name == MyConstants::ANIM_GUARD, 0.0);
    lightIcon(currentAnimation);
    showBeat(name);
    if (++currentAnimation >= kBeats) {
      currentAnimation = 0;
      // With two combos this goes 0, 1, 0; with a single one it stays 0 and the same combo
      // repeats.
      currentCombo = (currentCombo + 1) % static_cast<int>(allCombos.size());
      // The finished combo stays in view for 0.65 s with its last icon lit, and the new names
      // arrive before the next beat lights the first icon at 1 s.
      invoke([this] { LoadNextCombo(); }, 0.65);
    }
  }
  // Tells Setup and SetupCombos that there is no loop left to stop.
  combos_ = 0;
}

engine::Task DemoWorkout_PanelViewPresenter::PlayAnimation(std::string comboName) {
  // Stays 0 for a movement the catalogue has no hit for; the movement then starts on the tick
  // itself.
  float hit = 0;
  if (const auto* info = catalogue())
    if (auto p = info->GetHitSoundPercent(comboName)) hit = *p;
  // The hit frame falls on the tick.
  co_await engine::WaitForSeconds{beatLength * (1.0 - hit)};
  if (!isPanelOpen) co_return;
  if (avatar) avatar->PlayAnimation(comboName, prevComboName);
  prevComboName = comboName;
}

void DemoWorkout_PanelViewPresenter::OnCloseBackgroundButtonButton() {
  recordPreviousPanel();
  Hide();
  // The loop is not stopped here: ShowCombos and any waiting PlayAnimation see the flag after
  // their current wait and end by themselves.
  isPanelOpen = false;
  lastWidth = 0;
  if (avatar) avatar->LoopAnimation("", std::string(MyConstants::LINE_COMBO));
  lightIcon(-1);
}

bool DemoWorkout_PanelViewPresenter::onEscape() {
  OnCloseBackgroundButtonButton();
  return true;
}

}  // namespace kavro
