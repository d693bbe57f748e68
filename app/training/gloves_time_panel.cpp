// The gloves time picker.
#include "app/training/gloves_time_panel.h"

#include <charconv>
#include <string>

#include "app/content/my_constants.h"
#include "app/shell/services/crash_manager.h"
#include "app/training/training_ui.h"
#include "engine/scene/runtime.h"
#include "engine/ui/canvas.h"
#include "engine/ui/widgets.h"

namespace kavro {

namespace {

// The value an item shows, or nothing for an item that is not a value.
std::optional<int> itemValue(const engine::ui::Widget& item) {
  // An item is either a Text itself or holds one named "value", the same two shapes the
  // constructor fills.
  const auto* text = dynamic_cast<const engine::ui::Text*>(&item);
  if (!text) text = item.findAs<engine::ui::Text>("value");
  if (!text) return std::nullopt;
  int v = 0;
  const auto& s = text->text;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be a number that fits an int: "12" gives 12, while "12s" or an empty text
  // gives nothing.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

ChangingGlovesTime_PanelViewPresenter::ChangingGlovesTime_PanelViewPresenter(
    engine::ui::Widget* parent) {
  // If the layout fails to load, panel, the widget pointers and layout_ stay null; the other
  // methods check for that, so the picker then simply never shows.
  auto loaded = loadTrainingPanel("gloves_time_panel");
  if (!loaded) {
    CrashManager::LogException("ChangingGlovesTime_PanelViewPresenter", loaded.message());
    return;
  }
  layout_ = std::move(loaded).value();
  auto& root = layout_->root();
  panel = &root;
  changingGlovesTimeScrollSnap = root.findAs<engine::ui::SnapList>("changingGlovesTimeScrollSnap");
  setButton = root.findAs<engine::ui::Button>("setButton");
  cancelButton = root.findAs<engine::ui::Button>("cancelButton");
  // The items, one per second from 0 to 30, from the item template.
  if (auto* list = changingGlovesTimeScrollSnap) {
    if (auto* content = list->content()) {
      for (int s = 0; s <= kMaxSeconds; ++s) {
        auto item = layout_->instantiate("scrollerItem", *content);
        // A failed item ends the filling, and the list keeps the seconds added so far.
        if (!item) break;
        auto* text = dynamic_cast<engine::ui::Text*>(*item);
        if (!text) text = (*item)->findAs<engine::ui::Text>("value");
        if (text) text->text = std::to_string(s);
      }
    }
  }
  if (setButton) setButton->onClick.connect([this] { choose(); });
  if (cancelButton) cancelButton->onClick.connect([this] { close(); });
  if (auto* closeButton = root.findAs<engine::ui::Button>("closeButton"))
    closeButton->onClick.connect([this] { close(); });
  panel->setActive(false);
  // The tree goes to the parent or to ownRoot_, and the public widget pointers only refer into it.
  // layout_ stays here either way, because it still holds the tweens.
  if (parent)
    parent->adopt(layout_->takeRoot());
  else
    ownRoot_ = layout_->takeRoot();
  if (parent && parent->canvas()) {
    // Remembered only when the tweens were registered, so the destructor knows whether to remove
    // them.
    canvas_ = parent->canvas();
    canvas_->addTweens(layout_->tweens());
  }
}

ChangingGlovesTime_PanelViewPresenter::~ChangingGlovesTime_PanelViewPresenter() {
  // The canvas must let go of the tweens before layout_, which owns them, is destroyed.
  if (canvas_ && layout_) canvas_->removeTweens(layout_->tweens());
}

engine::ui::Tweens* ChangingGlovesTime_PanelViewPresenter::tweens() {
  return layout_ ? &layout_->tweens() : nullptr;
}

bool ChangingGlovesTime_PanelViewPresenter::shown() const {
  return panel && panel->activeSelf();
}

void ChangingGlovesTime_PanelViewPresenter::Setup(std::function<void(int)> onSetButton) {
  // Each call replaces the previous callback, even when there is no panel to show.
  onSetButton_ = std::move(onSetButton);
  if (!panel) return;
  panel->setActive(true);
  // Once the list has its size: scrolling before the layout would centre on nothing.
  if (auto* canvas = panel->canvas())
    canvas->atEndOfFrame([this] { scrollToStored(); });
  else
    scrollToStored();
}

void ChangingGlovesTime_PanelViewPresenter::scrollToStored() {
  auto* list = changingGlovesTimeScrollSnap;
  if (!list || !list->content()) return;
  const int stored = engine::Runtime::the().prefs().getInt(MyConstants::PP_REMOVE_GLOVES_TIME, 5);
  const auto& items = list->content()->children();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Matched by shown value, not by index, so items without a number are passed over. A stored 12
    // selects the item reading "12"; a stored 45 matches none and leaves the selection alone.
    if (itemValue(*items[i]) == stored) {
      list->select(static_cast<int>(i), false, false);
      return;
    }
  }
}

int ChangingGlovesTime_PanelViewPresenter::selectedSeconds() const {
  auto* list = changingGlovesTimeScrollSnap;
  if (!list || !list->content()) return 0;
  const auto& items = list->content()->children();
  const int i = list->selected();
  // No valid selection counts as 0 seconds, as does an item without a number.
  if (i < 0 || i >= static_cast<int>(items.size())) return 0;
  return itemValue(*items[static_cast<std::size_t>(i)]).value_or(0);
}

void ChangingGlovesTime_PanelViewPresenter::choose() {
  // The callback gets the seconds while the panel is still active; without a callback the panel
  // just closes.
  if (onSetButton_) onSetButton_(selectedSeconds());
  close();
}

// Cancelling comes straight here, so the callback is not called and the caller hears of no choice.
void ChangingGlovesTime_PanelViewPresenter::close() {
  if (panel) panel->setActive(false);
  if (auto* t = tweens()) {
    t->restart("CloseChangingGlovesTimePanelFilter");
    t->play("CloseChangingGlovesTimePanelFilter");
  }
}

}  // namespace kavro
