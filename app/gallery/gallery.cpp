// GalleryPresenter: filling the gallery's lists and binding its demonstrations.
#include "app/gallery/gallery.h"

#include <algorithm>
#include <cstdio>

namespace kavro {

using engine::Result;
using namespace engine::ui;

namespace {

// The colours of the sheet, in its order; the collection colours come as gradients.
constexpr const char* kSwatches[][2] = {{"night", "Night"},
                                        {"graphite", "Graphite"},
                                        {"slate", "Slate"},
                                        {"iron", "Iron"},
                                        {"steel", "Steel"},
                                        {"ash", "Ash"},
                                        {"mist", "Mist"},
                                        {"snow", "Snow"},
                                        {"ember", "Ember"},
                                        {"emberHover", "Ember Hover"},
                                        {"emberPressed", "Ember Pressed"},
                                        {"tide", "Tide"}};
// Each pair is a gradient's start and end token. The start token also supplies the label, so
// "cobalt" is shown as "Cobalt".
constexpr const char* kCollections[][2] = {{"cobalt", "cobaltDeep"},   {"violet", "violetDeep"},
                                           {"crimson", "crimsonDeep"}, {"emerald", "emeraldDeep"},
                                           {"moss", "mossDeep"},       {"plum", "plumDeep"}};

// The token is used three times for a row: as its visible name, as the sample's style name and as
// the key looked up in the theme.
struct TypeSample {
  const char* token;
  const char* sample;
};
constexpr TypeSample kTypeScale[] = {{"display", "25:12"},       {"title", "ROUND 2/6"},
                                     {"heading", "Knee Storm"},  {"body", "Put your gloves on!"},
                                     {"label", "START WORKOUT"}, {"caption", "Rear body kick"}};

// These names also become part of the row names, spaces included: "Lead hook" gives a row called
// "comboLead hook".
constexpr const char* kCombo[] = {"Jab",       "Cross", "Lead hook",
                                  "Rear knee", "Guard", "Rear body kick"};
// The page dots take their count from this array, so adding a duration here adds its dot as well.
constexpr int kPickerSeconds[] = {30, 60, 90, 120, 150, 180};

// Both fields are padded to two digits: 90 gives "01:30". Minutes are not wrapped into hours, and
// even the largest int, 35791394 minutes and 7 seconds, fits the 16 bytes.
std::string MinSec(int seconds) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", seconds / 60, seconds % 60);
  return buf;
}

// W appears only in the return type, so callers must name it. The Result has to be tested before
// it is dereferenced.
template <class W>
Result<W*> child(Panel& panel, Widget& under, std::string_view name) {
  return panel.require<W>(under, name);
}

}  // namespace

// Only stores references and the pointer, so the panel, root, canvas and theme must outlive the
// presenter. The widgets are looked up in Bind().
GalleryPresenter::GalleryPresenter(Panel& panel, Widget& root, Canvas& canvas, Theme& theme,
                                   const engine::Localization* localization)
    : panel_(panel), root_(root), canvas_(canvas), theme_(theme), localization_(localization) {}

// Walks the whole term list once per language and keeps two running maxima. A language with no
// usable text still gets an entry, with empty strings, so the result has one entry per language,
// in the same order.
std::vector<GalleryPresenter::LongestStrings> GalleryPresenter::Longest(
    const engine::Localization& loc) {
  std::vector<LongestStrings> out;
  const auto terms = loc.terms();
  for (const auto& lang : loc.languages()) {
    LongestStrings l{lang.name, {}, {}};
    // Characters, not bytes: accents must not make a string look longer than it is.
    auto length = [](const std::string& s) {
      // UTF-8 continuation bytes have the bit pattern 10xxxxxx, and masking with 0xC0 leaves 0x80
      // for them. Skipping those counts code points: "é" is the bytes C3 A9, of which only C3 is
      // counted.
      return std::count_if(s.begin(), s.end(),
                           [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    };
    for (const auto& term : terms) {
      const auto text = loc.tryTranslate(term, lang.name);
      // A term without a translation in this language is passed over, so it cannot compete for the
      // longest string.
      if (!text) continue;
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // Such terms compete for the movement name and never for the phrase.
      if (term.rfind("ANIM_", 0) == 0) {
        // The strict comparison keeps the first of several equally long texts, which makes the
        // choice follow the order of the terms.
        if (length(*text) > length(l.movement)) l.movement = *text;
      } else if (length(*text) <= 40 && length(*text) > length(l.phrase)) {
        // Only texts of at most 40 characters get here. A text of 41 is ignored rather than cut,
        // so the phrase is always a complete translation.
        l.phrase = *text;
      }
    }
    out.push_back(std::move(l));
  }
  return out;
}

Result<void> GalleryPresenter::Bind() {
  // The steps are member function pointers run in this order, and the first error ends the loop.
  // Steps already done are not undone, so after a failure the panel may be partly filled.
  for (auto step : {&GalleryPresenter::FillSwatches, &GalleryPresenter::FillTypeScale,
                    &GalleryPresenter::FillLists, &GalleryPresenter::FillLanguages,
                    &GalleryPresenter::BindSettings, &GalleryPresenter::BindDemos})
    if (auto r = (this->*step)(); !r) return r;
  return {};
}

Result<void> GalleryPresenter::FillSwatches() {
  auto grid = child<Widget>(panel_, root_, "swatches");
  if (!grid) return grid.error();
  (*grid)->clearChildren();
  // Adds one cell to the grid. A null `to` means a flat colour; otherwise the chip runs from
  // `from` to `to`.
  auto add = [&](const std::string& label, const char* from, const char* to) -> Result<void> {
    auto cell = panel_.instantiate("swatch", **grid);
    if (!cell) return cell.error();
    auto* chip = (*cell)->findAs<Image>("chip");
    auto* name = (*cell)->findAs<Text>("swatchName");
    if (!chip || !name) return engine::fail("gallery: a swatch needs its chip and name");
    // A token the theme lacks is no error here: the default colour stands in for it, and the
    // token's name is still passed along.
    chip->color = ColorValue::themed(from, theme_.colorOr(from, {}));
    if (to) {
      chip->gradient = true;
      chip->gradientTo = ColorValue::themed(to, theme_.colorOr(to, {}));
    }
    name->text = label;
    return {};
  };
  for (const auto& s : kSwatches)
    if (auto r = add(s[1], s[0], nullptr); !r) return r;
  for (const auto& c : kCollections) {
    std::string label = c[0];
    // Only the label copy is capitalised. The token passed to add() stays in lower case, as the
    // theme lookup needs it.
    label[0] = static_cast<char>(std::toupper(label[0]));
    if (auto r = add(label, c[0], c[1]); !r) return r;
  }
  return {};
}

Result<void> GalleryPresenter::FillTypeScale() {
  auto list = child<Widget>(panel_, root_, "typeScale");
  if (!list) return list.error();
  (*list)->clearChildren();
  for (const auto& t : kTypeScale) {
    auto row = panel_.instantiate("typeRow", **list);
    if (!row) return row.error();
    auto* token = (*row)->findAs<Text>("token");
    auto* sample = (*row)->findAs<Text>("sample");
    if (!token || !sample) return engine::fail("gallery: a type row needs its token and sample");
    token->text = t.token;
    sample->text = t.sample;
    sample->textStyle = t.token;
    // When the theme has no text style of this name, the sample keeps the font its template gave
    // it.
    if (const TextStyle* ts = theme_.text(t.token)) sample->font = *ts;
  }
  return {};
}

Result<void> GalleryPresenter::FillLists() {
  auto list = child<ScrollView>(panel_, root_, "listDemo");
  if (!list) return list.error();
  // Rows belong in the scroll view's content widget, not in the view itself, so a view without
  // content is reported as an error.
  Widget* rows = (*list)->content();
  if (!rows) return engine::fail("gallery: listDemo has no content");
  rows->clearChildren();
  for (int i = 1; i <= 14; ++i) {
    auto row = panel_.instantiate("listRow", *rows);
    if (!row) return row.error();
    (*row)->setName("listRow" + std::to_string(i));
    // The durations cycle through four values: rounds 1, 2 and 3 show 01:30, 02:00 and 02:30, and
    // round 4 starts again at 01:00. A row template without a label is accepted and stays as it
    // is.
    if (auto* label = (*row)->findAs<Text>("label"))
      label->text = "Round " + std::to_string(i) + " · " + MinSec(60 + 30 * (i % 4));
  }

  auto picker = child<SnapList>(panel_, root_, "roundPicker");
  if (!picker) return picker.error();
  Widget* items = (*picker)->content();
  if (!items) return engine::fail("gallery: roundPicker has no content");
  items->clearChildren();
  for (int s : kPickerSeconds) {
    auto item = panel_.instantiate("pickerItem", *items);
    if (!item) return item.error();
    // The cast is unchecked, so the root widget of the "pickerItem" template has to be a Text.
    static_cast<Text*>(*item)->text = MinSec(s);
  }
  auto dots = child<PageDots>(panel_, root_, "pickerDots");
  if (!dots) return dots.error();
  (*dots)->count = static_cast<int>(std::size(kPickerSeconds));
  // The handler copies this plain pointer, because the local Result is gone by the time a
  // selection arrives. The dots must therefore live as long as the picker can signal.
  PageDots* d = *dots;
  (*picker)->onSelected.connect([d](int i) { d->current = i; });

  auto scroll = child<ScrollView>(panel_, root_, "reorderScroll");
  if (!scroll) return scroll.error();
  // content() gives a plain Widget, so the cast checks that the layout really put a ReorderList
  // there. A null content ends in the same error.
  auto* order = dynamic_cast<ReorderList*>((*scroll)->content());
  if (!order) return engine::fail("gallery.json: reorderScroll's content is no ReorderList");
  order->clearChildren();
  for (const char* name : kCombo) {
    auto row = panel_.instantiate("reorderRow", *order);
    if (!row) return row.error();
    (*row)->setName(std::string("combo") + name);
    if (auto* label = (*row)->findAs<Text>("label")) label->text = name;
  }
  return {};
}

Result<void> GalleryPresenter::FillLanguages() {
  auto grid = child<Widget>(panel_, root_, "languages");
  if (!grid) return grid.error();
  (*grid)->clearChildren();
  // The grid has been emptied by now, so without a localization it shows no cells, not even
  // placeholder ones from the layout.
  if (!localization_) return {};
  for (const auto& l : Longest(*localization_)) {
    auto cell = panel_.instantiate("languageCell", **grid);
    if (!cell) return cell.error();
    (*cell)->setName("language" + l.language);
    auto* name = (*cell)->findAs<Text>("languageName");
    auto* movement = (*cell)->findAs<Text>("longestName");
    auto* phrase = (*cell)->findAs<Button>("phraseButton");
    if (!name || !movement || !phrase)
      return engine::fail("gallery: a language cell needs its name, tile and button");
    name->text = l.language;
    movement->text = l.movement;
    // LongestStrings carries only the language's name, so its code is looked up again by that
    // name. "en" remains if nothing matches.
    std::string code = "en";
    for (const auto& lang : localization_->languages())
      if (lang.name == l.language) code = lang.code;
    // The translated texts are tagged with their language code; the cell's title, the language's
    // name, is not.
    movement->language = code;
    if (auto* label = phrase->findAs<Text>("label")) {
      label->text = l.phrase;
      label->language = code;
    }
  }
  return {};
}

Result<void> GalleryPresenter::BindSettings() {
  auto dark = child<Toggle>(panel_, root_, "darkTheme");
  auto light = child<Toggle>(panel_, root_, "lightTheme");
  auto normal = child<Toggle>(panel_, root_, "textNormal");
  auto large = child<Toggle>(panel_, root_, "textLarge");
  auto motion = child<Toggle>(panel_, root_, "reducedMotionToggle");
  // The lookups are all made first and checked together, so no handler is connected when one of
  // the toggles is missing.
  for (auto* r : {&dark, &light, &normal, &large, &motion})
    if (!*r) return r->error();
  // The handlers capture these pointers instead of `this`, so they depend on the theme and canvas
  // but not on the presenter.
  Theme* theme = &theme_;
  Canvas* canvas = &canvas_;
  // Builds one handler per variant. The name is kept as a bare pointer, which is fine for the
  // string literals passed below but not for a temporary string.
  auto variant = [theme, canvas](const char* name) {
    return [theme, canvas, name](bool on) {
      // Being switched off does nothing, since the segment switched on does the work. A variant
      // the theme refuses leaves the canvas untouched.
      if (!on || !theme->setVariant(name)) return;
      canvas->applyTheme();
    };
  };
  (*dark)->onValueChanged.connect(variant("dark"));
  (*light)->onValueChanged.connect(variant("light"));
  (*dark)->setIsOn(theme_.variant() == "dark", false);
  (*light)->setIsOn(theme_.variant() == "light", false);
  (*normal)->onValueChanged.connect([canvas](bool on) {
    if (on) canvas->textScale = 1;
  });
  (*large)->onValueChanged.connect([canvas](bool on) {
    // The segments are later set by comparing the scale with 1, so a starting scale of 1.1 selects
    // "large" while the canvas keeps 1.1 until a segment is used.
    if (on) canvas->textScale = 1.3f;
  });
  (*large)->setIsOn(canvas_.textScale > 1, false);
  (*normal)->setIsOn(canvas_.textScale <= 1, false);
  (*motion)->setIsOn(canvas_.reducedMotion, false);
  (*motion)->onValueChanged.connect([canvas](bool on) { canvas->reducedMotion = on; });
  return {};
}

// Needs the three step pointers, so BindDemos() must have set them. Each button is disabled at its
// end of the 30 to 300 second range.
void GalleryPresenter::ShowRoundSeconds() {
  stepValue_->text = MinSec(roundSeconds_);
  stepDown_->interactable = roundSeconds_ > 30;
  stepUp_->interactable = roundSeconds_ < 300;
}

Result<void> GalleryPresenter::BindDemos() {
  auto value = child<Text>(panel_, root_, "stepValue");
  auto down = child<Button>(panel_, root_, "stepDown");
  auto up = child<Button>(panel_, root_, "stepUp");
  auto password = child<InputField>(panel_, root_, "passwordField");
  auto show = child<Toggle>(panel_, root_, "showPasswordToggle");
  auto showIcon = child<Icon>(panel_, root_, "showIcon");
  auto effect = child<TextEffect>(panel_, root_, "captionEffect");
  auto play = child<Button>(panel_, root_, "playEffectButton");
  auto slide = child<Toggle>(panel_, root_, "slideToggle");
  auto card = child<Widget>(panel_, root_, "slideCard");
  auto volume = child<Slider>(panel_, root_, "volumeSlider");
  auto ring = child<Image>(panel_, root_, "ringFill");
  auto ringText = child<Text>(panel_, root_, "ringText");
  // Every lookup is tested before anything is stored or connected, so a missing widget leaves the
  // demonstrations wholly unbound.
  if (!value) return value.error();
  if (!down) return down.error();
  if (!up) return up.error();
  if (!password) return password.error();
  if (!show) return show.error();
  if (!showIcon) return showIcon.error();
  if (!effect) return effect.error();
  if (!play) return play.error();
  if (!slide) return slide.error();
  if (!card) return card.error();
  if (!volume) return volume.error();
  if (!ring) return ring.error();
  if (!ringText) return ringText.error();

  // Kept as members because the click handlers reach them through ShowRoundSeconds(). Those
  // handlers capture `this`, so the presenter must stay alive while the buttons can be clicked.
  stepValue_ = *value;
  stepDown_ = *down;
  stepUp_ = *up;
  (*down)->onClick.connect([this] {
    // The clamp holds the lower limit even if a click arrives at the limit: 30 - 30 gives 0, which
    // becomes 30 again.
    roundSeconds_ = std::max(30, roundSeconds_ - 30);
    ShowRoundSeconds();
  });
  (*up)->onClick.connect([this] {
    roundSeconds_ = std::min(300, roundSeconds_ + 30);
    ShowRoundSeconds();
  });
  // Shows the starting value, 00:30, with the down button disabled before the first click.
  ShowRoundSeconds();

  InputField* field = *password;
  Icon* icon = *showIcon;
  (*show)->onValueChanged.connect([field, icon](bool on) {
    field->revealed = on;
    icon->icon = on ? "visibility_off" : "visibility";
  });

  TextEffect* fx = *effect;
  (*play)->onClick.connect([fx] { fx->play(); });

  // The toggle runs one named tween forwards or backwards. The tweens belong to the panel, so the
  // pointer is good only as long as the panel is.
  Tweens* tweens = &panel_.tweens();
  (*slide)->onValueChanged.connect([tweens](bool on) {
    if (on)
      tweens->play("SlideDemoCard");
    else
      tweens->playBackwards("SlideDemoCard");
  });
  (*card)->alpha = 0;

  Image* fill = *ring;
  Text* percent = *ringText;
  // Adding 0.5 before the cast rounds to the nearest whole percent for values from 0 up: 0.506
  // gives 51.1 and shows 51.
  auto showVolume = [fill, percent](float v) {
    fill->fillAmount = v;
    percent->text = std::to_string(static_cast<int>(v * 100 + 0.5f));
  };
  (*volume)->onValueChanged.connect(showVolume);
  // Called once by hand so that the ring and its number match the slider before it is first moved.
  showVolume((*volume)->value());
  return {};
}

}  // namespace kavro
