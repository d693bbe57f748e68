// UI costs: layout plus draw-list building of a 200-widget panel (target: under 0.5 ms), a
// whole frame of the gallery at 1920 x 1080 on the GL renderer (software here: reported), and
// the start of the UI — fonts, theme, layout files, renderer — to its first drawn frame
// (target: under 300 ms).
#include <benchmark/benchmark.h>

#include <memory>

#include "app/gallery/ui_app.h"
#include "engine/core/resources.h"
#include "engine/platform/gl_context.h"
#include "engine/platform/window.h"
#include "engine/ui/draw.h"
#include "engine/ui/widgets.h"

namespace {

namespace ui = engine::ui;

engine::text::Fonts& fonts() {
  static std::unique_ptr<engine::text::Fonts> f = [] {
    auto loaded = engine::text::Fonts::load(
        engine::text::Fonts::defaultDir(engine::Resources(engine::Resources::defaultRoot())));
    return loaded ? std::move(loaded.value()) : nullptr;
  }();
  return *f;
}

// A list panel as the catalogue has them: 40 rows of a card with a picture, a title, a caption,
// two chips and a button: 200 widgets with the containers.
void BuildPanel(ui::Widget& root) {
  auto& view = root.add<ui::ScrollView>("list");
  auto& content = view.add<ui::Widget>("content");
  content.setAnchors({0, 1}, {1, 1});
  content.pivot = {0.5f, 1};
  content.fitHeight = ui::Fit::Preferred;
  auto& column = content.setLayoutGroup<ui::VerticalLayoutGroup>();
  column.padding = {40, 40, 24, 24};
  column.spacing = 12;
  for (int i = 0; i < 33; ++i) {
    auto& row = content.add<ui::Button>("row" + std::to_string(i));
    row.radius = 16;
    row.color = ui::Color{0.086f, 0.094f, 0.114f, 1};
    row.layout.preferredHeight = 88;
    auto& h = row.setLayoutGroup<ui::HorizontalLayoutGroup>();
    h.padding = {16, 16, 12, 12};
    h.spacing = 12;
    auto& pic = row.add<ui::Image>("picture");
    pic.layout.preferredWidth = 64;
    pic.radius = 12;
    pic.color = ui::Color{0.23f, 0.36f, 0.86f, 1};
    auto& texts = row.add<ui::Widget>("texts");
    texts.layout.flexibleWidth = 1;
    texts.setLayoutGroup<ui::VerticalLayoutGroup>().spacing = 4;
    auto& title = texts.add<ui::Text>("title", "Knee Storm " + std::to_string(i));
    title.font.size = 18;
    title.font.weight = 700;
    auto& caption = texts.add<ui::Text>("caption", "6 rounds · 35 min · Hard");
    caption.font.size = 13;
    auto& go = row.add<ui::Icon>("go", "chevron_right");
    go.layout.preferredWidth = 24;
  }
}

void BM_LayoutAndDrawList200Widgets(benchmark::State& state) {
  ui::Canvas canvas;
  canvas.setPixelSize({1280, 720});
  canvas.scaler = {{1280, 720}, 0};
  ui::FontMeasurer measurer(fonts());
  canvas.setTextMeasurer(&measurer);
  BuildPanel(canvas.root());
  engine::draw2d::DrawList list;
  double t = 0;
  canvas.update({0, 0, 0, 0});
  int widgets = 0;
  std::function<void(const ui::Widget&)> count = [&](const ui::Widget& w) {
    ++widgets;
    for (const auto& c : w.children()) count(*c);
  };
  count(canvas.root());
  for (auto _ : state) {
    t += 1.0 / 60;
    canvas.update({1.0 / 60, 1.0 / 60, t, t});
    ui::emitDrawList(canvas, list, &measurer);
    benchmark::DoNotOptimize(list.commands().data());
  }
  state.counters["widgets"] = widgets;
  state.counters["commands"] = static_cast<double>(list.commands().size());
}
BENCHMARK(BM_LayoutAndDrawList200Widgets)->Unit(benchmark::kMicrosecond);

void BM_GalleryFrame1920x1080(benchmark::State& state) {
  auto window = engine::platform::NullWindow::withScreen({{1920, 1080}, 1});
  if (!window) {
    state.SkipWithError(window.message().c_str());
    return;
  }
  auto host = kavro::UiHost::create(**window);
  if (!host) {
    state.SkipWithError(host.message().c_str());
    return;
  }
  for (int i = 0; i < 10; ++i) (*host)->frame(1.0 / 60);
  for (auto _ : state) {
    (*host)->frame(1.0 / 60);
    // Reading one pixel waits for the frame to be drawn.
    auto px = engine::platform::readFramebuffer((*window)->gl()->screenFramebuffer(), {1, 1});
    benchmark::DoNotOptimize(px);
  }
  state.counters["commands"] = static_cast<double>((*host)->drawList().commands().size());
}
BENCHMARK(BM_GalleryFrame1920x1080)->Unit(benchmark::kMillisecond);

void BM_ColdStartToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    auto window = engine::platform::NullWindow::withScreen({{1280, 720}, 1});
    if (!window) {
      state.SkipWithError(window.message().c_str());
      return;
    }
    auto host = kavro::UiHost::create(**window);
    if (!host) {
      state.SkipWithError(host.message().c_str());
      return;
    }
    (*host)->frame(1.0 / 60);
    auto px = engine::platform::readFramebuffer((*window)->gl()->screenFramebuffer(), {1, 1});
    benchmark::DoNotOptimize(px);
  }
}
BENCHMARK(BM_ColdStartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
