// The Text-Z illumination solve of one subcell and its hand-over: a one-dimensional device of
// 180 um in 240 cells under a Green 2002 Z on the 191-point illumination grid.
// Target (Release, one core): SolveIllumination under 1 ms.
#include <benchmark/benchmark.h>

#include "SyntheticSubcell.h"

namespace {

void SolveIllumination(benchmark::State& state) {
  SyntheticSubcell subcell;
  MessageList messages = subcell.SetUp();
  if (messages.hasError) state.SkipWithError(messages.errors.front().c_str());
  for (auto _ : state) {
    messages = subcell.optics.SolveIllumination(subcell.front, subcell.rear);
    if (messages.hasError) state.SkipWithError(messages.errors.front().c_str());
    benchmark::DoNotOptimize(subcell.optics.bulkFront.spectral.data());
  }
}
BENCHMARK(SolveIllumination)->Unit(benchmark::kMicrosecond);

void SolveAndHandOver(benchmark::State& state) {
  SyntheticSubcell subcell;
  MessageList messages = subcell.SetUp();
  if (messages.hasError) state.SkipWithError(messages.errors.front().c_str());
  for (auto _ : state) {
    messages = subcell.SolveAndHandOver();
    if (messages.hasError) state.SkipWithError(messages.errors.front().c_str());
    benchmark::DoNotOptimize(subcell.cells.data());
  }
}
BENCHMARK(SolveAndHandOver)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
