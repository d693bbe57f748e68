// The per-frame HttpClient::poll() with nothing in flight, which every frame of the app pays.
// Target: under 2 µs.
#include <benchmark/benchmark.h>

#include "engine/net/http.h"

namespace {

void BM_IdleHttpPoll(benchmark::State& state) {
  engine::net::HttpClient http;
  for (auto _ : state) {
    http.poll();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_IdleHttpPoll);

}  // namespace
