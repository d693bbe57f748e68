// 2D drawing costs: opening the fonts, shaping and laying out a 200-character line (target: under
// 50 us), building the draw list of a large text panel, and a whole 1920 x 1080 frame of a sheet of
// widgets on the machine's GL (software here), with its draw calls. KAVRO_BENCH_PNG=DIR also writes
// that frame to DIR/draw2d-sheet.png to look at.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/resources.h"
#include "engine/draw2d/draw_list.h"
#include "engine/draw2d/gl/renderer2d.h"
#include "engine/render/renderer.h"
#include "engine/text/fonts.h"
#include "engine/text/text_layout.h"

namespace {

using namespace engine::draw2d;
using engine::text::Fonts;
using engine::text::HAlign;
using engine::text::TextOptions;
using engine::text::TextStyle;
using engine::text::VAlign;

// Loads the fonts on the first call and returns the same instance from then on. A failed load is
// kept as null and not tried again, so each benchmark checks for null before it dereferences the
// result. The static keeps ownership.
Fonts* fonts() {
  static std::unique_ptr<Fonts> f = [] {
    auto r = Fonts::load(Fonts::defaultDir(engine::Resources(engine::Resources::defaultRoot())));
    return r ? std::move(r.value()) : nullptr;
  }();
  return f.get();
}

// Opening the app's fonts, part of a cold start.
void BM_FontsLoad(benchmark::State& state) {
  const auto dir = Fonts::defaultDir(engine::Resources(engine::Resources::defaultRoot()));
  for (auto _ : state) {
    // The fonts are released at the end of each pass, inside the timed loop, so the figure covers
    // freeing them as well as loading.
    auto f = Fonts::load(dir);
    if (!f) return state.SkipWithError(f.message().c_str());
    benchmark::DoNotOptimize(f->get());
  }
}
BENCHMARK(BM_FontsLoad)->Unit(benchmark::kMillisecond);

// Has accented letters and ß, which take two bytes each in UTF-8, so byte offsets into it are not
// character offsets.
const std::string kSentence =
    "Schärfe deine Handschnelligkeit mit schnellen, fließenden Kombinationen bei steigendem "
    "Tempo. Aiguise ta vitesse de bras avec des enchaînements rapides et fluides sur un tempo "
    "qui monte, round après round, sans jamais lâcher la garde.";

void BM_ShapeLine200(benchmark::State& state) {
  if (!fonts()) return state.SkipWithError("no fonts");
  // substr counts bytes, so the line has somewhat fewer than 200 characters.
  const std::string line = kSentence.substr(0, 200);
  TextStyle style;
  TextOptions options;
  options.width = 4000;
  // A different text each time (a number in front), so every call shapes afresh.
  std::string text = line;
  int n = 0;
  for (auto _ : state) {
    // The number runs from 100000 to 999999 and so has six digits at all times. On the first pass
    // it replaces exactly the six bytes of "Schär", where ä takes two, leaving no half letter
    // behind; after that it replaces the previous number. A text comes back only after 900,000
    // passes.
    const std::string number = std::to_string(100000 + (n++ % 900000));
    text.replace(0, number.size(), number);
    auto layout = engine::text::layoutText(*fonts(), text, style, options);
    benchmark::DoNotOptimize(layout.glyphs.data());
  }
}
BENCHMARK(BM_ShapeLine200)->Unit(benchmark::kMicrosecond);

// A panel of 40 wrapped paragraphs of body text, laid out once (as widgets keep them) and drawn.
void BM_TextPanelDrawList(benchmark::State& state) {
  if (!fonts()) return state.SkipWithError("no fonts");
  std::vector<engine::text::TextLayout> layouts;
  TextStyle style;
  style.lineHeight = 1.5f;
  TextOptions options;
  options.width = 560;
  // Laid out before the loop, so only turning finished layouts into draw commands is timed.
  for (int i = 0; i < 40; ++i)
    layouts.push_back(engine::text::layoutText(*fonts(), kSentence, style, options));
  DrawList list(1.5f);
  std::size_t glyphs = 0;
  for (auto _ : state) {
    // Without this the quads of all passes would pile up in the list, and both the time and the
    // glyph count would grow with the iterations.
    list.clear();
    float y = 0;
    for (const auto& l : layouts) {
      engine::text::drawText(list, *fonts(), l, {20, y});
      // Stacks the paragraphs by their laid-out height with a gap of 8.
      y += l.size.y + 8;
    }
    glyphs = list.glyphQuads().size();
    benchmark::DoNotOptimize(list.commands().data());
  }
  state.counters["glyphs"] = static_cast<double>(glyphs);
}
BENCHMARK(BM_TextPanelDrawList)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// A sheet of widgets in the design's look, built as a widget tree would build it.

constexpr Color kNight = Color::hex(0x0E0F12);
constexpr Color kGraphite = Color::hex(0x16181D);
constexpr Color kSlate = Color::hex(0x1F2228);
constexpr Color kIron = Color::hex(0x2A2E36);
constexpr Color kSteel = Color::hex(0x3A3F49);
constexpr Color kAsh = Color::hex(0x8A919E);
constexpr Color kMist = Color::hex(0xB7BDC8);
constexpr Color kSnow = Color::hex(0xF4F5F7);
constexpr Color kEmber = Color::hex(0xFF7A1A);
constexpr Color kInk = Color::hex(0x16110C);
constexpr Color kTide = Color::hex(0x3FC7E4);

// Two black layers, a close one and a wider, fainter one. The movement tiles use this pair; the
// panel behind the training clock uses the larger one below.
const std::vector<Shadow> kElevation1{{{0, 1}, 2, 0, {0, 0, 0, 0.35f}},
                                      {{0, 4}, 12, 0, {0, 0, 0, 0.25f}}};
const std::vector<Shadow> kElevation2{{{0, 8}, 24, 0, {0, 0, 0, 0.45f}},
                                      {{0, 24}, 64, 0, {0, 0, 0, 0.35f}}};

// Drawing helpers over a list and fonts it only refers to, so both must outlive it. Each helper
// appends to the list at once, which makes the order of the calls the painting order: backgrounds
// first, text and icons after them.
struct Sheet {
  DrawList& list;
  Fonts& f;

  // Lays the text out anew on every call and draws it at the corner of its box; nothing is kept.
  // This is why the sheet benchmarks include the cost of layout.
  void text(std::string_view s, Rect box, const TextStyle& st, HAlign h = HAlign::Left,
            VAlign v = VAlign::Middle, bool rich = false) {
    TextOptions o;
    o.width = box.w;
    o.height = box.h;
    o.align = h;
    o.valign = v;
    o.rich = rich;
    // The smallest size allowed is 60 % of the one asked for: 16 gives 9.6.
    o.minSize = st.size * 0.6f;
    auto layout = engine::text::layoutText(f, s, st, o);
    engine::text::drawText(list, f, layout, {box.x, box.y});
  }
  static TextStyle style(const char* family, int weight, float size, Color c, float track = 0,
                         bool tnum = false) {
    TextStyle s;
    s.family = family;
    s.weight = weight;
    s.size = size;
    s.color = c;
    s.tracking = track;
    s.tabularFigures = tnum;
    s.lineHeight = 1.2f;
    return s;
  }
  // Icons are text in an icon font: the name is looked up, and the string found is drawn centred
  // in the box. A name the fonts do not know draws nothing.
  void icon(const char* name, Rect box, float size, Color c) {
    if (auto s = f.icon(name)) text(*s, box, style("Material Icons", 400, size, c), HAlign::Center);
  }
  void overline(std::string_view s, float x, float y) {
    text(s, {x, y, 400, 18}, style("Inter", 600, 13, kAsh, 0.08f));
  }
  // Draws focus outline, body and label from back to front. pressed is a scale factor, not a flag:
  // 1 means at rest, and 0.98 shrinks a button of 117 x 52 to 114.66 x 50.96 around its centre,
  // label and outline included.
  void button(Rect r, std::string_view label, Color fill, Color ink, bool focus, float pressed,
              bool ring = false) {
    if (pressed != 1) list.pushTransform(Transform::scaleAround(r.center(), pressed));
    // The outline lies 5 outside the button, so its corner radius is 12 + 5 = 17, which keeps both
    // curves concentric. It has no fill.
    if (focus)
      list.box(r.inflated(5), BoxStyle{.radii = CornerRadii::all(17), .border = {2, kSnow}});
    list.box(
        r,
        BoxStyle{.fill = fill, .radii = CornerRadii::all(12), .border = {ring ? 1.5f : 0, kSteel}});
    text(label, r, style("Inter", 600, 16, ink, 0.02f), HAlign::Center);
    // Must test the same condition as the push above, or the transform would leak into everything
    // drawn later.
    if (pressed != 1) list.popTransform();
  }
  void tile(Rect r, std::string_view label, int state) {
    // 0 upcoming, 1 live, 2 done, 3 guard beat.
    if (state == 2) list.pushOpacity(0.45f);
    // Live tiles grow around their centre: 180 x 118 becomes 192.6 x 126.26. That adds 6.3 on each
    // side and still fits the gap of 10 between tiles.
    if (state == 1) list.pushTransform(Transform::scaleAround(r.center(), 1.07f));
    const Color fill = state == 1 ? kEmber : kGraphite;
    list.box(r, BoxStyle{.fill = fill,
                         .radii = CornerRadii::all(16),
                         .border = {state == 1 ? 3.0f : 1.0f, state == 1 ? kSnow : kIron},
                         .shadows = kElevation1});
    // Dark ink on the live tile's bright fill, a dimmed one for the guard beat and light ink for
    // the rest.
    const Color ink = state == 1 ? kInk : state == 3 ? kAsh : kSnow;
    icon("sports_mma", {r.x, r.y + 12, r.w, 64}, 56, ink);
    text(label, {r.x + 8, r.bottom() - 36, r.w - 16, 24}, style("Inter", 700, 14, ink, 0.04f),
         HAlign::Center);
    // A tile has one state, so at most one of the two pushes above took place, and only that one
    // is undone here.
    if (state == 1) list.popTransform();
    if (state == 2) list.popOpacity();
  }
};

// Appends the whole sheet in fixed coordinates of 1280 x 720 units, from back to front. It does
// not clear the list, which is left to the caller, and each transform, opacity and clip it pushes
// is popped again before it returns.
void buildSheet(DrawList& list, Fonts& f) {
  Sheet s{list, f};
  list.rect({0, 0, 1280, 720}, kNight);
  s.overline("COLOURS", 36, 24);
  const std::array<std::pair<Color, const char*>, 12> swatches{
      {{kNight, "Night"},
       {kGraphite, "Graphite"},
       {kSlate, "Slate"},
       {kIron, "Iron"},
       {kSteel, "Steel"},
       {kAsh, "Ash"},
       {kMist, "Mist"},
       {kSnow, "Snow"},
       {kEmber, "Ember"},
       {Color::hex(0xFF9245), "Ember Hover"},
       {Color::hex(0xE5650A), "Ember Pressed"},
       {kTide, "Tide"}}};
  for (std::size_t i = 0; i < swatches.size(); ++i) {
    // Six swatches to a row: number 7 lands in column 1 of row 1, at x = 107.5 and y = 126.
    const float x = 36 + static_cast<float>(i % 6) * 71.5f, y = 50 + static_cast<float>(i / 6) * 76;
    list.box({x, y, 62, 50}, BoxStyle{.fill = swatches[i].first,
                                      .radii = CornerRadii::all(12),
                                      .border = {1, Color::white(0.08f)}});
    // The label box reaches 6 beyond the swatch on both sides, which gives longer names room and
    // keeps them centred under it.
    s.text(swatches[i].second, {x - 6, y + 52, 74, 16}, Sheet::style("Inter", 500, 12, kMist),
           HAlign::Center);
  }
  s.overline("COLLECTION COLOURS (CARDS ONLY)", 36, 202);
  const std::array<std::pair<std::uint32_t, std::uint32_t>, 6> gradients{{{0x3B5BDB, 0x16205A},
                                                                          {0x7C3AED, 0x2A0F5C},
                                                                          {0xD42A4A, 0x530A1B},
                                                                          {0x12A07A, 0x053B2E},
                                                                          {0x5E9A2A, 0x1F360C},
                                                                          {0xB8287F, 0x420A31}}};
  for (std::size_t i = 0; i < gradients.size(); ++i)
    list.box({36 + static_cast<float>(i) * 71.5f, 228, 62, 50},
             BoxStyle{.fill = Paint::linear(135, Color::hex(gradients[i].first),
                                            Color::hex(gradients[i].second)),
                      .radii = CornerRadii::all(12)});

  s.overline("TYPE SCALE (INTER, INTER DISPLAY)", 36, 304);
  struct Row {
    const char* token;
    const char* sample;
    TextStyle st;
    float h;
  } rows[] = {
      {"display", "25:12", Sheet::style("Inter Display", 900, 64, kSnow, -0.01f, true), 64},
      {"title", "ROUND 2/6", Sheet::style("Inter Display", 800, 40, kSnow, 0.01f), 52},
      {"heading", "Knee Storm", Sheet::style("Inter", 700, 24, kSnow), 34},
      {"body", "Put your gloves on!", Sheet::style("Inter", 400, 16, kSnow), 26},
      {"label", "START WORKOUT", Sheet::style("Inter", 600, 14, kSnow, 0.04f), 24},
      {"caption", "Rear body kick", Sheet::style("Inter", 500, 12, kSnow, 0.02f), 22},
  };
  // Each row moves y on by its height plus 10. From 330 the rows start at 404, 466, 510, 546 and
  // 580, and the last one ends at 612, just above the panel at 620. A taller or an extra row would
  // run into it.
  float y = 330;
  for (const Row& r : rows) {
    // Token and sample share a box height and are both aligned to the bottom, so the small name
    // sits low beside the large text.
    s.text(r.token, {36, y, 70, r.h}, Sheet::style("Inter", 500, 13, kMist), HAlign::Left,
           VAlign::Bottom);
    s.text(r.sample, {114, y, 340, r.h}, r.st, HAlign::Left, VAlign::Bottom);
    list.rect({36, y + r.h + 4, 420, 1}, kIron);
    y += r.h + 10;
  }

  s.overline("PRIMARY BUTTON", 492, 24);
  const char* states[] = {"Normal", "Hover", "Pressed", "Focused", "Disabled", "Working"};
  const Color primary[] = {kEmber, Color::hex(0xFF9245), Color::hex(0xE5650A), kEmber, kIron,
                           kEmber};
  const Color secondary[] = {kIron, Color::hex(0x343944), Color::hex(0x22262D), kIron, kIron,
                             kNight};
  // i indexes states, primary and secondary together, so the three arrays must keep the same order
  // and length. Index 2 is also drawn scaled down, 3 with the focus outline, and 4 with dimmed
  // ink.
  for (int i = 0; i < 6; ++i) {
    // At steps of 127 the last button starts at 1127 and ends at 1244, the same right edge as the
    // stepper and the error bar below.
    const Rect r{492 + static_cast<float>(i) * 127, 50, 117, 52};
    s.button(r, i == 5 ? "Loading" : "Start", primary[i], i == 4 ? kAsh : kInk, i == 3,
             i == 2 ? 0.98f : 1);
    s.text(states[i], {r.x, r.bottom() + 6, r.w, 16}, Sheet::style("Inter", 500, 12, kMist),
           HAlign::Center);
    // The second row has the same columns. Its last one shows a ghost button, the only one with a
    // border, instead of the working state.
    const Rect q{r.x, 162, r.w, r.h};
    s.button(q, i == 5 ? "Demo" : "Stats", secondary[i], i == 4 ? kAsh : kSnow, i == 3,
             i == 2 ? 0.98f : 1, i == 5);
    s.text(i == 5 ? "Ghost" : states[i], {q.x, q.bottom() + 6, q.w, 16},
           Sheet::style("Inter", 500, 12, kMist), HAlign::Center);
  }
  s.overline("SECONDARY BUTTON", 492, 136);

  // Switches, a segmented control, a stepper.
  const char* switchLabels[] = {"Off", "On", "Focused", "Disabled"};
  for (int i = 0; i < 4; ++i) {
    const Rect track{492 + static_cast<float>(i) * 68, 262, 52, 32};
    // Only the first switch is off; the focused and disabled ones are drawn switched on.
    const bool on = i > 0;
    if (i == 3) list.pushOpacity(0.45f);
    if (i == 2)
      list.box(track.inflated(5), BoxStyle{.radii = CornerRadii::all(999), .border = {2, kSnow}});
    list.box(track, BoxStyle{.fill = on ? kEmber : kSteel, .radii = CornerRadii::all(999)});
    // The knob is 24 wide and keeps 4 clear of the track's end on either side. For the second
    // switch the track runs from 560 to 612, so the knob starts at 584.
    const float kx = on ? track.right() - 28 : track.x + 4;
    list.box({kx, track.y + 4, 24, 24},
             BoxStyle{.fill = on ? kInk : kMist, .radii = CornerRadii::all(999)});
    if (i == 3) list.popOpacity();
    s.text(switchLabels[i], {track.x - 8, 298, track.w + 16, 16},
           Sheet::style("Inter", 500, 12, kMist), HAlign::Center);
  }
  const Rect seg{764, 256, 232, 44};
  list.box(seg, BoxStyle{.fill = kGraphite, .radii = CornerRadii::all(12), .border = {1, kIron}});
  const char* segs[] = {"EDM", "Pop", "Rock"};
  for (int i = 0; i < 3; ++i) {
    // Three cells of 74 at steps of 75, with 4 around them, fill the control exactly: 4 + 150 + 74
    // + 4 = 232. Changing the number of cells means changing these numbers too.
    const Rect r{seg.x + 4 + static_cast<float>(i) * 75, seg.y + 4, 74, 36};
    if (i == 1) list.box(r, BoxStyle{.fill = Color::hex(0x434955), .radii = CornerRadii::all(8)});
    s.text(segs[i], r, Sheet::style("Inter", 600, 15, i == 1 ? kSnow : kMist), HAlign::Center);
  }
  const Rect stepper{1012, 254, 232, 50};
  list.box(stepper, BoxStyle{.fill = kGraphite, .radii = CornerRadii::all(12)});
  list.box({stepper.x + 4, stepper.y + 5, 40, 40},
           BoxStyle{.fill = kIron, .radii = CornerRadii::all(10)});
  list.box({stepper.right() - 44, stepper.y + 5, 40, 40},
           BoxStyle{.fill = kIron, .radii = CornerRadii::all(10)});
  s.icon("remove", {stepper.x + 4, stepper.y + 5, 40, 40}, 24, kAsh);
  s.icon("add", {stepper.right() - 44, stepper.y + 5, 40, 40}, 24, kSnow);
  // Centred over the whole stepper, which works because the two buttons are the same size and
  // equally far from its ends.
  s.text("00:00", stepper, Sheet::style("Inter", 700, 22, kSnow, 0, true), HAlign::Center);

  s.overline("MOVEMENT TILES", 492, 340);
  const char* tiles[] = {"JAB", "CROSS", "JAB", "GUARD"};
  // The index is also passed as the tile's state, so the row shows upcoming, live, done and guard
  // beat in that order.
  for (int i = 0; i < 4; ++i)
    s.tile({492 + static_cast<float>(i) * 190, 366, 180, 118}, tiles[i], i);

  // Chips and an inline error.
  s.overline("CHIPS \xC2\xB7 INLINE ERROR", 492, 516);
  // The widths are set by hand, not measured from the labels. A label gets w - 32: 28 on the left
  // for the icon and 4 on the right, so "Medium" has 64.
  struct Chip {
    const char* icon;
    const char* label;
    Color fill, ink;
    float w;
  } chips[] = {{"bar_chart", "Medium", kIron, kSnow, 96},
               {"schedule", "35 min", kIron, kSnow, 88},
               {"close", "Hard", Color::hex(0xFF7A1A, 0.16f), kSnow, 72},
               {"directions_run", "Rest 00:40", Color::hex(0x3FC7E4, 0.16f), kTide, 116}};
  float cx = 492;
  for (const Chip& c : chips) {
    const Rect r{cx, 542, c.w, 30};
    list.box(r, BoxStyle{.fill = c.fill, .radii = CornerRadii::all(8)});
    s.icon(c.icon, {r.x + 4, r.y, 24, 30}, 16, c.ink);
    s.text(c.label, {r.x + 28, r.y, r.w - 32, 30}, Sheet::style("Inter", 600, 14, c.ink));
    // The chips start at 492, 596, 692 and 772, with 8 between them.
    cx += c.w + 8;
  }
  const Rect err{492, 580, 752, 46};
  list.box(err, BoxStyle{.fill = kGraphite, .radii = CornerRadii::all(12), .border = {1, kIron}});
  s.icon("cloud_off", {err.x + 12, err.y, 24, err.h}, 22, kMist);
  // The last argument turns on rich text, without which the tags would not be read as markup.
  s.text(
      "<b>No connection.</b> <color=#B7BDC8>Your trainings are kept and will sync "
      "later.</color>",
      {err.x + 48, err.y, 560, err.h}, Sheet::style("Inter", 400, 15, kSnow), HAlign::Left,
      VAlign::Middle, true);
  s.text("Try again", {err.right() - 110, err.y, 96, err.h}, Sheet::style("Inter", 700, 15, kEmber),
         HAlign::Right);

  // The training clock: a ring with a radial fill and the big numerals in it, over glass.
  const Rect panel{36, 620, 420, 92};
  // The clip has the panel's own shape and radius, so the parts of its shadows that fall outside
  // the panel are cut off. It is popped before the ring and texts are drawn.
  list.pushClip(panel, 16);
  list.box(panel, BoxStyle{.fill = Color::hex(0x16181D, 0.66f),
                           .radii = CornerRadii::all(16),
                           .shadows = kElevation2});
  list.popClip();
  const Rect ring{48, 628, 76, 76};
  // A full pale ring as the track, then the same box in the accent colour, masked to 0.3 of the
  // turn. Both have a border and no fill, so the centre stays open for the numerals.
  list.box(ring, BoxStyle{.radii = CornerRadii::all(999), .border = {5, Color::white(0.16f)}});
  list.box(ring, BoxStyle{.radii = CornerRadii::all(999),
                          .border = {5, kEmber},
                          .mask = FillMask::radial(0.3f)});
  s.text("25\n<color=#B7BDC8>12</color>", ring,
         Sheet::style("Inter Display", 900, 28, kSnow, 0, true), HAlign::Center, VAlign::Middle,
         true);
  s.text("ROUND 2<color=#B7BDC8>/6</color>", {140, 628, 300, 40},
         Sheet::style("Inter Display", 800, 32, kSnow, 0.01f), HAlign::Left, VAlign::Middle, true);
  // The same pairing for the bar: a pale track, then the accent colour masked to 0.35, which is
  // 105 of the 300 units.
  list.box({140, 676, 300, 8}, BoxStyle{.fill = Color::white(0.16f), .radii = CornerRadii::all(4)});
  list.box({140, 676, 300, 8},
           BoxStyle{.fill = kEmber, .radii = CornerRadii::all(4), .mask = FillMask::bar(0.35f)});
}

// Building the sheet's draw list, every text laid out afresh (widgets keep their layouts, so a
// real frame costs less).
void BM_SheetDrawList(benchmark::State& state) {
  if (!fonts()) return state.SkipWithError("no fonts");
  DrawList list(1.5f);
  for (auto _ : state) {
    list.clear();
    buildSheet(list, *fonts());
    benchmark::DoNotOptimize(list.commands().data());
  }
  // Read after the loop, when the list still holds the last pass.
  state.counters["commands"] = static_cast<double>(list.commands().size());
}
BENCHMARK(BM_SheetDrawList)->Unit(benchmark::kMicrosecond);

// Sizes 12 to 128 at one pixel per unit, light on the dark theme and dark on the light one.
void buildTypeRamp(DrawList& list, Fonts& f) {
  // Draws the same seven rows twice, side by side in halves of 640, so the two themes can be
  // compared line by line. Expects a target of 1280 x 720 units.
  Sheet s{list, f};
  list.rect({0, 0, 640, 720}, kNight);
  list.rect({640, 0, 640, 720}, Color::hex(0xF4F5F7));
  const float sizes[] = {12, 14, 16, 24, 40, 64, 128};
  for (int half = 0; half < 2; ++half) {
    // Starts again for each half, which keeps the rows level. Each row adds 1.2 times its size
    // plus 6, so size 12 moves y from 16 to 36.4; the row of 128 starts at 256 and ends at 409.6,
    // well inside the 720.
    float y = 16;
    const Color ink = half == 0 ? kSnow : Color::hex(0x16181D);
    for (float size : sizes) {
      // From 40 up the row shows large numerals in the heavy display face with tabular figures;
      // smaller sizes show a line of body text.
      const bool big = size >= 40;
      TextStyle st =
          Sheet::style(big ? "Inter Display" : "Inter", big ? 900 : 400, size, ink, 0, big);
      s.text(big ? "25:12 Ag" : "Schlaghand gerade, Enchaînement 0123",
             {16.0f + half * 640, y, 620, size * 1.2f}, st);
      y += size * 1.2f + 6;
    }
  }
}

void BM_SheetFrame1920x1080(benchmark::State& state) {
  if (!fonts()) return state.SkipWithError("no fonts");
  // The GL context has to exist before the renderer that draws with it. As it is declared first,
  // it is also destroyed last, after the renderer has gone.
  auto context = engine::render::Renderer::createHeadless();
  if (!context) return state.SkipWithError(context.message().c_str());
  auto renderer = GlRenderer::create();
  if (!renderer) return state.SkipWithError(renderer.message().c_str());
  auto canvas = (*renderer)->createCanvas(1920, 1080);
  if (!canvas) return state.SkipWithError(canvas.message().c_str());
  // The scale of 1.5 maps the sheet's 1280 x 720 units onto the canvas of 1920 x 1080 pixels;
  // changing one means changing the other.
  DrawList list(1.5f);
  for (auto _ : state) {
    list.clear();
    buildSheet(list, *fonts());
    (*renderer)->draw(list, GlRenderer::targetOf(*canvas, kNight));
    // Waiting for the frame makes the time the frame's, as presenting it would.
    auto px = (*renderer)->readPixels(*canvas);
    benchmark::DoNotOptimize(px->rgba.data());
  }
  state.counters["commands"] = static_cast<double>(list.commands().size());
  // lastFrame describes the most recent draw, so these are read before the type ramp below is
  // drawn and would replace the sheet's figures.
  state.counters["drawCalls"] = (*renderer)->lastFrame().drawCalls;
  state.counters["quads"] = (*renderer)->lastFrame().quads;
  // Runs after the timed loop, so writing the pictures does not affect the result. The canvas
  // still holds the last frame drawn.
  if (const char* dir = std::getenv("KAVRO_BENCH_PNG")) {
    auto px = (*renderer)->readPixels(*canvas);
    if (px) (void)engine::render::writePng(std::filesystem::path(dir) / "draw2d-sheet.png", *px);
    // Canvas and list both use 1280 x 720 at scale 1 here, so the ramp's sizes are true pixel
    // sizes.
    auto small = (*renderer)->createCanvas(1280, 720);
    DrawList ramp(1);
    buildTypeRamp(ramp, *fonts());
    if (small) {
      (*renderer)->draw(ramp, GlRenderer::targetOf(*small, kNight));
      if (auto img = (*renderer)->readPixels(*small))
        (void)engine::render::writePng(std::filesystem::path(dir) / "draw2d-type.png", *img);
      (*renderer)->destroyCanvas(*small);
    }
  }
  (*renderer)->destroyCanvas(*canvas);
}
// Real time also counts waiting for the frame and rendering done on other threads, which the CPU
// time of this thread would miss.
BENCHMARK(BM_SheetFrame1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
