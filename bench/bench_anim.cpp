// Animation per frame: sampling clips for the whole skeleton, cross-fading two of them (with
// mirroring), and the skinning matrices the renderer takes. Target: under 20 us for sampling and
// blending two clips.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "engine/anim/animator.h"

namespace {

using namespace engine::anim;

const ClipFolder& clips() {
  static const ClipFolder f =
      loadClipFolder(std::filesystem::path(KAVRO_SOURCE_RESOURCES_DIR).parent_path() / "clips");
  return f;
}

std::shared_ptr<const Clip> clip(const char* name, benchmark::State& state) {
  auto it = clips().clips.find(name);
  if (it == clips().clips.end()) {
    state.SkipWithError("clip missing from assets/clips");
    return nullptr;
  }
  return it->second;
}

void BM_SampleClip(benchmark::State& state) {
  auto jab = clip("JAB", state);
  if (!jab) return;
  Pose p;
  float f = 0;
  for (auto _ : state) {
    jab->sample(f, p);
    benchmark::DoNotOptimize(p);
    f += 0.013f;
    if (f > 1) f -= 1;
  }
}
BENCHMARK(BM_SampleClip);

// Two clips sampled and blended every update, the new one mirrored: the worst frame of a combo.
void BM_CrossFadeTwoClips(benchmark::State& state) {
  auto jab = clip("JAB", state), cross = clip("CROSS", state);
  if (!jab || !cross) return;
  Animator a;
  a.addState("JAB", jab);
  a.addState("CROSS", cross);
  a.play("JAB");
  a.update(0.2f);
  int frame = 0;
  for (auto _ : state) {
    if (frame++ % 6 == 0) {  // keep it in a fade all the time
      a.crossFade(frame % 12 < 6 ? "CROSS" : "JAB", 0.5f);
      a.setBool("Mirror", (frame / 6) % 2 == 0);
    }
    a.update(1.0f / 60.0f);
    benchmark::DoNotOptimize(a.currentPose());
  }
}
BENCHMARK(BM_CrossFadeTwoClips);

void BM_SkinningMatrices(benchmark::State& state) {
  auto jab = clip("JAB", state);
  if (!jab) return;
  Pose p = jab->sample(0.35f);
  SkinningMatrices m;
  for (auto _ : state) {
    skinningMatrices(p, m);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_SkinningMatrices);

void BM_LoadAllClips(benchmark::State& state) {
  auto dir = std::filesystem::path(KAVRO_SOURCE_RESOURCES_DIR).parent_path() / "clips";
  for (auto _ : state) {
    auto f = loadClipFolder(dir);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_LoadAllClips)->Unit(benchmark::kMillisecond);

}  // namespace
