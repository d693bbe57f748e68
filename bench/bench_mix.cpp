// The mix report over a whole training: k601 (all parts) with its music, hits, names, voices and
// bells, measured as --mix-report measures it. Targets: "full_scale" 0 samples, "true_peak" at or
// under -1 dBTP, "names_cut" and "overlaps" 0, "holes" 0, "clicks" 0, "rings_out" 1; "speedup"
// says how much faster than real time the measured training runs. The music is the EDM pack the
// app installs (the storage's styles need a server).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "app/content/enums.h"
#include "app/training/headless_session.h"
#include "engine/core/log.h"

namespace {

void BM_WholeTrainingMixReport(benchmark::State& state) {
  engine::log::setLevel(engine::log::Level::Warn);
  kavro::HeadlessOptions o;
  o.workoutId = "k601";
  o.language = "English";
  o.musicType = static_cast<int>(kavro::MusicType::EDM);
  o.mixReport = true;
  o.persistentPreferences = false;
  o.logToFile = false;
  o.crashReports = false;
  o.dataDir = std::filesystem::temp_directory_path() / "kavro-bench-mix";
  kavro::TraceEvent report;
  double trained = 0;
  for (auto _ : state) {
    auto r = kavro::RunHeadlessTraining(o, [&](const kavro::TraceEvent& e, double, double) {
      if (e.name == "mix") report = e;
    });
    if (!r) {
      state.SkipWithError(r.message().c_str());
      return;
    }
    trained += r->trainingSeconds;
  }
  if (report.name != "mix") {
    state.SkipWithError("the run gave no mix report");
    return;
  }
  state.counters["speedup"] = benchmark::Counter(trained, benchmark::Counter::kIsRate);
  for (const char* key : {"true_peak", "lufs", "names_margin", "voices_margin", "bells_margin"})
    state.counters[key] = report.number(key);
  state.counters["full_scale"] = report.number("full_scale");
  state.counters["names_cut"] = report.number("names_cuts");
  state.counters["overlaps"] = report.number("overlaps");
  state.counters["holes"] = report.number("holes");
  state.counters["clicks"] = report.number("clicks");
  const auto* ringsOut = report.find("rings_out");
  state.counters["rings_out"] = ringsOut && std::get<bool>(*ringsOut) ? 1 : 0;
}
BENCHMARK(BM_WholeTrainingMixReport)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
